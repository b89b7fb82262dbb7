// The "&Line" menu's ends of line and echo: the map from [Options] Line Map (or --map), what
// Enter sends, incoming LF or CR as CR LF, BS/DEL swap and local echo. Typed writes pass
// through Outgoing; the session reads the incoming map for the screen.
#pragma once

#include <QObject>
#include <map>

#include "core/KeyboardEncoder.h"
#include "core/LineMap.h"
#include "settings/Options.h"

class QAction;

namespace qilfen {

class EscapeInterpreter;
class ScreenBuffer;
class PumpView;

class LineControl : public QObject {
  Q_OBJECT
 public:
  // options.LineMapFlags and LocalEcho are read now and kept up to date by the commands.
  LineControl(Options& options, EscapeInterpreter& interpreter, ScreenBuffer& buffer,
              PumpView& view, QObject* parent = nullptr);

  const LineMap& Map() const { return m_map; }
  // The typed writes as the line sends them; echoed on the screen when local echo is on.
  Writes Outgoing(const Writes& typed);
  // A "&Line" command of the map (true when it was one); the menu's marks follow.
  bool Run(int command);
  void Follow(int command, QAction* action);
  // Flags from the command line on top of the stored ones, for this run; false when one is
  // unknown.
  bool AddFlags(const std::string& flags, bool localEcho);

 signals:
  void Noticed(const QString& notice);

 private:
  // store: into the options, kept at exit (a menu command's, not the command line's).
  void Changed(bool store = true);

  Options& m_options;
  EscapeInterpreter& m_interpreter;
  ScreenBuffer& m_buffer;
  PumpView& m_view;
  LineMap m_map;
  std::map<int, QAction*> m_actions;
};

}  // namespace qilfen
