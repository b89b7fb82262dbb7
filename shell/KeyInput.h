// Turns Qt's key events and input-method text into the two inputs the keyboard encoder
// takes: the editing key pressed (with the Ctrl state) and the 8-bit character codes typed.
// Every key press yields an editing key (Other for most keys); only keys that type
// something yield codes. Alt combinations belong to the menu and type nothing. A Chinese
// character becomes its two GB2312 bytes, a Latin-1 character its own code, and a
// character with no 8-bit form yields nothing.
#pragma once

#include <vector>

#include "core/KeyboardEncoder.h"

class QKeyEvent;
class QString;

namespace qilfen {

struct KeyCodes {
  EditingKey editingKey = EditingKey::Other;
  bool ctrlHeld = false;
  std::vector<unsigned char> chars;  // one SendTypedChar each, in order
};

KeyCodes TranslateKeyEvent(const QKeyEvent& event);

// The codes of text that an input method or the keyboard delivered.
std::vector<unsigned char> TextToCodes(const QString& text);

}  // namespace qilfen
