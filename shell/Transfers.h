// The dialogs' transfer records: plain data laid out in increasing control-id order,
// filled from the settings before a dialog opens and applied after it ends with OK.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/HzDecoder.h"
#include "serial/TerminalSettings.h"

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
