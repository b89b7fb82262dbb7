/*
 * Translates between the terminal's settings and the fixed slots and text fields the dialogs
 * exchange. The Fill functions build a transfer from the settings, and the Apply functions write
 * the confirmed values back. A rate without a button of its own travels in ConfigureExtras beside
 * the slots. Both configure Apply functions can set BaudCode, so if a button and another rate are
 * both given, the call made last decides.
 */
#include "shell/Transfers.h"

#include <algorithm>
#include <cstring>

namespace qilfen {

namespace {

// Slot positions (0-based) of the first button of each group: the slot order follows
// the control ids, so stop bits (114, 115) come after data bits (112, 113).
constexpr int kBaudSlot = 0;    // 101..104: 1200, 2400, 4800, 9600
constexpr int kParitySlot = 4;  // 105..107: odd, even, none
constexpr int kPortSlot = 7;    // 108..111: Com1..Com4
constexpr int kDataSlot = 11;   // 112..113: 7, 8
constexpr int kStopSlot = 13;   // 114..115: 1, 2

// A code is the rate divided by 100. The order in these three tables is the order of the slots in
// their groups.
constexpr uint16_t kBaudCodes[4] = {12, 24, 48, 96};
constexpr char kParities[3] = {'o', 'e', 'n'};
constexpr char kPorts[4] = {'1', '2', '3', '4'};

uint16_t Selected(bool on) { return on ? 1 : 0; }

// Keeps at most 50 bytes, so the last byte remains zero; 60 bytes of text are cut to the first 50.
// The fill removes what the field held before.
void CopyText(const std::string& text, std::array<char, 51>& field) {
  field.fill('\0');
  const size_t n = std::min<size_t>(text.size(), field.size() - 1);
  std::memcpy(field.data(), text.data(), n);
}

std::string TextOf(const std::array<char, 51>& field) {
  // The search stops at 50 bytes, which keeps the read inside the field even if no terminator is
  // there.
  return std::string(field.data(), strnlen(field.data(), field.size() - 1));
}

}  // namespace

// Sets one slot in a group, or none if the setting matches no button. Code 96, parity 'n' and port
// '2' set slots 3, 6 and 8, while code 144 leaves slots 0 to 3 at zero.
ConfigureTransfer FillConfigureTransfer(const TerminalSettings& settings) {
  ConfigureTransfer t;
  for (int i = 0; i < 4; ++i) t.Slots[kBaudSlot + i] = Selected(settings.BaudCode == kBaudCodes[i]);
  for (int i = 0; i < 3; ++i) t.Slots[kParitySlot + i] = Selected(settings.Parity == kParities[i]);
  for (int i = 0; i < 4; ++i) t.Slots[kPortSlot + i] = Selected(settings.CommPort == kPorts[i]);
  t.Slots[kDataSlot] = Selected(settings.DataBits == '7');
  t.Slots[kDataSlot + 1] = Selected(settings.DataBits == '8');
  t.Slots[kStopSlot] = Selected(settings.StopBits == '1');
  t.Slots[kStopSlot + 1] = Selected(settings.StopBits == '2');
  return t;
}

void ApplyConfigureTransfer(const ConfigureTransfer& transfer, TerminalSettings& settings,
                            int16_t comDeviceId, PortCloser& closer) {
  const auto& s = transfer.Slots;

  // A code none of the rate buttons stands for, confirmed without choosing a rate,
  // would come out as 0 here: keep the code the user had instead.
  unsigned baud = 0;
  // Multiplying by the slot picks the code of the chosen button: 0, 0, 1, 0 gives 48. This needs
  // at most one slot of the group to be 1, or codes would add up.
  for (int i = 0; i < 4; ++i) baud += kBaudCodes[i] * s[kBaudSlot + i];
  if (baud != 0) settings.BaudCode = static_cast<uint16_t>(baud);

  for (int i = 0; i < 3; ++i) {
    if (s[kParitySlot + i] == 1) settings.Parity = kParities[i];
  }

  // Unlike parity and port, which keep their setting when no slot is 1, the stop and data bits
  // fall to the second choice.
  settings.StopBits = s[kStopSlot] == 1 ? '1' : '2';

  // The old port goes before CommPort names the new one.
  for (int i = 0; i < 4; ++i) {
    if (s[kPortSlot + i] != 1) continue;
    // A negative id means no port is open. Confirming the same port again leaves it open.
    if (settings.CommPort != kPorts[i] && comDeviceId >= 0) closer.ClosePort();
    settings.CommPort = kPorts[i];
  }

  settings.DataBits = s[kDataSlot] == 1 ? '7' : '8';
}

// Whole hundreds are required because the code holds the rate divided by 100: 14450 would be
// stored as 144 and come back as 14400.
bool IsOtherRate(uint32_t rate) { return rate >= 100 && rate <= kMaxOtherRate && rate % 100 == 0; }

ConfigureExtras FillConfigureExtras(const TerminalSettings& settings, FlowControl flow,
                                    const std::array<std::string, 4>& devices) {
  ConfigureExtras e;
  // True when the code is none of the four with a button: 144 gives a rate of 14400, while 96
  // gives 0 here and is left to the slots.
  e.OtherRate = std::find(std::begin(kBaudCodes), std::end(kBaudCodes), settings.BaudCode) ==
                std::end(kBaudCodes);
  e.Rate = e.OtherRate ? settings.BaudCode * 100u : 0;
  e.Flow = flow;
  e.Devices = devices;
  return e;
}

std::vector<DeviceChange> ApplyConfigureExtras(const ConfigureExtras& extras,
                                               const std::array<std::string, 4>& devicesBefore,
                                               TerminalSettings& settings, FlowControl& flow) {
  // A rate that fails the test is ignored and the present code stays.
  if (extras.OtherRate && IsOtherRate(extras.Rate)) {
    settings.BaudCode = static_cast<uint16_t>(extras.Rate / 100);
  }
  // An unset Flow leaves the caller's value alone.
  if (extras.Flow) flow = *extras.Flow;
  std::vector<DeviceChange> changes;
  for (int i = 0; i < 4; ++i) {
    // An emptied name counts as no change. Changes are returned for the caller to carry out, as
    // port digit and device: a new name at index 1 yields '2' with that name.
    if (!extras.Devices[i].empty() && extras.Devices[i] != devicesBefore[i]) {
      changes.push_back({kPorts[i], extras.Devices[i]});
    }
  }
  return changes;
}

DelimiterTransfer FillDelimiterTransfer(const DelimiterSet& set) {
  // The order must be the same as in ApplyDelimiterTransfer, since position alone links a slot to
  // its delimiter.
  const unsigned char chars[8] = {set.SystemFront1, set.SystemFront2,  set.SystemEnd1,
                                  set.SystemEnd2,   set.DisplayFront1, set.DisplayFront2,
                                  set.DisplayEnd1,  set.DisplayEnd2};
  DelimiterTransfer t;
  for (int i = 0; i < 8; ++i) t.Slots[i] = {chars[i], '\0'};
  return t;
}

void ApplyDelimiterTransfer(const DelimiterTransfer& transfer, DelimiterSet& set) {
  unsigned char* positions[8] = {&set.SystemFront1, &set.SystemFront2,  &set.SystemEnd1,
                                 &set.SystemEnd2,   &set.DisplayFront1, &set.DisplayFront2,
                                 &set.DisplayEnd1,  &set.DisplayEnd2};
  // Takes the first character of each slot; an emptied slot sets its delimiter to 0.
  for (int i = 0; i < 8; ++i) *positions[i] = transfer.Slots[i][0];
}

// Texts longer than 50 bytes are cut in the transfer, while the settings keep them whole.
DialTransfer FillDialTransfer(const TerminalSettings& settings) {
  DialTransfer t;
  CopyText(settings.DialStart, t.DialStart);
  CopyText(settings.PhoneNumber, t.PhoneNumber);
  return t;
}

std::string DialTransferPrefix(const DialTransfer& transfer) { return TextOf(transfer.DialStart); }

std::string DialTransferNumber(const DialTransfer& transfer) {
  return TextOf(transfer.PhoneNumber);
}

}  // namespace qilfen
