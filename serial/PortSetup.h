// Opening the configured port and applying its line settings.
#pragma once

#include <cstdint>
#include <string>

#include "CommDriver.h"
#include "TerminalSettings.h"

namespace qilfen {

// "Com" and the CommPort digit.
std::string DeviceName(const TerminalSettings& settings);
// "comN:BB,p,d,s"; a one-digit BaudCode ends the string after its digit ("com1:0").
std::string ControlString(const TerminalSettings& settings);
// Opens the port CommPort names; only a successful open replaces comDeviceId and only
// then are the line settings applied (BaudCode x 100 baud).
void OpenPort(CommDriver& driver, const TerminalSettings& settings, int16_t& comDeviceId);

}  // namespace qilfen
