// The dialogs' transfer records: plain data laid out in increasing control-id order,
// filled from the settings before a dialog opens and applied after it ends with OK.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/HzDecoder.h"
#include "settings/FlowControl.h"
#include "settings/Options.h"
#include "settings/TerminalSettings.h"

namespace qilfen {

// Fifteen selection states for the radio buttons 101..115 (1 selected, 0 not).
struct ConfigureTransfer {
  std::array<uint16_t, 15> Slots{};  // index 0 is control 101
};
ConfigureTransfer FillConfigureTransfer(const TerminalSettings& settings);

// What OK asks of the port while the settings are stored: close the old port before
// CommPort changes (only when comDeviceId is not negative). OpenPort follows the apply.
class PortCloser {
 public:
  virtual ~PortCloser() = default;
  virtual void ClosePort() = 0;
};
void ApplyConfigureTransfer(const ConfigureTransfer& transfer, TerminalSettings& settings,
                            int16_t comDeviceId, PortCloser& closer);

// The controls the Configure dialog has beside the fifteen buttons: an "Other" rate, the
// flow control, and the device each of Com1..Com4 names. Filled with the fifteen and
// applied after them, so the buttons' rules stay as they are and these only add to them.
struct ConfigureExtras {
  bool OtherRate = false;              // "Other" selected (then none of the four rate buttons is)
  uint32_t Rate = 0;                   // the rate "Other" shows; 0: none (OK then keeps the code)
  std::optional<FlowControl> Flow;     // none: no flow button selected
  std::array<std::string, 4> Devices;  // index 0 is Com1; paths as bytes
  TerminalProfile Profile = TerminalProfile::Classic;
  Encoding TextEncoding = Encoding::Gb2312;  // UTF-8 only with the ANSI profile
};
inline constexpr uint32_t kMaxOtherRate = 6553500;
// A rate "Other" can stand for: a multiple of 100 from 100 up to kMaxOtherRate.
bool IsOtherRate(uint32_t rate);
// "Other" is selected exactly when the code is none of the four buttons' codes.
ConfigureExtras FillConfigureExtras(const TerminalSettings& settings, FlowControl flow,
                                    const std::array<std::string, 4>& devices);
struct DeviceChange {
  char Port;  // '1'..'4'
  std::string Path;
};
// After ApplyConfigureTransfer: "Other" with a valid rate sets BaudCode to rate / 100 (with
// no rate the code stays); the flow control is stored; the ports whose device differs from
// devicesBefore are returned.
std::vector<DeviceChange> ApplyConfigureExtras(const ConfigureExtras& extras,
                                               const std::array<std::string, 4>& devicesBefore,
                                               TerminalSettings& settings, FlowControl& flow);

// Eight one-character fields for the edit controls 101..108, each character and a NUL.
struct DelimiterTransfer {
  std::array<std::array<unsigned char, 2>, 8> Slots{};
};
DelimiterTransfer FillDelimiterTransfer(const DelimiterSet& set);
void ApplyDelimiterTransfer(const DelimiterTransfer& transfer, DelimiterSet& set);

// Dial prefix (101) and phone number (102), up to 50 characters each.
struct DialTransfer {
  std::array<char, 51> DialStart{};
  std::array<char, 51> PhoneNumber{};
};
DialTransfer FillDialTransfer(const TerminalSettings& settings);
std::string DialTransferPrefix(const DialTransfer& transfer);
std::string DialTransferNumber(const DialTransfer& transfer);

}  // namespace qilfen
