/*
 * Carries out the control-line commands on the open port and polls its modem lines for the status
 * bar. Run flips a flag and sends the matching function through Escape, or starts a break or a
 * pulse that a one-shot timer ends. LineChanged has to be called when the port opens or closes, as
 * it starts and stops the poll; ReadLines then emits a text only when a reading differs from the
 * last one shown.
 */
#include "shell/ControlLines.h"

#include <QAction>
#include <QTimer>

#include "serial/LineSession.h"
#include "shell/MenuTable.h"

namespace qilfen {

ControlLines::ControlLines(LineSession& line, const int& breakMs, QObject* parent)
    : QObject(parent), m_line(line), m_breakMs(breakMs), m_poll(new QTimer(this)) {
  m_poll->setInterval(kPollMs);
  connect(m_poll, &QTimer::timeout, this, &ControlLines::ReadLines);
}

QString ControlLines::LinesText(const std::optional<ModemLines>& lines) {
  if (!lines) return QStringLiteral("no modem lines");
  auto mark = [](bool on, const char* name) {
    return QString::fromLatin1(name) + (on ? QLatin1Char('+') : QLatin1Char('-'));
  };
  // With only CTS and DCD on, this gives "CTS+DSR-DCD+RI-".
  return QStringList{mark(lines->Cts, "CTS"), mark(lines->Dsr, "DSR"), mark(lines->Dcd, "DCD"),
                     mark(lines->Ri, "RI")}
      .join(QString());  // short enough for the bar's least field width
}

void ControlLines::Escape(int function) {
  if (m_line.NoticeWithoutPort()) return;
  if (m_line.Driver().EscapeCommFunction(m_line.Id(), function) != 0) {
    emit Noticed(QStringLiteral("the port refused the control line change"));
  }
}

bool ControlLines::Run(int command) {
  switch (command) {
    case SendBreakCommand: {
      if (m_line.NoticeWithoutPort()) return true;
      Escape(SETBREAK);
      // The id is kept so that the timer ends the break only on the port that got it: one closed
      // meanwhile, or replaced by a port with another id, is left alone.
      const int id = m_line.Id();
      QTimer::singleShot(m_breakMs, this, [this, id] {
        if (m_line.IsOpen() && m_line.Id() == id) m_line.Driver().EscapeCommFunction(id, CLRBREAK);
      });
      return true;
    }
    case DtrCommand:
      m_dtr = !m_dtr;
      Escape(m_dtr ? SETDTR : CLRDTR);
      break;
    case RtsCommand:
      m_rts = !m_rts;
      Escape(m_rts ? SETRTS : CLRRTS);
      break;
    case PulseDtrCommand: {
      if (m_line.NoticeWithoutPort()) return true;
      Escape(CLRDTR);
      const int id = m_line.Id();
      QTimer::singleShot(kPulseMs, this, [this, id] {
        if (m_line.IsOpen() && m_line.Id() == id) {
          // m_dtr is read when the pulse ends, so a DTR that was held down, or switched during the
          // pulse, ends in its current state.
          m_line.Driver().EscapeCommFunction(id, m_dtr ? SETDTR : CLRDTR);
        }
      });
      return true;
    }
    default:
      return false;
  }
  if (m_dtrAction) m_dtrAction->setChecked(m_dtr);
  if (m_rtsAction) m_rtsAction->setChecked(m_rts);
  return true;
}

void ControlLines::Follow(int command, QAction* action) {
  if (command == DtrCommand) m_dtrAction = action;
  if (command == RtsCommand) m_rtsAction = action;
  action->setChecked(command == DtrCommand ? m_dtr : m_rts);
}

void ControlLines::LineChanged() {
  if (m_line.IsOpen()) {
    // A new open raises DTR and RTS again, as the driver's open does.
    m_dtr = m_rts = true;
    if (m_dtrAction) m_dtrAction->setChecked(true);
    if (m_rtsAction) m_rtsAction->setChecked(true);
    m_shownOnce = false;
    // The poll starts before the first reading because ReadLines stops it on a port without modem
    // lines. The other way round, the start would undo that stop, and each later tick would return
    // at the comparison before reaching it.
    m_poll->start();
    ReadLines();
  } else {
    m_poll->stop();
    m_shownOnce = false;
    emit LinesShown(QString());
  }
}

// Also false on an open port without modem lines, once ReadLines has stopped the poll.
bool ControlLines::Reading() const { return m_poll->isActive(); }

void ControlLines::ReadLines() {
  if (!m_line.IsOpen()) {  // closed without a word from the session: the poll's last turn
    m_poll->stop();
    m_shownOnce = false;
    emit LinesShown(QString());
    return;
  }
  const std::optional<ModemLines> lines = m_line.Driver().ReadModemLines(m_line.Id());
  if (m_shownOnce && lines == m_shown) return;
  m_shown = lines;
  m_shownOnce = true;
  emit LinesShown(LinesText(lines));
  if (!lines) m_poll->stop();  // nothing will change on a line without them
}

}  // namespace qilfen
