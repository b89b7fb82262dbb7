/*
 * Turns the events of a running dump, paste or log into text on the status line. Signals of
 * LineSession drive it: progress goes to the activity text, and the end of a transmission puts the
 * log's activity back and leaves a notice with the result. The constructor connects the line and
 * the log; Watch adds the dump, the clipboard and the two stop actions.
 */
#include "shell/ActivitySlot.h"

#include <QAction>
#include <QLocale>

#include "shell/Clipboard.h"
#include "shell/DumpControl.h"
#include "shell/LogControl.h"
#include "shell/StatusLine.h"

namespace qilfen {

namespace {

// The fixed English locale groups digits the same way on every system: 12345 becomes "12,345".
QString Counted(long long n) { return QLocale(QLocale::English).toString(n); }

// A negative TotalBytes means that the total is not known, and " of ..." is left out: "1 line, 80
// of 4,096 bytes" against "3 lines, 240 bytes".
QString DumpFigures(const TransmitCount& c) {
  const QString lines = Counted(c.Units) + (c.Units == 1 ? " line, " : " lines, ");
  if (c.TotalBytes < 0) return lines + Counted(c.Bytes) + " bytes";
  return lines + Counted(c.Bytes) + " of " + Counted(c.TotalBytes) + " bytes";
}

}  // namespace

ActivitySlot::ActivitySlot(StatusLine& status, const LineSession& line, const LogControl& log,
                           QObject* parent)
    : QObject(parent), m_status(status), m_line(line), m_log(log) {
  connect(&line, &LineSession::TransmissionProgressed, this, &ActivitySlot::Progressed);
  connect(&line, &LineSession::TransmissionEnded, this, &ActivitySlot::Ended);
  connect(&line, &LineSession::SendingRestChanged, this, &ActivitySlot::SendingRest);
  // While something is being sent its progress owns the activity text, so a change of the log must
  // not overwrite it; Ended shows the log again.
  connect(&log, &LogControl::Changed, this, [this] {
    if (m_line.Running() == Transmission::None) Idle();
  });
}

// Shows the first figures at once instead of waiting for the first progress signal. It serves dump
// and paste alike, so it asks the line which one runs.
void ActivitySlot::Started() { Progressed(m_line.Running()); }

void ActivitySlot::StopRequested() {
  if (m_line.Running() == Transmission::Dump) {
    m_status.SetActivity(QStringLiteral("Dump: stopping after this line"));
  }
}

// The sentence for a question before quitting; empty when no job runs, which tells the caller
// there is nothing to lose.
QString ActivitySlot::RunningText() const {
  const Transmitter* job = m_line.Job();
  if (job == nullptr) return {};
  const TransmitCount c = job->Count();
  const QString what = m_line.Running() == Transmission::Dump ? QStringLiteral("A file dump")
                                                              : QStringLiteral("A paste");
  const QString sent = c.TotalBytes < 0
                           ? Counted(c.Bytes)
                           : Counted(c.Bytes) + QStringLiteral(" of ") + Counted(c.TotalBytes);
  return what + QStringLiteral(" is being sent (%1 bytes): quitting drops the rest.").arg(sent);
}

void ActivitySlot::Idle() { m_status.SetActivity(m_log.Activity()); }

void ActivitySlot::Progressed(Transmission kind) {
  const Transmitter* job = m_line.Job();
  // Without a job there are no figures to show, and the text stays as it is.
  if (job == nullptr) return;
  if (kind == Transmission::Dump) {
    if (job->Stopping()) return;  // "stopping after this line" stays
    m_status.SetActivity(QStringLiteral("Dump: ") + DumpFigures(job->Count()));
  } else if (kind == Transmission::Paste) {
    m_status.SetActivity(QStringLiteral("Paste: %1 of %2 bytes")
                             .arg(job->BytesWritten())
                             .arg(job->Count().TotalBytes));
  }
}

// The count and the bytes written arrive with the signal, so nothing here depends on the line
// still having a job.
void ActivitySlot::Ended(Transmission kind, Transmitter::Outcome outcome, TransmitCount count,
                         long long written) {
  // Comes before the notice and removes the last progress text.
  Idle();  // a log may still run
  using Outcome = Transmitter::Outcome;
  if (kind == Transmission::Dump) {
    const QString figures = DumpFigures(count);
    switch (outcome) {
      case Outcome::Finished: {
        // A dump can finish and still have a reason for ending early; an empty string, or no
        // m_dump yet, counts as a plain finish.
        const std::string early = m_dump != nullptr ? m_dump->EndedEarly() : std::string();
        // The two-argument arg fills both places in one pass, so a "%2" inside the reason is not
        // replaced by the figures.
        m_status.SetNotice(
            early.empty()
                ? QStringLiteral("Dump done: ") + figures
                : QStringLiteral("Dump %1: %2").arg(QString::fromLocal8Bit(early), figures));
        break;
      }
      case Outcome::Stopped:
        m_status.SetNotice(QStringLiteral("Dump stopped: ") + figures + " sent");
        break;
      case Outcome::PortGone:
        m_status.SetNotice(QStringLiteral("Dump cut short, the port went away: ") + figures +
                           " sent");
        break;
    }
    return;
  }
  switch (outcome) {
    case Outcome::Finished:
      m_status.SetNotice(QStringLiteral("Paste done: %1 bytes").arg(written));
      break;
    case Outcome::Stopped:
      // What is left comes from count, not from written: a total of 5000 with Bytes at 1200 leaves
      // 3800.
      m_status.SetNotice(QStringLiteral("Paste stopped: %1 bytes sent, %2 left")
                             .arg(written)
                             .arg(count.TotalBytes - count.Bytes));
      break;
    case Outcome::PortGone:
      m_status.SetNotice(
          QStringLiteral("Paste cut short, the port went away: %1 bytes sent").arg(written));
      break;
  }
}

void ActivitySlot::SendingRest(bool sending) {
  m_status.SetActivity(sending ? QStringLiteral("sending what is left ...") : QString());
  // repaint draws immediately, where update would wait for the event loop; the text is thus on
  // screen before the sending goes on.
  if (sending) m_status.repaint();
}

// To be called once: a second call would connect everything again and show each notice twice.
void ActivitySlot::Watch(DumpControl& dump, Clipboard& clipboard, LogControl& log,
                         QAction* stopDump, QAction* stopPaste) {
  WatchDump(&dump);
  connect(&log, &LogControl::Noticed, &m_status, &StatusLine::SetNotice);
  connect(&clipboard, &Clipboard::Noticed, &m_status, &StatusLine::SetNotice);
  connect(&dump, &DumpControl::Noticed, &m_status, &StatusLine::SetNotice);
  connect(&clipboard, &Clipboard::PasteStarted, this, &ActivitySlot::Started);
  connect(&dump, &DumpControl::Started, this, &ActivitySlot::Started);
  connect(&dump, &DumpControl::StopRequested, this, &ActivitySlot::StopRequested);
  // The action is the connection's context, so the connection ends with it and the captured
  // pointer is not used after its deletion.
  connect(&dump, &DumpControl::Started, stopDump, [stopDump] { stopDump->setEnabled(true); });
  connect(&clipboard, &Clipboard::PasteStarted, stopPaste,
          [stopPaste] { stopPaste->setEnabled(true); });
  // Here the context is this object, so both actions must live as long as it stays connected. A
  // kind other than Dump disables stopPaste.
  connect(&m_line, &LineSession::TransmissionEnded, this, [stopDump, stopPaste](Transmission kind) {
    (kind == Transmission::Dump ? stopDump : stopPaste)->setEnabled(false);
  });
}

}  // namespace qilfen
