// The send side: what typed characters and editing keys put on the line in each input
// mode (Off HZ, HZ on, Auto HZ), and the mode transitions. Pure functions: each returns
// the strings to hand to the port, one entry per write call, in order.
#pragma once

#include <string>
#include <vector>

namespace qilfen {

struct InputMode {
  bool HzInputOff = true;
  bool AutoHzAfterReturn = false;
};

using Writes = std::vector<std::string>;

enum class EditingKey { Left, Right, Up, Down, Home, End, Delete, Other };

// c: the character code 0..255 (a typed character or one byte of an 8-bit GB2312 pair).
Writes SendTypedChar(unsigned char c, const InputMode& mode);
Writes SendEditingKey(EditingKey key, bool ctrlHeld);

// The mode commands' effect on the flags; TurnAutoHzOn also returns the "~{" it sends.
void TurnHzOn(InputMode& mode);
void TurnHzOff(InputMode& mode);
Writes TurnAutoHzOn(InputMode& mode);
// The right mouse button: HZ on from Off HZ, Off HZ from either HZ mode.
void ToggleInputMode(InputMode& mode);

}  // namespace qilfen
