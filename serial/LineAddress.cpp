/*
 * Turns the text given for a line into a LineAddress, and tells which group a kind belongs to.
 * ParseLineAddress looks at what precedes the first colon, then takes the whole text as a device,
 * keeps a command, or strips the scheme and hands the rest to ParseHostPort, which uses ParsePort.
 * Failures travel back as false through Fail, which also records the message, and end as an empty
 * optional. No state is kept between calls.
 */
#include "serial/LineAddress.h"

#include <algorithm>
#include <cctype>

namespace qilfen {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

bool ParsePort(const std::string& text, uint16_t& port, std::string* error) {
  // At most five digits also keeps stol within its range. "00080" gives 80, while "0" and "65536"
  // pass here and are turned down by the range check below; port is written only on success.
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return Fail(error, "bad port number \"" + text + "\"");
  const long value = std::stol(text);
  if (value < 1 || value > 65535) return Fail(error, "port number out of range: " + text);
  port = static_cast<uint16_t>(value);
  return true;
}

bool PlainHostChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '-' || c == '.' || c == '_' || u >= 0x80;
}

// "host", "host:port", "[v6]" or "[v6]:port"; portNeeded when no default exists.
bool ParseHostPort(const std::string& text, std::string& host, uint16_t& port, bool portNeeded,
                   std::string* error) {
  std::string rest;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return Fail(error, "no closing \"]\" in the host");
    // For "[::1]:2217" close is 4, so host becomes "::1" and rest ":2217". The brackets are
    // dropped here and HostAndPort puts them back.
    host = text.substr(1, close - 1);
    if (host.find(':') == std::string::npos || !std::all_of(host.begin(), host.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '%' ||
                 std::isalnum(static_cast<unsigned char>(c));
        }))
      return Fail(error, "bad IPv6 address \"" + host + "\"");
    rest = text.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return Fail(error, "unexpected text after \"]\"");
  } else {
    // Two colons without brackets could not be split for certain: "::1" might end in port 1.
    if (std::count(text.begin(), text.end(), ':') > 1)
      return Fail(error, "an IPv6 address goes in brackets: [" + text + "]");
    const size_t colon = text.find(':');
    host = text.substr(0, colon);
    if (colon != std::string::npos) rest = text.substr(colon);
  }
  if (host.empty()) return Fail(error, "no host");
  // ssh would read it as an option.
  if (host[0] == '-') return Fail(error, "a host may not begin with \"-\"");
  // Only a bare host is held to PlainHostChar, since a bracketed one was checked above and its
  // colons would fail here. text[0] exists because an empty text has already left with "no host".
  if (text[0] != '[' && !std::all_of(host.begin(), host.end(), PlainHostChar))
    return Fail(error, "bad host name \"" + host + "\"");
  // Without a port the caller's value stays in port: 23 for telnet, 0 for ssh.
  if (rest.empty()) {
    if (portNeeded) return Fail(error, "no port number");
    return true;
  }
  // rest still starts with its colon. "host:" leaves just ":" and fails on an empty port instead
  // of falling back to the default.
  return ParsePort(rest.substr(1), port, error);
}

}  // namespace

bool IsNetworkLine(LineAddress::Kind kind) {
  return kind == LineAddress::Kind::Telnet || kind == LineAddress::Kind::Rfc2217 ||
         kind == LineAddress::Kind::Tcp;
}

bool IsProgramLine(LineAddress::Kind kind) {
  return kind == LineAddress::Kind::Ssh || kind == LineAddress::Kind::Exec;
}

std::string HostAndPort(const std::string& host, uint16_t port) {
  const std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
  return shown + ":" + std::to_string(port);
}

std::optional<LineAddress> ParseLineAddress(const std::string& text, std::string* error) {
  LineAddress address;
  if (text.empty()) {
    Fail(error, "no address");
    return std::nullopt;
  }
  const size_t colon = text.find(':');
  const std::string scheme = colon == std::string::npos ? "" : Lower(text.substr(0, colon));
  if (scheme == "exec") {
    address.Type = LineAddress::Kind::Exec;
    address.Command = text.substr(colon + 1);
    if (address.Command.find_first_not_of(" \t") == std::string::npos) {
      Fail(error, "no command after \"exec:\"");
      return std::nullopt;
    }
    return address;
  }
  // Only NAME:// is a scheme, so "/dev/serial/by-path/pci-0000:00:1d.0" stays a path.
  const bool hasScheme =
      colon != std::string::npos && text.compare(colon, 3, "://") == 0 && !scheme.empty() &&
      std::isalpha(static_cast<unsigned char>(scheme[0])) &&
      std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      });
  if (!hasScheme) {
    address.Device = text;
    return address;
  }
  std::string rest = text.substr(colon + 3);
  // One closing slash is dropped, so "host:23/" gives port 23 and not a bad port number.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  bool ok = false;
  if (scheme == "telnet") {
    address.Type = LineAddress::Kind::Telnet;
    address.Port = 23;
    ok = ParseHostPort(rest, address.Host, address.Port, false, error);
  } else if (scheme == "rfc2217") {
    address.Type = LineAddress::Kind::Rfc2217;
    ok = ParseHostPort(rest, address.Host, address.Port, true, error);
  } else if (scheme == "tcp") {
    address.Type = LineAddress::Kind::Tcp;
    ok = ParseHostPort(rest, address.Host, address.Port, true, error);
  } else if (scheme == "ssh") {
    address.Type = LineAddress::Kind::Ssh;
    // The last "@" splits, so a user that itself contains one stays whole. With no "@" at all,
    // User stays empty.
    const size_t at = rest.rfind('@');
    ok = true;
    if (at != std::string::npos) {
      address.User = rest.substr(0, at);
      rest = rest.substr(at + 1);
      if (address.User.empty()) {
        ok = Fail(error, "no user before \"@\"");
      } else if (address.User[0] == '-') {
        ok = Fail(error, "a user may not begin with \"-\"");
      } else if (std::any_of(address.User.begin(), address.User.end(), [](char c) {
                   return std::iscntrl(static_cast<unsigned char>(c)) || c == ' ' || c == '/';
                 })) {
        ok = Fail(error, "bad user name \"" + address.User + "\"");
      }
    }
    ok = ok && ParseHostPort(rest, address.Host, address.Port, false, error);
  } else {
    Fail(error, "unknown kind of line \"" + text.substr(0, colon) + "://\"");
  }
  if (!ok) return std::nullopt;
  return address;
}

}  // namespace qilfen
