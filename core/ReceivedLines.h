// The received stream cut into lines for the text log: escape sequences are removed the way
// the interpreter reads them (ESC M is a carriage return), CR, LF and CR LF end a line, and
// within a line a character is written at a column that BS, DEL, TAB and ESC [ n C / D move
// as they do on the screen (ESC [ K cuts the line there), so a line holds what the screen
// would show of it. A screen drawn by cursor addressing has no line ends: a move to another
// place (ESC [ H, f, A, B) or an erase of the screen (ESC [ J) ends the line begun. Lines have no
// width limit beyond kMaxReceivedLine; the bytes are kept as received, for ShownChars to decode.
#pragma once

#include <string>
#include <vector>

namespace qilfen {

constexpr int kMaxReceivedLine = 4096;

class ReceivedLines {
 public:
  // Appends every line the bytes complete to done, in order.
  void Feed(const char* data, int count, std::vector<std::string>& done);
  // The line begun and not yet ended; Started() tells an empty one from none.
  const std::string& Pending() const { return m_line; }
  bool Started() const { return m_started; }

 private:
  enum class State { Ground, Escape, Sequence };
  void Put(unsigned char c, std::vector<std::string>& done);
  void EndLine(std::vector<std::string>& done);
  void Command(unsigned char letter, std::vector<std::string>& done);

  State m_state = State::Ground;
  std::string m_line;
  int m_column = 0;
  bool m_started = false;
  bool m_afterCr = false;  // a LF right after CR ends nothing more
  int m_param = -1;        // the sequence's last number, -1 while it has none
};

}  // namespace qilfen
