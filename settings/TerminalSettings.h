// The one settings record of the process: port, line parameters and modem strings.
// Loaded from and saved to Qilfen.ini by the shell; read here by the port and modem code.
#pragma once

#include <cstdint>
#include <string>

namespace qilfen {

constexpr int kTextSettingCapacity = 50;

struct TerminalSettings {
  char CommPort = '1';  // '\0' means empty
  uint16_t BaudCode = 24;
  char Parity = 'n';
  char StopBits = '1';
  char DataBits = '8';
  std::string ModemInitialSequence = "ATZ";  // each text at most 50 bytes
  std::string DialStart = "ATDT";
  std::string PhoneNumber = "555-0100";

  bool operator==(const TerminalSettings&) const = default;
};

}  // namespace qilfen
