// "Configure ...": the dialog on the settings, then the port as now configured: the old
// one closed where the port or its device changed, the new settings applied to a port
// that stays open, or the port opened. A device chosen for a port is written to
// Qilfen.ini's "Ports" at OK.
#pragma once

#include "settings/Options.h"
#include "settings/TerminalSettings.h"

class QWidget;

namespace qilfen {

class LineSession;
class StoredSettings;

struct ConfigureOutcome {
  bool Accepted = false;
  bool PortChanged = false;
  bool RateChanged = false;
};

// The Dial dialog, then the dial string on the line.
void RunDial(QWidget* parent, TerminalSettings& settings, LineSession& line);

ConfigureOutcome RunConfigure(QWidget* parent, TerminalSettings& settings, Options& options,
                              LineSession& line, StoredSettings& stored);

}  // namespace qilfen
