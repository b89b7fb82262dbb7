/*
 * Tracks a range of screen cells through a press, moves and a release, and yields its text. Every
 * new range goes through Select, which orders and clamps the ends and stores the bytes of the rows
 * touched. LineLeft shifts the range when the screen scrolls, and ClearIfChanged compares the rows
 * with the stored bytes to end a selection whose text was altered.
 */
#include "core/Selection.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "core/ScreenText.h"

namespace qilfen {

void Selection::Select(Cell from, Cell to) {
  const int rows = m_buffer.Count();
  auto clampCell = [rows](Cell c) {
    return Cell{std::clamp(c.Row, 0, rows - 1), std::clamp(c.Column, 0, kLineCapacity)};
  };
  from = clampCell(from);
  to = clampCell(to);
  if (to.Row < from.Row || (to.Row == from.Row && to.Column < from.Column)) std::swap(from, to);
  m_from = from;
  m_to = to;
  m_active = true;
  // m_active must already be set, as SelectedBytes returns nothing for an inactive selection.
  m_bytes = SelectedBytes();
}

bool Selection::SelectWord(Cell at, const DelimiterSet& set, bool hzInputOff) {
  const ScreenLine& line = m_buffer.At(std::clamp(at.Row, 0, m_buffer.Count() - 1));
  const auto [first, end] =
      WordAt(ShownChars(line.Text, line.Length(), set, hzInputOff), at.Column);
  if (first == end) {
    Clear();
    return false;
  }
  // WordAt's end is exclusive and a selection's last column inclusive: [3, 7) becomes 3 to 6.
  Select({at.Row, first}, {at.Row, end - 1});
  return true;
}

void Selection::SelectLine(int row) { Select({row, 0}, {row, kLineCapacity}); }

void Selection::SelectAll() { Select({0, 0}, {m_buffer.Count() - 1, kLineCapacity}); }

bool Selection::Clear() {
  if (!m_active) return false;
  m_active = false;
  m_bytes.clear();
  return true;
}

bool Selection::Press(Cell at, bool extend) {
  // Shift extends the selection from where it began; any other click ends it.
  extend = extend && m_active;
  m_anchor = extend ? m_from : at;
  // Must precede the call to Move, which ignores cells while no drag is on.
  m_dragging = true;
  return extend ? Move(at) : Clear();
}

bool Selection::Move(Cell at) {
  if (!m_dragging) return false;
  // Once a drag has selected something, returning to the anchor still selects that one cell.
  if (at == m_anchor && !m_active) return false;  // a click, not yet a drag
  Select(m_anchor, at);
  return true;
}

bool Selection::Release(Cell at) {
  if (!m_dragging) return false;
  Move(at);
  m_dragging = false;
  return m_active;
}

bool Selection::LineLeft() {
  if (!m_active) return false;
  // The anchor moves too, so a drag in progress stays on the same text.
  --m_anchor.Row;
  // Losing the first selected row ends the whole selection; otherwise m_bytes stays valid, as the
  // same lines now stand one row higher.
  if (--m_from.Row < 0 || --m_to.Row < 0) Clear();
  return true;
}

bool Selection::ClearIfChanged() {
  // Whole rows are compared, so a change outside the selected columns also clears the selection.
  if (!m_active || SelectedBytes() == m_bytes) return false;
  Clear();
  return true;
}

std::vector<std::string> Selection::SelectedBytes() const {
  std::vector<std::string> bytes;
  if (!m_active) return bytes;
  for (int row = m_from.Row; row <= m_to.Row && row < m_buffer.Count(); ++row) {
    const ScreenLine& line = m_buffer.At(row);
    bytes.emplace_back(reinterpret_cast<const char*>(line.Text), line.Length());
  }
  return bytes;
}

std::string Selection::Text(const DelimiterSet& set, bool hzInputOff) const {
  if (!m_active) return {};
  std::string text;
  for (int row = m_from.Row; row <= m_to.Row; ++row) {
    const int from = row == m_from.Row ? m_from.Column : 0;
    // The last column is inclusive, hence the + 1 for ShownText's exclusive end; earlier rows run
    // to their end.
    const int to = row == m_to.Row ? m_to.Column + 1 : INT_MAX;
    if (row > m_from.Row) text += '\n';
    const ScreenLine& line = m_buffer.At(row);
    text += ShownText(ShownChars(line.Text, line.Length(), set, hzInputOff), from, to);
  }
  // Empty lines at the end (the rest of a screen selected whole) carry nothing.
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace qilfen
