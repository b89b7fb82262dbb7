// The line's flow control, as the Options section and the port both name it.
#pragma once

#include <optional>

namespace qilfen {

enum class FlowControl { None, RtsCts, XonXoff };

// The letters of the file: 'n' none, 'h' RTS/CTS (hardware), 'x' XON/XOFF.
constexpr char FlowControlLetter(FlowControl flow) {
  switch (flow) {
    case FlowControl::RtsCts:
      return 'h';
    case FlowControl::XonXoff:
      return 'x';
    case FlowControl::None:
      break;
  }
  return 'n';
}

constexpr std::optional<FlowControl> FlowControlFromLetter(char letter) {
  switch (letter) {
    case 'n':
      return FlowControl::None;
    case 'h':
      return FlowControl::RtsCts;
    case 'x':
      return FlowControl::XonXoff;
    default:
      return std::nullopt;
  }
}

}  // namespace qilfen
