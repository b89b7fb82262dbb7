#include "tools/modem/TelnetFilter.h"

namespace qilfen::modem {

void TelnetFilter::fromHost(std::string_view in, std::string& data, std::string& reply) {
  for (char ch : in) {
    const auto b = static_cast<uint8_t>(ch);
    switch (state_) {
      case State::Data:
        if (b == kIac) {
          state_ = State::Iac;
        } else {
          data.push_back(ch);
        }
        break;
      case State::Iac:
        if (b == kIac) {
          data.push_back(ch);
          state_ = State::Data;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = State::Option;
        } else if (b == kSb) {
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // NOP, GA, AYT and the rest carry no data
        }
        break;
      case State::Option:
        // Answering only the requests (never WONT/DONT) keeps the two ends from looping.
        if (verb_ == kDo || verb_ == kWill) {
          reply.push_back(static_cast<char>(kIac));
          reply.push_back(static_cast<char>(verb_ == kDo ? kWont : kDont));
          reply.push_back(ch);
        }
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == kIac) state_ = State::SubIac;
        break;
      case State::SubIac:
        state_ = b == kSe ? State::Data : State::Sub;
        break;
    }
  }
}

std::string TelnetFilter::toHost(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char ch : in) {
    out.push_back(ch);
    if (static_cast<uint8_t>(ch) == kIac) out.push_back(ch);
  }
  return out;
}

}  // namespace qilfen::modem
