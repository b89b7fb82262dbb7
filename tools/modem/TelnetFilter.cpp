/*
 * Runs the host's bytes through a small state machine that separates data from telnet commands,
 * and escapes bytes going the other way. m_state and m_verb are all that FromHost carries from
 * call to call, so each connection needs its own filter and its chunks in order.
 */
#include "tools/modem/TelnetFilter.h"

namespace qilfen::modem {

void TelnetFilter::FromHost(std::string_view in, std::string& data, std::string& reply) {
  for (char ch : in) {
    const auto b = static_cast<uint8_t>(ch);
    switch (m_state) {
      case State::Data:
        if (b == kIac) {
          m_state = State::Iac;
        } else {
          data.push_back(ch);
        }
        break;
      case State::Iac:
        if (b == kIac) {
          data.push_back(ch);
          m_state = State::Data;
        } else if (b >= kWill && b <= kDont) {
          m_verb = b;
          m_state = State::Option;
        } else if (b == kSb) {
          m_state = State::Sub;
        } else {
          m_state = State::Data;  // NOP, GA, AYT and the rest carry no data
        }
        break;
      case State::Option:
        // Answering only the requests (never WONT/DONT) keeps the two ends from looping.
        if (m_verb == kDo || m_verb == kWill) {
          // The answer repeats the option byte: 255 253 1 (DO 1) is answered with 255 252 1 (WONT
          // 1).
          reply.push_back(static_cast<char>(kIac));
          reply.push_back(static_cast<char>(m_verb == kDo ? kWont : kDont));
          reply.push_back(ch);
        }
        m_state = State::Data;
        break;
      case State::Sub:
        if (b == kIac) m_state = State::SubIac;
        break;
      case State::SubIac:
        // IAC IAC inside a subnegotiation is an escaped 255, so only IAC SE ends it.
        m_state = b == kSe ? State::Data : State::Sub;
        break;
    }
  }
}

std::string TelnetFilter::ToHost(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char ch : in) {
    out.push_back(ch);
    if (static_cast<uint8_t>(ch) == kIac) out.push_back(ch);
  }
  return out;
}

}  // namespace qilfen::modem
