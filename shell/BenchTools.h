// The bench tools beside the terminal: the hex view of what passes, the send bar, the line's
// end maps and local echo, and the control lines (break, DTR, RTS, the modem lines in the
// status bar). The window builds one, hands it the menu items and commands that are its
// own, and passes what is typed through its maps.
#pragma once

#include <QObject>
#include <memory>

#include "core/KeyboardEncoder.h"

class QAction;
class QMainWindow;
class QToolBar;

namespace qilfen {

class ControlLines;
class EscapeInterpreter;
class HexControl;
class LineControl;
class LineSession;
class ScreenBuffer;
class ScreenPresenter;
class SendBar;
class StatusLine;
class TerminalView;
struct Options;

class BenchTools : public QObject {
  Q_OBJECT
 public:
  BenchTools(QMainWindow& window, LineSession& line, Options& options,
             EscapeInterpreter& interpreter, ScreenBuffer& buffer, ScreenPresenter& presenter,
             StatusLine& status, TerminalView& view);
  ~BenchTools() override;

  // The menu item of one of the bench's commands (others are left alone).
  void Follow(int command, QAction* action);
  // Runs one of the bench's commands; false for any other.
  bool Run(int command);
  // What typed keys send, through the outgoing maps.
  Writes Outgoing(const Writes& writes);

  HexControl& Hex() { return *m_hex; }
  SendBar* Bar() { return m_sendBar; }
  LineControl& Ends() { return *m_ends; }
  ControlLines& Controls() { return *m_controls; }

 private:
  void ToggleSendBar();

  std::unique_ptr<HexControl> m_hex;
  LineControl* m_ends = nullptr;
  ControlLines* m_controls = nullptr;
  SendBar* m_sendBar = nullptr;
  QToolBar* m_sendBarHolder = nullptr;
  QAction* m_sendBarAction = nullptr;
};

}  // namespace qilfen
