// Opening the configured port and applying its line settings.
#pragma once

#include <cstdint>
#include <string>

#include "CommDriver.h"
#include "settings/TerminalSettings.h"

namespace qilfen {

// "Com" and the CommPort digit.
std::string DeviceName(const TerminalSettings& settings);
// "comN:BB,p,d,s"; a one-digit BaudCode ends the string after its digit ("com1:0").
std::string ControlString(const TerminalSettings& settings);
// The block for port id: BuildCommDCB with the control string, then the rate BaudCode x
// 100 and the parity, data and stop bits straight from the settings record (a cut control
// string cannot carry them), and the flow control.
Dcb LineDcb(const TerminalSettings& settings, int16_t comDeviceId,
            FlowControl flow = FlowControl::None);
// Opens the port CommPort names; only a successful open replaces comDeviceId and only
// then are the line settings applied.
void OpenPort(CommDriver& driver, const TerminalSettings& settings, int16_t& comDeviceId,
              FlowControl flow = FlowControl::None);

}  // namespace qilfen
