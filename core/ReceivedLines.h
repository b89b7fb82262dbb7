// The received stream cut into lines for the text log: the Classic parser's events, the
// same the interpreter reads (so ESC M is a carriage return and a sequence shows nothing),
// CR, LF and CR LF end a line, and
// within a line a character is written at a column that BS, DEL, TAB and ESC [ n C / D move
// as they do on the screen (ESC [ K cuts the line there), so a line holds what the screen
// would show of it. A screen drawn by cursor addressing has no line ends: a move to another
// place (ESC [ H, f, A, B) or an erase of the screen (ESC [ J) ends the line begun. Lines have no
// width limit beyond kMaxReceivedLine; the bytes are kept as received, for ShownChars to decode.
#pragma once

#include <string>
#include <vector>

#include "core/EscapeParser.h"

namespace qilfen {

constexpr int kMaxReceivedLine = 4096;

class ReceivedLines final : private ParserEvents {
 public:
  ReceivedLines() : m_parser(*this) {}
  ReceivedLines(const ReceivedLines&) = delete;
  ReceivedLines& operator=(const ReceivedLines& other);

  // Appends every line the bytes complete to done, in order.
  void Feed(const char* data, int count, std::vector<std::string>& done);
  // The line begun and not yet ended; Started() tells an empty one from none.
  const std::string& Pending() const { return m_line; }
  bool Started() const { return m_started; }

 private:
  friend class ClassicParser<ReceivedLines>;
  void Text(const unsigned char* bytes, int count) override;
  void Control(unsigned char c) override { Put(c); }
  void Sequence(const SequenceEvent& sequence) override;
  void Put(unsigned char c);
  void EndLine();

  ClassicParser<ReceivedLines> m_parser;
  std::vector<std::string>* m_done = nullptr;  // while Feed runs
  std::string m_line;
  int m_column = 0;
  bool m_started = false;
  bool m_afterCr = false;  // a LF right after CR ends nothing more
};

}  // namespace qilfen
