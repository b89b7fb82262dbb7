// The line's control lines by hand: a break of [Options] Break Ms, DTR and RTS held up or
// down, a DTR pulse (a board's reset), and the modem's input lines CTS DSR DCD RI in the
// status bar, read every 250 ms while a port is open (no reads without one). A port without
// modem lines (a pty) is said so in the status bar.
#pragma once

#include <QObject>
#include <optional>

#include "serial/CommDriver.h"

class QAction;
class QTimer;

namespace qilfen {

class LineSession;

class ControlLines : public QObject {
  Q_OBJECT
 public:
  ControlLines(LineSession& line, const int& breakMs, QObject* parent = nullptr);

  // A control-line command (true when it was one).
  bool Run(int command);
  void Follow(int command, QAction* action);
  // The line opened or closed: the input lines are read while it is open.
  void LineChanged();
  bool Reading() const;
  static QString LinesText(const std::optional<ModemLines>& lines);

  static constexpr int kPollMs = 250;
  static constexpr int kPulseMs = 100;

 signals:
  void LinesShown(const QString& text);  // empty: no port open
  void Noticed(const QString& notice);

 private:
  void ReadLines();
  void Escape(int function);

  LineSession& m_line;
  const int& m_breakMs;
  QTimer* m_poll;
  bool m_dtr = true;
  bool m_rts = true;
  QAction* m_dtrAction = nullptr;
  QAction* m_rtsAction = nullptr;
  std::optional<ModemLines> m_shown;
  bool m_shownOnce = false;
};

}  // namespace qilfen
