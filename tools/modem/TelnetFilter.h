// Telnet option handling for a raw TCP call: the modem wants a plain 8-bit data path, so
// it refuses every option (DO x gets WONT x, WILL x gets DONT x), drops the other IAC
// commands and subnegotiations, and turns IAC IAC back into one 0xFF byte. Going the other
// way, 0xFF is doubled. The filter keeps its state between chunks, so a command split
// across two reads is still recognised.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qilfen::modem {

class TelnetFilter {
 public:
  static constexpr uint8_t kIac = 255;
  static constexpr uint8_t kDont = 254;
  static constexpr uint8_t kDo = 253;
  static constexpr uint8_t kWont = 252;
  static constexpr uint8_t kWill = 251;
  static constexpr uint8_t kSb = 250;
  static constexpr uint8_t kSe = 240;

  // Appends the data bytes of `in` to `data` and the replies owed to the host to `reply`.
  void FromHost(std::string_view in, std::string& data, std::string& reply);
  // The terminal's bytes as they must go to the host.
  static std::string ToHost(std::string_view in);

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  State m_state = State::Data;
  uint8_t m_verb = 0;
};

}  // namespace qilfen::modem
