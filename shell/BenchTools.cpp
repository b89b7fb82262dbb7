/*
 * Builds the bench tools and wires them into the line session, the status bar and the window.
 * Bytes sent and received reach the hex view through the line's hook and fan-out, while typed keys
 * pass through Outgoing. Menu commands arrive by number: Follow hands each tool its action once,
 * and Run offers a command to the tools in turn until one takes it.
 */
#include "shell/BenchTools.h"

#include <QAction>
#include <QMainWindow>
#include <QToolBar>

#include "serial/LineSession.h"
#include "settings/Options.h"
#include "shell/ControlLines.h"
#include "shell/HexView.h"
#include "shell/LineControl.h"
#include "shell/MenuTable.h"
#include "shell/ScreenPresenter.h"
#include "shell/SendBar.h"
#include "shell/StatusLine.h"
#include "shell/TerminalView.h"

namespace qilfen {

BenchTools::BenchTools(QMainWindow& window, LineSession& line, Options& options,
                       EscapeInterpreter& interpreter, ScreenBuffer& buffer,
                       ScreenPresenter& presenter, StatusLine& status, TerminalView& view)
    : QObject(nullptr) {
  m_hex = std::make_unique<HexControl>(options.HexBurstGap, &window);
  line.FanOut().Add(m_hex.get());
  line.SetSentHook([this](std::string_view bytes) { m_hex->Sent(bytes); });
  m_ends = new LineControl(options, interpreter, buffer, presenter, this);
  // The line is given the address of a map inside m_ends, so m_ends must last as long as the line
  // uses it.
  line.SetIncomingMap(&m_ends->Map());
  connect(m_ends, &LineControl::Noticed, &status, &StatusLine::SetNotice);
  m_controls = new ControlLines(line, options.BreakMs, this);
  connect(&line, &LineSession::LineChanged, m_controls, &ControlLines::LineChanged);
  connect(m_controls, &ControlLines::LinesShown, &status, &StatusLine::SetModemLines);
  connect(m_controls, &ControlLines::Noticed, &status, &StatusLine::SetNotice);
  m_sendBar = new SendBar(&window);
  m_sendBarHolder = new QToolBar(QStringLiteral("Send Bar"), &window);
  m_sendBarHolder->setMovable(false);
  m_sendBarHolder->addWidget(m_sendBar);
  // Keeps the bar out of the window's own toolbar menu, so that showing and hiding go through
  // ToggleSendBar, which also handles the repeat and the check mark.
  m_sendBarHolder->toggleViewAction()->setVisible(false);
  m_sendBarHolder->hide();
  window.addToolBar(Qt::BottomToolBarArea, m_sendBarHolder);
  connect(m_sendBar, &SendBar::SendRequested, this,
          [&line](const std::string& bytes) { line.Send({bytes}); });
  connect(m_sendBar, &SendBar::KeyboardReturned, &view, [&view] { view.setFocus(); });
}

// Defined here because the header only declares HexControl, and unique_ptr needs the whole type to
// delete it.
BenchTools::~BenchTools() = default;

void BenchTools::Follow(int command, QAction* action) {
  if (command == SendBarCommand) m_sendBarAction = action;
  // Relies on the order of the command numbers: those after SendBarCommand up to and including
  // BsDelSwapCommand belong to m_ends.
  if (command > SendBarCommand && command <= BsDelSwapCommand) m_ends->Follow(command, action);
  if (command == DtrCommand || command == RtsCommand) m_controls->Follow(command, action);
}

bool BenchTools::Run(int command) {
  if (command == HexViewCommand) {
    m_hex->Show();
    return true;
  }
  if (command == SendBarCommand) {
    ToggleSendBar();
    return true;
  }
  return m_ends->Run(command) || m_controls->Run(command);
}

Writes BenchTools::Outgoing(const Writes& writes) { return m_ends->Outgoing(writes); }

void BenchTools::ToggleSendBar() {
  m_sendBarHolder->setVisible(!m_sendBarHolder->isVisible());
  // A hidden bar must not go on sending, so hiding it ends the repeat.
  if (!m_sendBarHolder->isVisible()) m_sendBar->StopRepeat();
  if (m_sendBarAction) m_sendBarAction->setChecked(m_sendBarHolder->isVisible());
}

}  // namespace qilfen
