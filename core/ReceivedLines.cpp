#include "core/ReceivedLines.h"

#include <algorithm>

namespace qilfen {

namespace {
constexpr unsigned char kEsc = 27;
bool IsLetter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
}  // namespace

void ReceivedLines::Feed(const char* data, int count, std::vector<std::string>& done) {
  for (int i = 0; i < count; ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    switch (m_state) {
      case State::Sequence:
        if (b >= '0' && b <= '9') {
          m_param = std::min((m_param < 0 ? 0 : m_param) * 10 + (b - '0'), kMaxReceivedLine);
        } else if (b == ';') {
          m_param = -1;
        } else if (IsLetter(b)) {
          m_state = State::Ground;
          Command(b, done);
        }
        break;
      case State::Escape:
        if (b == kEsc) break;  // a run of ESC counts as one
        m_state = State::Ground;
        if (b == '[') {
          m_state = State::Sequence;
          m_param = -1;
        } else {
          Put(b == 'M' ? '\r' : b, done);
        }
        break;
      case State::Ground:
        if (b == kEsc) {
          m_state = State::Escape;
        } else {
          Put(b, done);
        }
        break;
    }
  }
}

void ReceivedLines::Command(unsigned char letter, std::vector<std::string>& done) {
  const int n = m_param < 0 ? 1 : m_param;
  switch (letter) {
    case 'C':
      m_column = std::min(m_column + n, kMaxReceivedLine);
      break;
    case 'D':
      m_column = std::max(m_column - n, 0);
      break;
    case 'K':
      if (m_column < static_cast<int>(m_line.size())) m_line.resize(m_column);
      break;
    case 'H':
    case 'f':
    case 'A':
    case 'B':
    case 'J':
      if (!m_line.empty()) EndLine(done);
      m_column = 0;  // where on its row the next line begins is of no account here
      break;
    default:
      break;
  }
}

void ReceivedLines::EndLine(std::vector<std::string>& done) {
  done.push_back(m_line);
  m_line.clear();
  m_column = 0;
  m_started = false;
}

void ReceivedLines::Put(unsigned char c, std::vector<std::string>& done) {
  const bool afterCr = m_afterCr;
  m_afterCr = false;
  switch (c) {
    case '\r':
      EndLine(done);
      m_afterCr = true;
      return;
    case '\n':
      if (!afterCr) EndLine(done);
      return;
    case '\t': {
      m_started = true;
      const int target = (m_column / 8 + 1) * 8;
      if (target > kMaxReceivedLine) return;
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
