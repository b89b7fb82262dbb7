#include "shell/StatusLine.h"

#include <QLabel>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace qilfen {

// A field shows as much of its text as it has room for, cut in the middle (a long device
// path keeps its start and its end), so that one long field never pushes the others off
// the bar; the whole text is then its tool tip.
class StatusField final : public QLabel {
 public:
  explicit StatusField(QWidget* parent) : QLabel(parent) {}

  const QString& Full() const { return m_full; }
  void SetFull(const QString& text) {
    m_full = text;
    Elide();
    updateGeometry();
  }

  QSize sizeHint() const override {
    return QSize(Room() + TextWidth(m_full), QLabel::sizeHint().height());
  }
  // A short text stays whole; a long one gives up all but a few words' room first.
  QSize minimumSizeHint() const override {
    const int least = std::min(TextWidth(m_full), kLeastChars * fontMetrics().averageCharWidth());
    return QSize(Room() + least, QLabel::minimumSizeHint().height());
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    Elide();
  }

 private:
  // Whole pixels that hold the text uncut (the advance has fractions).
  int TextWidth(const QString& text) const {
    return static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text)));
  }
  int Room() const {
    const QMargins m = contentsMargins();
    return m.left() + m.right() + 2 * margin();
  }
  void Elide() {
    const int width = contentsRect().width() - 2 * margin();
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideMiddle, width);
    if (shown != text()) setText(shown);
    setToolTip(shown == m_full ? QString() : m_full);
  }

  static constexpr int kLeastChars = 16;
  QString m_full;
};

namespace {
StatusField* Field(QStatusBar* bar, const char* name, bool permanent, int stretch) {
  auto* label = new StatusField(bar);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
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

void Set(StatusField* label, const QString& text) {
  if (label->Full() == text) return;
  label->SetFull(text);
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
  m_profile = Field(this, "profile", true, 0);
  m_mode = Field(this, "mode", true, 0);
  m_lines = Field(this, "lines", true, 0);
  for (QLabel* l : {m_port, m_frame, m_state, m_notice, m_activity, m_profile, m_mode, m_lines})
    l->hide();
}

void StatusLine::SetPort(const QString& text) { Set(m_port, text); }
void StatusLine::SetFrame(const QString& text) { Set(m_frame, text); }
void StatusLine::SetLineState(const QString& text) {
  Set(m_state, text);
  Set(m_notice, QString());
}
void StatusLine::SetMode(const QString& text) { Set(m_mode, text); }
void StatusLine::SetProfile(const QString& text) { Set(m_profile, text); }
void StatusLine::SetActivity(const QString& text) { Set(m_activity, text); }
void StatusLine::SetNotice(const QString& text) { Set(m_notice, text); }
void StatusLine::SetModemLines(const QString& text) { Set(m_lines, text); }

QString StatusLine::PortText() const { return m_port->Full(); }
QString StatusLine::FrameText() const { return m_frame->Full(); }
QString StatusLine::LineStateText() const { return m_state->Full(); }
QString StatusLine::ModeText() const { return m_mode->Full(); }
QString StatusLine::ProfileText() const { return m_profile->Full(); }
QString StatusLine::ActivityText() const { return m_activity->Full(); }
QString StatusLine::NoticeText() const { return m_notice->Full(); }
QString StatusLine::ModemLinesText() const { return m_lines->Full(); }

}  // namespace qilfen
