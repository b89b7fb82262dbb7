// Turns Qt's key events and input-method text into the two inputs the keyboard encoder
// takes: the editing key pressed (with the Ctrl state) and the 8-bit character codes typed.
// Every key press yields an editing key (Other for most keys); only keys that type
// something yield codes. Alt combinations belong to the menu and type nothing. Characters
// become codes by CodesOfChar (ASCII itself, anything else its GB2312 pair); one without
// a GB2312 form yields nothing and is counted in skipped, for the window to tell.
#pragma once

#include <vector>

#include "core/KeyboardEncoder.h"

class QKeyEvent;
class QString;

namespace qilfen {

struct KeyCodes {
  EditingKey Key = EditingKey::Other;
  bool CtrlHeld = false;
  std::vector<unsigned char> Chars;  // one SendTypedChar each, in order
  int Skipped = 0;                   // characters typed that have no GB2312 form
};

KeyCodes TranslateKeyEvent(const QKeyEvent& event);

// The codes of text that an input method or the keyboard delivered.
// skipped, when given, is raised by the characters left out.
std::vector<unsigned char> TextToCodes(const QString& text, int* skipped = nullptr);

}  // namespace qilfen
