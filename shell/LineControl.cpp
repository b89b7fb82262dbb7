/*
 * Keeps the line map that menu commands and command-line flags change, and applies it to typed
 * writes. Run and AddFlags alter the map and then call Changed, which sets the menu marks from it
 * and, for menu commands, copies it to the options. Outgoing maps what is sent and feeds the echo
 * to the interpreter.
 */
#include "shell/LineControl.h"

#include <QAction>

#include "core/EscapeInterpreter.h"
#include "core/ScreenBuffer.h"
#include "serial/ReceivePump.h"
#include "shell/MenuTable.h"

namespace qilfen {

LineControl::LineControl(Options& options, EscapeInterpreter& interpreter, ScreenBuffer& buffer,
                         PumpView& view, QObject* parent)
    : QObject(parent),
      m_options(options),
      m_interpreter(interpreter),
      m_buffer(buffer),
      m_view(view) {
  std::string error;
  if (!ParseMapFlags(options.LineMapFlags, m_map, &error)) {
    // Known flags before the bad one are not taken either: the stored map is all or nothing.
    m_map = LineMap{};
    // Queued, so the notice goes out from the event loop, when the creator has had a chance to
    // connect to the signal.
    QMetaObject::invokeMethod(
        this,
        [this, error] { emit Noticed(QString::fromStdString("[Options] Line Map: " + error)); },
        Qt::QueuedConnection);
  }
  // Set after the parse, because the reset to an empty map would clear it.
  m_map.LocalEcho = options.LocalEcho;
}

bool LineControl::AddFlags(const std::string& flags, bool localEcho) {
  if (!ParseMapFlags(flags, m_map)) return false;
  // The command line can turn the echo on but not off.
  m_map.LocalEcho = m_map.LocalEcho || localEcho;
  Changed(false);
  return true;
}

Writes LineControl::Outgoing(const Writes& typed) {
  Writes sent;
  sent.reserve(typed.size());
  for (const std::string& w : typed) sent.push_back(MapOutgoing(m_map, w));
  if (m_map.LocalEcho) {
    // The echo interprets the bytes as typed, not as mapped for the line.
    for (const std::string& w : typed) {
      m_interpreter.InterpretBytes(reinterpret_cast<const unsigned char*>(w.data()), w.size());
    }
    m_view.RepaintDirty();
    m_buffer.MarkAllClean();
  }
  return sent;
}

bool LineControl::Run(int command) {
  switch (command) {
    case LocalEchoCommand:
      m_map.LocalEcho = !m_map.LocalEcho;
      break;
    case EnterCrCommand:
      // The three Enter commands each write both flags, so no choice leaves the other's flag
      // behind.
      m_map.OutCrToLf = m_map.OutCrToCrLf = false;
      break;
    case EnterLfCommand:
      m_map.OutCrToLf = true;
      m_map.OutCrToCrLf = false;
      break;
    case EnterCrLfCommand:
      m_map.OutCrToLf = false;
      m_map.OutCrToCrLf = true;
      break;
    case IncomingLfCommand:
      m_map.InLfToCrLf = !m_map.InLfToCrLf;
      break;
    case IncomingCrCommand:
      m_map.InCrToCrLf = !m_map.InCrToCrLf;
      break;
    case BsDelSwapCommand:
      m_map.BsDelSwap = !m_map.BsDelSwap;
      break;
    default:
      return false;
  }
  Changed();
  return true;
}

void LineControl::Follow(int command, QAction* action) {
  // One action per command: a second one replaces the first. The refresh gives the new action its
  // mark at once.
  m_actions[command] = action;
  Changed(false);
}

void LineControl::Changed(bool store) {
  if (store) {
    m_options.LineMapFlags = MapFlagsText(m_map);
    m_options.LocalEcho = m_map.LocalEcho;
  }
  // Should both flags be set, only the CR LF entry is marked.
  const bool enterCr = !m_map.OutCrToLf && !m_map.OutCrToCrLf;
  const std::map<int, bool> marks = {
      {LocalEchoCommand, m_map.LocalEcho},
      {EnterCrCommand, enterCr},
      {EnterLfCommand, m_map.OutCrToLf && !m_map.OutCrToCrLf},
      {EnterCrLfCommand, m_map.OutCrToCrLf},
      {IncomingLfCommand, m_map.InLfToCrLf},
      {IncomingCrCommand, m_map.InCrToCrLf},
      {BsDelSwapCommand, m_map.BsDelSwap},
  };
  for (const auto& [command, action] : m_actions) {
    if (auto it = marks.find(command); it != marks.end()) action->setChecked(it->second);
  }
}

}  // namespace qilfen
