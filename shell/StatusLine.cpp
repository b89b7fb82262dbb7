#include "shell/StatusLine.h"

#include <QLabel>

namespace qilfen {

namespace {
QLabel* Field(QStatusBar* bar, const char* name, bool permanent, int stretch) {
  auto* label = new QLabel(bar);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Selectable labels take the focus on a click; the keyboard belongs to the terminal.
  label->setFocusPolicy(Qt::NoFocus);
  if (permanent) {
    bar->addPermanentWidget(label, stretch);
  } else {
    bar->addWidget(label, stretch);
  }
  return label;
}

void Set(QLabel* label, const QString& text) {
  if (label->text() == text) return;
  label->setText(text);
  label->setVisible(!text.isEmpty());
}
}  // namespace

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("StatusLine"));
  setSizeGripEnabled(false);
  m_port = Field(this, "port", false, 0);
  m_frame = Field(this, "frame", false, 0);
  m_state = Field(this, "state", false, 1);
  m_notice = Field(this, "notice", false, 0);
  m_activity = Field(this, "activity", true, 0);
  m_mode = Field(this, "mode", true, 0);
  for (QLabel* l : {m_port, m_frame, m_state, m_notice, m_activity, m_mode}) l->hide();
}

void StatusLine::SetPort(const QString& text) { Set(m_port, text); }
void StatusLine::SetFrame(const QString& text) { Set(m_frame, text); }
void StatusLine::SetLineState(const QString& text) {
  Set(m_state, text);
  Set(m_notice, QString());
}
void StatusLine::SetMode(const QString& text) { Set(m_mode, text); }
void StatusLine::SetActivity(const QString& text) { Set(m_activity, text); }
void StatusLine::SetNotice(const QString& text) { Set(m_notice, text); }

QString StatusLine::PortText() const { return m_port->text(); }
QString StatusLine::FrameText() const { return m_frame->text(); }
QString StatusLine::LineStateText() const { return m_state->text(); }
QString StatusLine::ModeText() const { return m_mode->text(); }
QString StatusLine::ActivityText() const { return m_activity->text(); }
QString StatusLine::NoticeText() const { return m_notice->text(); }

}  // namespace qilfen
