/*
 * Builds log lines from parser events: Feed drives the parser, which calls back into Text, Control
 * and Sequence, and these edit m_line at m_column. A finished line goes to the caller's vector,
 * while an unfinished one, its column and the CR mark carry over to the next Feed.
 */
#include "core/ReceivedLines.h"

#include <algorithm>

namespace qilfen {

// The parser stays bound to this object; only the states are taken over.
ReceivedLines& ReceivedLines::operator=(const ReceivedLines& other) {
  if (this == &other) return *this;
  static_cast<ClassicState&>(m_parser) = other.m_parser;
  m_line = other.m_line;
  m_column = other.m_column;
  m_started = other.m_started;
  m_afterCr = other.m_afterCr;
  return *this;
}

void ReceivedLines::Feed(const char* data, int count, std::vector<std::string>& done) {
  // EndLine writes through this pointer unchecked, so the callbacks may run only while Feed does.
  m_done = &done;
  m_parser.Feed(reinterpret_cast<const unsigned char*>(data), static_cast<std::size_t>(count));
  m_done = nullptr;
}

void ReceivedLines::Text(const unsigned char* bytes, int count) {
  for (int i = 0; i < count; ++i) Put(bytes[i]);
}

void ReceivedLines::Sequence(const SequenceEvent& sequence) {
  switch (sequence.Final) {
    case 'C':
      // Only the column moves; Put fills the gap with spaces once a character is written there.
      m_column = std::min(m_column + sequence.Last(), kMaxReceivedLine);
      break;
    case 'D':
      m_column = std::max(m_column - sequence.Last(), 0);
      break;
    case 'K':
      if (m_column < static_cast<int>(m_line.size())) m_line.resize(m_column);
      break;
    case 'H':
    case 'f':
    case 'A':
    case 'B':
    case 'J':
      // An empty line is not ended, so ESC [ H then ESC [ J after "abc" yields one line, not two.
      if (!m_line.empty()) EndLine();
      m_column = 0;  // where on its row the next line begins is of no account here
      break;
    default:
      break;
  }
}

void ReceivedLines::EndLine() {
  m_done->push_back(m_line);
  m_line.clear();
  m_column = 0;
  m_started = false;
}

void ReceivedLines::Put(unsigned char c) {
  // Taken and reset before the switch, so another character in between makes LF end a line again:
  // CR LF LF ends two lines.
  const bool afterCr = m_afterCr;
  m_afterCr = false;
  switch (c) {
    case '\r':
      EndLine();
      m_afterCr = true;
      return;
    case '\n':
      if (!afterCr) EndLine();
      return;
    case '\t': {
      m_started = true;
      // Column 5 goes to 8, and 8 to 16.
      const int target = (m_column / 8 + 1) * 8;
      if (target > kMaxReceivedLine) return;
      // Within the text a TAB blanks up to the stop and cuts the rest: at column 2 of "abcdefghij"
      // it leaves "ab" and six spaces. Past the end it only moves the column.
      if (m_column <= static_cast<int>(m_line.size())) {
        m_line.resize(m_column);
        m_line.append(target - m_column, ' ');
      }
      m_column = target;
      return;
    }
    case 8:
    case 127:
      m_started = true;
      if (m_column > 0) {
        --m_column;
        // The cell is blanked, not removed, so the line keeps its length.
        if (m_column < static_cast<int>(m_line.size())) m_line[m_column] = ' ';
      }
      return;
    default:
      break;
  }
  if (c < 32) return;  // BEL, NUL and the other controls leave no mark
  m_started = true;
  if (m_column >= kMaxReceivedLine) return;
  if (m_column > static_cast<int>(m_line.size())) m_line.resize(m_column, ' ');
  if (m_column == static_cast<int>(m_line.size())) {
    m_line += static_cast<char>(c);
  } else {
    m_line[m_column] = static_cast<char>(c);
  }
  ++m_column;
}

}  // namespace qilfen
