// The address that chooses a line: a local device ("/dev/ttyUSB0", "Com1"), a network line
// ("telnet://HOST[:PORT]", "rfc2217://HOST:PORT", "tcp://HOST:PORT") or a program on a pty
// ("ssh://[USER@]HOST[:PORT]", "exec:COMMAND"). Schemes are read in any case; an IPv6 host
// is written in brackets ("[::1]"). Text without a scheme is a device path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qilfen {

struct LineAddress {
  enum class Kind { Device, Telnet, Rfc2217, Tcp, Ssh, Exec };
  Kind Type = Kind::Device;
  std::string Device;   // Device: the path or port name as given
  std::string Host;     // network and ssh lines, without brackets
  uint16_t Port = 0;    // 0 for ssh: its own default
  std::string User;     // ssh, may be empty
  std::string Command;  // exec
};

// The address, or nothing with why in error.
std::optional<LineAddress> ParseLineAddress(const std::string& text, std::string* error = nullptr);

// True for the kinds NetCommDriver serves (telnet, rfc2217, tcp).
bool IsNetworkLine(LineAddress::Kind kind);
// True for the kinds ProgramCommDriver serves (ssh, exec).
bool IsProgramLine(LineAddress::Kind kind);

// "HOST:PORT" with brackets around an IPv6 host.
std::string HostAndPort(const std::string& host, uint16_t port);

}  // namespace qilfen
