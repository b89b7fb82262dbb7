// The status bar under the client area. Each field holds its text until its owner changes
// it: the port and its device, the rate and frame, the line's state (with the reason and a
// hint while it is down), the input mode, and the progress of long work (dump, paste, log).
// A notice is a short word for the user ("no port open") that stays until the next one,
// or until the line's state changes. A field too long for its room is shown cut in the
// middle. Nothing here decides anything; the window sets it.
#pragma once

#include <QStatusBar>

namespace qilfen {

class StatusField;

class StatusLine : public QStatusBar {
  Q_OBJECT
 public:
  explicit StatusLine(QWidget* parent = nullptr);

  void SetPort(const QString& text);
  void SetFrame(const QString& text);
  void SetLineState(const QString& text);  // clears the notice
  void SetMode(const QString& text);
  void SetProfile(const QString& text);   // the terminal profile and the line's encoding
  void SetActivity(const QString& text);  // empty: nothing in progress
  void SetNotice(const QString& text);
  void SetModemLines(const QString& text);  // empty: hidden

  QString PortText() const;
  QString FrameText() const;
  QString LineStateText() const;
  QString ModeText() const;
  QString ProfileText() const;
  QString ActivityText() const;
  QString NoticeText() const;
  QString ModemLinesText() const;

 private:
  StatusField* m_port;
  StatusField* m_frame;
  StatusField* m_state;
  StatusField* m_notice;
  StatusField* m_activity;
  StatusField* m_mode;
  StatusField* m_lines;
  StatusField* m_profile;
};

}  // namespace qilfen
