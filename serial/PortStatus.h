// The words the status bar uses for the line: the port and its device, the rate and frame,
// the line's state (with the system's reason and a hint a user can act on while it is
// down) and the input mode. Plain functions of the state, so each text can be checked.
#pragma once

#include <string>

#include "CommDriver.h"
#include "core/KeyboardEncoder.h"
#include "settings/TerminalSettings.h"

namespace qilfen {

enum class LineState { Open, NotOpen, Gone, Waiting, Reopened };

// "Com1 /dev/ttyUSB0" (the name alone when no device is known for it).
std::string PortStatusText(const std::string& deviceName, const std::string& devicePath);
// "115200 8N1", and the flow control when it is on ("RTS/CTS", "XON/XOFF").
std::string FrameStatusText(const TerminalSettings& settings, FlowControl flow);
// The reason an open failed, with its hint: "Permission denied: add your user to the
// dialout group" (the device's own group, read from it; "dialout" when the device cannot be
// looked at).
std::string ReasonText(const CommError& error);
// What a user denied a device can do: join its group when the group may read and write it
// and the user is not in it yet, else "your user lacks read/write permission".
std::string PermissionHint(unsigned mode, const std::string& groupName, bool inGroup);
// error: why the line is down (NotOpen, Gone), or what the device refused of the settings
// (Open, Reopened), or why the device waited for is not open yet (Waiting). devicePath:
// the device waited for.
std::string LineStateText(LineState state, const CommError& error, const std::string& devicePath);
// "Off HZ", "HZ on" or "Auto HZ".
std::string ModeStatusText(const InputMode& mode);

}  // namespace qilfen
