#include "core/KeyboardEncoder.h"

namespace qilfen {

namespace {

const std::string kDel = "\x7f";
const std::string kIdeographicSpace = "!!";
const std::string kFullWidthPrefix = "#";
const std::string kPassageOpener = "~{";

// One byte on its own, with the passage opener after a carriage return in Auto HZ.
Writes SingleByte(unsigned char c, const InputMode& mode) {
  if (c == 0) return {};
  Writes writes{std::string(1, static_cast<char>(c))};
  if (mode.AutoHzAfterReturn && c == 0x0D) writes.push_back(kPassageOpener);
  return writes;
}

}  // namespace

Writes SendTypedChar(unsigned char c, const InputMode& mode) {
  if (mode.HzInputOff) {
    if (c == 0x08) return {kDel};
    return SingleByte(c, mode);
  }
  if (c == 0x20) return {kIdeographicSpace};
  if ((c >= 0x21 && c <= 0x7A) || c == 0x7C) {
    // The full-width form in GB2312 row 3, written the HZ way.
    return {kFullWidthPrefix, std::string(1, static_cast<char>(c))};
  }
  // Controls, the delimiter characters and 8-bit bytes go out with the high bit cleared.
  return SingleByte(static_cast<unsigned char>(c & 0x7F), mode);
}

Writes SendEditingKey(EditingKey key, bool ctrlHeld) {
  if (ctrlHeld) return {};
  switch (key) {
    case EditingKey::Left:
      return {"\x1b[D"};
    case EditingKey::Right:
      return {"\x1b[C"};
    case EditingKey::Up:
      return {"\x1b[A"};
    case EditingKey::Down:
      return {"\x1b[B"};
    case EditingKey::Home:
      return {"\x1b[H"};
    case EditingKey::End:
      return {"\x1b[K"};
    case EditingKey::Delete:
      return {kDel};
    case EditingKey::Other:
      break;
  }
  return {};
}

void TurnHzOn(InputMode& mode) { mode.HzInputOff = false; }

void TurnHzOff(InputMode& mode) {
  mode.HzInputOff = true;
  mode.AutoHzAfterReturn = false;
}

Writes TurnAutoHzOn(InputMode& mode) {
  mode.AutoHzAfterReturn = true;
  mode.HzInputOff = false;
  return {kPassageOpener};
}

void ToggleInputMode(InputMode& mode) {
  if (mode.HzInputOff) {
    TurnHzOn(mode);
  } else {
    TurnHzOff(mode);
  }
}

}  // namespace qilfen
