/*
 * A line of input that is parsed to bytes and handed out through SendRequested, once or on a
 * timer. SendLine is the common path for Return and the button: it parses, records the line in the
 * history, sends, and starts the repeat if that is ticked. The running timer is the repeat's whole
 * state, so the button reads it to choose between sending and stopping.
 */
#include "shell/SendBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace qilfen {
namespace {

constexpr int kHistoryKept = 100;

}  // namespace

SendBar::SendBar(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
  setObjectName(QStringLiteral("SendBar"));
  m_field = new QLineEdit(this);
  m_field->setFocusPolicy(Qt::ClickFocus);
  m_field->installEventFilter(this);
  m_hex = new QCheckBox(QStringLiteral("hex"), this);
  m_end = new QComboBox(this);
  // The index of the chosen entry is cast to LineEnd in SendLine, so the order here must match
  // that enum.
  m_end->addItems({QStringLiteral("none"), QStringLiteral("CR"), QStringLiteral("LF"),
                   QStringLiteral("CR LF")});
  m_repeat = new QCheckBox(QStringLiteral("repeat every"), this);
  m_repeatMs = new QSpinBox(this);
  m_repeatMs->setRange(10, 3600000);
  m_repeatMs->setValue(1000);
  m_repeatMs->setSuffix(QStringLiteral(" ms"));
  m_send = new QPushButton(QStringLiteral("Send"), this);
  m_error = new QLabel(this);
  m_error->setObjectName(QStringLiteral("SendBarError"));
  for (QWidget* w :
       {static_cast<QWidget*>(m_hex), static_cast<QWidget*>(m_end), static_cast<QWidget*>(m_repeat),
        static_cast<QWidget*>(m_repeatMs), static_cast<QWidget*>(m_send)}) {
    w->setFocusPolicy(Qt::NoFocus);  // the keyboard stays the terminal's
  }
  // Undoes the loop's NoFocus for the spin box, so it must come after the loop; a click lets the
  // user type an interval.
  m_repeatMs->setFocusPolicy(Qt::ClickFocus);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(m_field, 1);
  layout->addWidget(m_error);
  layout->addWidget(m_hex);
  layout->addWidget(m_end);
  layout->addWidget(m_repeat);
  layout->addWidget(m_repeatMs);
  layout->addWidget(m_send);
  connect(m_field, &QLineEdit::returnPressed, this, &SendBar::SendLine);
  connect(m_field, &QLineEdit::textEdited, m_error, &QLabel::clear);
  connect(m_send, &QPushButton::clicked, this, [this] {
    if (Repeating()) {
      StopRepeat();
    } else {
      SendLine();
    }
  });
  // Sends the bytes kept when the repeat began, so later edits to the field or the hex box do not
  // alter them.
  connect(m_timer, &QTimer::timeout, this, [this] { emit SendRequested(m_repeatBytes); });
}

bool SendBar::SendLine() {
  const SendParse parsed = ParseSendText(m_field->text().toStdString(), m_hex->isChecked(),
                                         static_cast<LineEnd>(m_end->currentIndex()));
  if (!parsed.Ok) {
    m_error->setText(QString::fromStdString(parsed.Error));
    return false;
  }
  m_error->clear();
  const QString line = m_field->text();
  // An empty line, or one equal to the newest entry, is not recorded, though its bytes are still
  // sent.
  if (!line.isEmpty() && (m_history.isEmpty() || m_history.last() != line)) {
    m_history.append(line);
    if (m_history.size() > kHistoryKept) m_history.removeFirst();
  }
  // One past the newest entry stands for the empty field: with three lines kept this is 3, and the
  // first Up shows entry 2.
  m_browse = static_cast<int>(m_history.size());
  m_field->clear();  // Up brings it back
  if (!parsed.Bytes.empty()) emit SendRequested(parsed.Bytes);
  if (m_repeat->isChecked() && !parsed.Bytes.empty()) {
    m_repeatBytes = parsed.Bytes;
    // The line has just gone out once, so the first repetition follows a full interval later.
    // Starting a running timer restarts it with the new interval.
    m_timer->start(m_repeatMs->value());
    m_send->setText(QStringLiteral("Stop"));
  }
  return true;
}

void SendBar::StopRepeat() {
  m_timer->stop();
  m_send->setText(QStringLiteral("Send"));
}

bool SendBar::Repeating() const { return m_timer->isActive(); }

void SendBar::Browse(int step) {
  const int next = m_browse + step;
  // A step past either end leaves the field and the position as they are.
  if (next < 0 || next > m_history.size()) return;
  m_browse = next;
  m_field->setText(next == m_history.size() ? QString() : m_history.at(next));
}

bool SendBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_field && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Browse(key == Qt::Key_Up ? -1 : 1);
      // Returning true keeps the key from the field; keys not handled here go on to it, Return
      // among them.
      return true;
    }
    if (key == Qt::Key_Escape) {
      emit KeyboardReturned();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace qilfen
