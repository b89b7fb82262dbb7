// A line's text as the user sees it, in Unicode: the cells the view draws (LineCells), the
// delimiters of recognised passages left out in either input mode, a blank cell (a NUL
// display character) as nothing, each replacement mark as U+FFFD. Copy, the text log, the
// UTF-8 screen save and the history take their text from here, so they agree with each
// other and, by construction, with the screen.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/HzDecoder.h"
#include "core/ScreenBuffer.h"

namespace qilfen {

// One drawn character: the cells it covers and what it shows (0: nothing, a delimiter).
struct ShownChar {
  int Column = 0;
  int Cells = 1;
  char32_t Ch = 0;
};

// text: length bytes as received (any length; a NUL ends it).
std::vector<ShownChar> ShownChars(const unsigned char* text, int length, const DelimiterSet& set,
                                  bool hzInputOff);

// UTF-8 of the characters that overlap the columns [fromColumn, toColumn), trailing
// blanks dropped.
std::string ShownText(const std::vector<ShownChar>& chars, int fromColumn = 0,
                      int toColumn = INT_MAX);
std::string ShownText(const ScreenLine& line, const DelimiterSet& set, bool hzInputOff);
// Every line of the buffer, top first, each ended by LF.
std::string ShownScreen(const ScreenBuffer& buffer, const DelimiterSet& set, bool hzInputOff);

// The columns [from, to) of the run of non-blank characters at column (empty at a blank).
std::pair<int, int> WordAt(const std::vector<ShownChar>& chars, int column);

void AppendUtf8(std::string& out, char32_t ch);

}  // namespace qilfen
