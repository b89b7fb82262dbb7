/*
 * Keeps a terminal's grid of cells and applies already decoded operations to it. Text enters
 * through PutCell or through two run loops that write the line directly and hand the awkward
 * characters back; cursor movement goes through MoveTo, and scrolling rotates a row map instead of
 * moving cells. Rows are therefore reached through LineStart, which looks up the physical row at
 * each call, so a pointer taken before a scroll no longer names the same screen row. Writing,
 * erasing and shifting code cuts wide characters at its edges first, so that a width 2 cell stays
 * paired with the width 0 cell to its right. The pen, cursor and margins are shared by both
 * buffers.
 */
#include "core/CellScreen.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/CharWidth.h"

namespace qilfen {

namespace {

constexpr int kTabWidth = 8;

int AtLeastOne(int count) { return count < 1 ? 1 : count; }

// Two cells a step, as three 16-byte stores: std::fill takes two stores a cell, and
// erasing is bound by the stores.
void FillCells(Cell* first, Cell* last, const Cell& value) {
  // The raw byte copies below are defined only for a trivially copyable type.
  static_assert(std::is_trivially_copyable_v<Cell>);
  std::size_t count = static_cast<std::size_t>(last - first);
  unsigned char pair[2 * sizeof(Cell)];
  std::memcpy(pair, &value, sizeof(Cell));
  std::memcpy(pair + sizeof(Cell), &value, sizeof(Cell));
  for (; count >= 2; count -= 2, first += 2) std::memcpy(first, pair, sizeof pair);
  // An odd count leaves one cell over: for 5 cells the loop writes two pairs and this writes the
  // fifth.
  if (count != 0) std::memcpy(first, &value, sizeof(Cell));
}

// A cell is three little-endian words: character and first mark; second mark and
// foreground; background, flags, width and two bytes of padding.
constexpr bool kCellWords = std::endian::native == std::endian::little && sizeof(Cell) == 24 &&
                            offsetof(Cell, Marks) == 4 && offsetof(Cell, Foreground) == 12 &&
                            offsetof(Cell, Background) == 16 && offsetof(Cell, Flags) == 20 &&
                            offsetof(Cell, Width) == 21;

}  // namespace

// The sizes are clamped before Reset runs, because it allocates both buffers and the tab stops
// from them.
CellScreen::CellScreen(int columns, int rows)
    : m_columns(std::clamp(columns, kMinColumns, kMaxColumns)),
      m_rows(std::clamp(rows, kMinRows, kMaxRows)) {
  Reset();
}

Cell CellScreen::Blank() const {
  // Erased cells take the background only, as xterm's do.
  Cell blank;
  blank.Background = m_pen.Background;
  return blank;
}

// Fills the buffer at the current m_columns and m_rows, so both must be set before the call. The
// row map returns to the identity, which forgets the rotations of earlier scrolls.
void CellScreen::ClearBuffer(Buffer& buffer, const Cell& blank) {
  buffer.Cells.assign(static_cast<size_t>(m_columns) * m_rows, blank);
  buffer.RowMap.resize(m_rows);
  for (int row = 0; row < m_rows; ++row) buffer.RowMap[row] = row;
  buffer.Wrapped.assign(m_rows, 0);
}

// Sets stops at multiples of 8 but none in column 0: in 80 columns they are 8, 16 and so on up to
// 72. m_tabStops must already have m_columns entries. Starting at a given column lets Resize fill
// the added columns and keep the stops set before.
void CellScreen::DefaultTabStops(int from) {
  for (int column = from; column < m_columns; ++column) {
    m_tabStops[column] = column % kTabWidth == 0 && column != 0;
  }
}

// Returns to the power-on state at the present size. The ambiguous-width choice and the sink are
// settings of the owner and stay; the cleared lines are not sent to the sink.
void CellScreen::Reset() {
  m_pen = {};
  for (Buffer& buffer : m_buffers) ClearBuffer(buffer, Cell{});
  m_active = 0;
  m_cursor = {};
  m_saved = {};
  m_tabStops.assign(m_columns, 0);
  DefaultTabStops(0);
  m_top = 0;
  m_bottom = m_rows - 1;
  m_originMode = false;
  m_autoWrap = true;
  m_cursorVisible = true;
  m_lastChar = 0;
  m_lastWrittenValid = false;
}

// Takes an absolute, 0-based row; callers that count from the top margin add m_top themselves. In
// origin mode with margins 5 and 10, row 2 becomes 5 and row 12 becomes 10. Dropping the
// last-written position makes a later mark look at the cell before the new cursor.
void CellScreen::MoveTo(int row, int column) {
  const int minRow = m_originMode ? m_top : 0;
  const int maxRow = m_originMode ? m_bottom : m_rows - 1;
  m_cursor.Row = std::clamp(row, minRow, maxRow);
  m_cursor.Column = std::clamp(column, 0, m_columns - 1);
  m_cursor.PendingWrap = false;
  m_lastWrittenValid = false;
}

void CellScreen::SplitWideAt(int row, int column) {
  // The line's two edges are boundaries already, and column - 1 would fall outside the line at
  // column 0.
  if (column <= 0 || column >= m_columns) return;
  Cell* line = LineStart(row);
  if (line[column].Width != 0) return;
  // Both halves of the cut character are erased, as xterm does.
  line[column - 1] = line[column] = Blank();
}

// Widens the range rather than leave half a character: with a wide one in columns 4 and 5, erasing
// [5, 8) starts at 4. An empty range returns before the last-written position is dropped.
void CellScreen::Erase(int row, int from, int to) {
  from = std::max(from, 0);
  to = std::min(to, m_columns);
  if (from >= to) return;
  m_lastWrittenValid = false;
  Cell* line = LineStart(row);
  if (line[from].Width == 0 && from > 0) --from;
  if (line[to - 1].Width == 2 && to < m_columns) ++to;
  FillCells(line + from, line + to, Blank());
}

// The flag is set first, while m_cursor.Row still names the line being left; after Index the
// cursor is on the line that continues it. CarriageReturn also clears the pending wrap.
void CellScreen::Wrap() {
  SetWrapped(m_cursor.Row, true);
  CarriageReturn();
  Index();
}

// Writes one character of width 1 or 2 at the cursor and advances it. A wide character takes
// leftPen for its left cell and m_pen for its right; a narrow one takes leftPen alone.
void CellScreen::PutCell(char32_t ch, int width, const CellPen& leftPen) {
  if (m_cursor.PendingWrap) Wrap();
  // A wide character can't start in the last column. In 80 columns with the cursor at 79 it goes
  // to the start of the next line, or without autowrap back to 78, over what is there.
  if (width == 2 && m_cursor.Column == m_columns - 1) {
    if (m_autoWrap) {
      Wrap();
    } else {
      m_cursor.Column = m_columns - 2;
    }
  }
  const int row = m_cursor.Row;
  const int column = m_cursor.Column;
  Cell* const line = LineStart(row);
  // Half of a wide character overwritten: the other half goes too.
  if (line[column].Width == 0) SplitWideAt(row, column);
  // The cell just after the new character may be the right half of one whose left half is about to
  // be overwritten. This has to be looked at before the stores below.
  if (column + width < m_columns && line[column + width].Width == 0) {
    SplitWideAt(row, column + width);
  }
  // The screen's own fields first: the cells' byte-wide fields may alias them, so after
  // a cell store the compiler would read them all again.
  const CellPen rightPen = m_pen;
  m_lastChar = ch;
  m_lastWrittenRow = row;
  m_lastWrittenColumn = column;
  m_lastWrittenValid = true;
  // The cursor never goes past the last column: in 80 columns, a narrow character at 79 or a wide
  // one at 78 leaves it at 79 with the wrap pending. Without autowrap the next character
  // overwrites there.
  if (column + width >= m_columns) {
    m_cursor.Column = m_columns - 1;
    m_cursor.PendingWrap = m_autoWrap;
  } else {
    // Set directly, not by MoveTo, which would clear the last-written position recorded above and
    // send a following mark by the cursor instead.
    m_cursor.Column = column + width;
  }
  // Field by field: a whole Cell built aside and copied stalls on store forwarding.
  Cell* cell = line + column;
  cell->Char = ch;
  cell->Marks = {};
  cell->Foreground = leftPen.Foreground;
  cell->Background = leftPen.Background;
  cell->Flags = leftPen.Flags;
  cell->Width = static_cast<uint8_t>(width);
  if (width == 2) {
    cell[1].Char = 0;
    cell[1].Marks = {};
    cell[1].Foreground = rightPen.Foreground;
    cell[1].Background = rightPen.Background;
    cell[1].Flags = rightPen.Flags;
    cell[1].Width = 0;
  }
}

// Finds the base character and puts the mark in its first free slot. The cursor does not move, and
// the last-written position stays valid, so a second mark joins the same cell.
void CellScreen::AttachMark(char32_t mark) {
  // The character just written, else the cell before the cursor.
  const int row = m_lastWrittenValid ? m_lastWrittenRow : m_cursor.Row;
  int column = m_lastWrittenValid ? m_lastWrittenColumn : m_cursor.Column - 1;
  if (column < 0) return;  // nothing before it on the line
  Cell* line = LineStart(row);
  // Marks live in the left half, so from a right half step back one.
  if (line[column].Width == 0 && column > 0) --column;
  for (char32_t& slot : line[column].Marks) {
    if (slot == 0) {
      slot = mark;
      return;
    }
  }
}

void CellScreen::Print(char32_t ch) {
  // Below 0xA1 the width is taken as 1 without a look-up, which keeps plain text cheap.
  const int width = ch < 0xA1 ? 1 : CharWidth(ch, m_ambiguousWide);
  if (width == 0) {
    AttachMark(ch);
    return;
  }
  PutCell(ch, width, m_pen);
}

// Alternates between runs written straight into the line and single characters given to
// Print(char32_t), which handles pending wraps, marks and the last column. Each turn of the outer
// loop consumes at least one character.
void CellScreen::Print(std::u32string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (m_cursor.PendingWrap) {
      Print(text[i++]);
      continue;
    }
    // Characters that fit before the last column go straight into the line; a mark, the
    // last column and a wrap are left to the single character's path.
    const int row = m_cursor.Row;
    const int first = m_cursor.Column;
    Cell* const line = LineStart(row);
    const CellPen pen = m_pen;
    int column = first;
    size_t k = i;
    for (; k < text.size(); ++k) {
      const char32_t ch = text[k];
      // CJK Unified Ideographs are all wide: boards' text needs no table look-up.
      const int width = ch < 0xA1                      ? 1
                        : ch >= 0x4E00 && ch <= 0x9FFF ? 2
                                                       : CharWidth(ch, m_ambiguousWide);
      // Stops short of the last column, so a run never leaves a wrap pending: in 80 columns a
      // narrow character at 78 is taken, one at 79 is not. It also keeps line[column] valid after
      // the loop.
      if (width == 0 || column + width >= m_columns) break;
      // Only the run's first cell can cut a character to its left; later cells have the run's own
      // output there.
      if (k == i && line[first].Width == 0) SplitWideAt(row, first);
      Cell* cell = line + column;
      cell->Char = ch;
      cell->Marks = {};
      cell->Foreground = pen.Foreground;
      cell->Background = pen.Background;
      cell->Flags = pen.Flags;
      cell->Width = static_cast<uint8_t>(width);
      if (width == 2) {
        cell[1].Char = 0;
        cell[1].Marks = {};
        cell[1].Foreground = pen.Foreground;
        cell[1].Background = pen.Background;
        cell[1].Flags = pen.Flags;
        cell[1].Width = 0;
      }
      column += width;
    }
    // Not even the first character fitted the run, so the general path takes it; without this the
    // loop would not advance.
    if (k == i) {
      Print(text[i++]);
      continue;
    }
    // A right half left after the run lost its character.
    if (line[column].Width == 0) line[column] = Blank();
    m_lastChar = text[k - 1];
    m_lastWrittenRow = row;
    // A width 0 cell before the cursor means the run ended in a wide character, which began two
    // columns back.
    m_lastWrittenColumn = column - (line[column - 1].Width == 0 ? 2 : 1);
    m_lastWrittenValid = true;
    m_cursor.Column = column;
    i = k;
  }
}

// Returns p unchanged when the first character can't be taken here, or when a wrap is pending. The
// caller must then feed that character by another path, as calling again with the same input makes
// no progress.
const unsigned char* CellScreen::PrintUtf8(const unsigned char* p, const unsigned char* end) {
  if (m_cursor.PendingWrap || p == end) return p;
  const int row = m_cursor.Row;
  const int first = m_cursor.Column;
  Cell* const line = LineStart(row);
  const CellPen pen = m_pen;
  // The words after the character: the second mark and the foreground; the background,
  // flags and width (the padding zero).
  const uint64_t penWord = static_cast<uint64_t>(static_cast<uint32_t>(pen.Foreground)) << 32;
  // The casts through uint32_t matter: the default colour is -1, and widened with its sign it
  // would fill the flags and width with ones. Flags lie four bytes into this word, at bit 32, and
  // the width follows at bit 40. As it stands, with width 0, the word serves a right half.
  const uint64_t rightWord =
      static_cast<uint32_t>(pen.Background) | static_cast<uint64_t>(pen.Flags) << 32;
  const uint64_t narrowWord = rightWord | uint64_t{1} << 40;
  const uint64_t wideWord = rightWord | uint64_t{2} << 40;
  const bool ambiguousWide = m_ambiguousWide;
  const int columns = m_columns;
  int column = first;
  int lastColumn = first;
  char32_t last = 0;
  while (p < end) {
    const unsigned char b = *p;
    char32_t ch;
    int length;
    if (b < 0x80) {
      // Controls and DEL are not text, so they end the run.
      if (b < 0x20 || b == 0x7F) break;
      ch = b;
      length = 1;
    } else if (b >= 0xE1 && b <= 0xEF && b != 0xED && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
               (p[2] & 0xC0) == 0x80) {
      // E4 B8 AD gives 0x4000 | 0xE00 | 0x2D = U+4E2D. The lead bytes E0 and ED are excluded
      // because they need a narrower check of the second byte, against overlong forms and
      // surrogates.
      ch = static_cast<char32_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
      length = 3;
    } else if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80 &&
               (b != 0xC2 || p[1] >= 0xA0)) {
      // C3 A9 gives 0xC0 | 0x29 = U+00E9. After C2 the second byte must be A0 or more, since C2 80
      // to C2 9F encode the C1 controls.
      ch = static_cast<char32_t>((b & 0x1F) << 6 | (p[1] & 0x3F));
      length = 2;
    } else {
      break;  // C1, a bad or cut sequence, the rarer forms: the general path's
    }
    const int width = ch < 0xA1                      ? 1
                      : ch >= 0x4E00 && ch <= 0x9FFF ? 2
                                                     : CharWidth(ch, ambiguousWide);
    // Leaves before p moves, so the returned pointer is at the start of the character that was
    // refused.
    if (width == 0 || column + width >= columns) break;
    if (column == first && line[first].Width == 0) SplitWideAt(row, first);
    Cell* cell = line + column;
    if constexpr (kCellWords) {
      // Three words a cell: a cell put together field by field costs twice the stores, and
      // one built aside and copied stalls on store forwarding.
      auto* words = reinterpret_cast<unsigned char*>(cell);
      // The character fills the low four bytes; the zero high half clears the first mark.
      const uint64_t first = ch;
      if (width == 1) {
        std::memcpy(words, &first, 8);
        std::memcpy(words + 8, &penWord, 8);
        std::memcpy(words + 16, &narrowWord, 8);
      } else {
        // The right half starts with character 0 and no first mark, so its first word is all zero.
        const uint64_t zero = 0;
        std::memcpy(words, &first, 8);
        std::memcpy(words + 8, &penWord, 8);
        std::memcpy(words + 16, &wideWord, 8);
        std::memcpy(words + 24, &zero, 8);
        std::memcpy(words + 32, &penWord, 8);
        std::memcpy(words + 40, &rightWord, 8);
      }
    } else {
      cell->Char = ch;
      cell->Marks = {};
      cell->Foreground = pen.Foreground;
      cell->Background = pen.Background;
      cell->Flags = pen.Flags;
      cell->Width = static_cast<uint8_t>(width);
      if (width == 2) {
        cell[1].Char = 0;
        cell[1].Marks = {};
        cell[1].Foreground = pen.Foreground;
        cell[1].Background = pen.Background;
        cell[1].Flags = pen.Flags;
        cell[1].Width = 0;
      }
    }
    lastColumn = column;
    column += width;
    last = ch;
    p += length;
  }
  // Nothing was written, so the cursor, the character for REP and the last-written position keep
  // their values.
  if (column == first) return p;
  // The run may have covered the left half of a wide character and left its right half here.
  if (line[column].Width == 0) line[column] = Blank();
  m_lastChar = last;
  m_lastWrittenRow = row;
  m_lastWrittenColumn = lastColumn;
  m_lastWrittenValid = true;
  m_cursor.Column = column;
  return p;
}

// Only a wide character has a left half to colour apart; a narrow one takes the current pen.
void CellScreen::PrintSplit(char32_t ch, const CellPen& leftPen) {
  const int width = CharWidth(ch, m_ambiguousWide);
  if (width == 0) {
    AttachMark(ch);
    return;
  }
  PutCell(ch, width, width == 2 ? leftPen : m_pen);
}

// Stops at column 0 and does not go up a line. With a wrap pending in the last column it clears
// that and still moves one left.
void CellScreen::Backspace() { MoveTo(m_cursor.Row, m_cursor.Column - 1); }

// The search starts one column to the right, so a stop under the cursor doesn't hold it: from
// column 3 it goes to 8, and from 8 to 16. With no stop ahead it ends in the last column.
void CellScreen::Tab() {
  int column = m_cursor.Column + 1;
  while (column < m_columns - 1 && !m_tabStops[column]) ++column;
  // From the last column it goes nowhere, and a pending wrap stays, as in xterm.
  const bool pending = m_cursor.PendingWrap;
  MoveTo(m_cursor.Row, column);
  m_cursor.PendingWrap = pending && m_cursor.Column == m_columns - 1;
}

void CellScreen::LineFeed() { Index(); }

void CellScreen::CarriageReturn() { MoveTo(m_cursor.Row, 0); }

// Scrolls only when the cursor is exactly on the bottom margin; the column is kept in either case.
void CellScreen::Index() {
  if (m_cursor.Row == m_bottom) {
    ScrollRegionUp(m_top, m_bottom, 1, true);
    // The scroll leaves the cursor alone, so the pending wrap that MoveTo clears in the other
    // branch is cleared here.
    m_cursor.PendingWrap = false;
  } else {
    // Below the region the cursor still moves down to the last row.
    MoveTo(std::min(m_cursor.Row + 1, m_rows - 1), m_cursor.Column);
  }
}

void CellScreen::NextLine() {
  CarriageReturn();
  Index();
}

// The counterpart of Index: on the top margin the region moves down and its bottom line is lost,
// not sent to the sink. Elsewhere, above the region too, the cursor goes up until row 0.
void CellScreen::ReverseIndex() {
  if (m_cursor.Row == m_top) {
    ScrollRegionDown(m_top, m_bottom, 1);
    m_cursor.PendingWrap = false;
  } else {
    MoveTo(std::max(m_cursor.Row - 1, 0), m_cursor.Column);
  }
}

// Fills the slot of the active buffer, so a cursor saved on one screen is not restored on the
// other.
void CellScreen::SaveCursor() {
  m_saved[m_active] = {.Row = m_cursor.Row,
                       .Column = m_cursor.Column,
                       .PendingWrap = m_cursor.PendingWrap,
                       .OriginMode = m_originMode,
                       .Pen = m_pen};
}

// Without an earlier save the slot holds its defaults: the home position and the default pen.
void CellScreen::RestoreCursor() {
  const SavedCursor& saved = m_saved[m_active];
  m_pen = saved.Pen;
  // The saved row is absolute; in origin mode it still stops at the bottom margin (xterm).
  m_originMode = false;
  // With origin mode off, MoveTo clamps to the whole screen, so a row saved above the top margin
  // is kept. The saved mode is put back only afterwards.
  MoveTo(saved.OriginMode ? std::min(saved.Row, m_bottom) : saved.Row, saved.Column);
  m_originMode = saved.OriginMode;
  // A pending wrap has meaning only in the last column and with autowrap on; either may have
  // changed since the save.
  m_cursor.PendingWrap = saved.PendingWrap && m_autoWrap && m_cursor.Column == m_columns - 1;
}

void CellScreen::SetTabStop() { m_tabStops[m_cursor.Column] = 1; }

void CellScreen::ClearTabStop(int mode) {
  if (mode == 0) {
    m_tabStops[m_cursor.Column] = 0;
  } else if (mode == 3) {
    std::fill(m_tabStops.begin(), m_tabStops.end(), 0);
  }
}

// The top margin stops only a cursor that starts at or below it: with m_top at 5, going up 10 from
// row 7 ends at 5, but from row 3 at 0. Capping the count at m_rows keeps the arithmetic from
// overflowing.
void CellScreen::CursorUp(int count) {
  const int limit = m_cursor.Row >= m_top ? m_top : 0;
  MoveTo(std::max(m_cursor.Row - std::min(AtLeastOne(count), m_rows), limit), m_cursor.Column);
}

void CellScreen::CursorDown(int count) {
  // Likewise downward: with m_bottom at 15 of 24 rows, going down 10 from row 12 ends at 15, but
  // from row 17 at 23.
  const int limit = m_cursor.Row <= m_bottom ? m_bottom : m_rows - 1;
  MoveTo(std::min(m_cursor.Row + std::min(AtLeastOne(count), m_rows), limit), m_cursor.Column);
}

void CellScreen::CursorForward(int count) {
  MoveTo(m_cursor.Row, m_cursor.Column + std::min(AtLeastOne(count), m_columns));
}

void CellScreen::CursorBackward(int count) {
  MoveTo(m_cursor.Row, m_cursor.Column - std::min(AtLeastOne(count), m_columns));
}

void CellScreen::CursorNextLine(int count) {
  CursorDown(count);
  CarriageReturn();
}

void CellScreen::CursorPrecedingLine(int count) {
  CursorUp(count);
  CarriageReturn();
}

void CellScreen::CursorColumn(int column) {
  MoveTo(m_cursor.Row, std::min(AtLeastOne(column), m_columns) - 1);
}

// In origin mode rows count from the top margin: with m_top at 5, row 3 is 5 + 3 - 1 = 7. MoveTo
// then holds the result within the margins.
void CellScreen::CursorLine(int row) {
  MoveTo((m_originMode ? m_top : 0) + std::min(AtLeastOne(row), m_rows) - 1, m_cursor.Column);
}

void CellScreen::CursorPosition(int row, int column) {
  MoveTo((m_originMode ? m_top : 0) + std::min(AtLeastOne(row), m_rows) - 1,
         std::min(AtLeastOne(column), m_columns) - 1);
}

void CellScreen::EraseInLine(int mode) {
  const int row = m_cursor.Row;
  const int column = m_cursor.Column;
  if (mode == 0) {
    Erase(row, column, m_columns);
    // With its end erased, the line no longer runs on into the next. Mode 1 keeps the flag,
    // because the end of the line is not its target.
    SetWrapped(row, false);
  } else if (mode == 1) {
    Erase(row, 0, column + 1);
  } else if (mode == 2) {
    Erase(row, 0, m_columns);
    SetWrapped(row, false);
  } else {
    // An unknown mode changes nothing, the pending wrap included.
    return;
  }
  m_cursor.PendingWrap = false;
}

// The cursor stays where it is, and the erased lines are not sent to the sink. The cursor's own
// line goes through EraseInLine, which also clears the pending wrap.
void CellScreen::EraseInDisplay(int mode) {
  if (mode == 0) {
    EraseInLine(0);
    for (int row = m_cursor.Row + 1; row < m_rows; ++row) {
      Erase(row, 0, m_columns);
      SetWrapped(row, false);
    }
  } else if (mode == 1) {
    for (int row = 0; row < m_cursor.Row; ++row) {
      Erase(row, 0, m_columns);
      SetWrapped(row, false);
    }
    EraseInLine(1);
  } else if (mode == 2) {
    for (int row = 0; row < m_rows; ++row) {
      Erase(row, 0, m_columns);
      SetWrapped(row, false);
    }
    m_cursor.PendingWrap = false;
  }
}

// Moves rows top to bottom, both inclusive, up by count; a count above the height clears them all.
// The cursor is not touched.
void CellScreen::ScrollRegionUp(int top, int bottom, int count, bool toHistory) {
  const int height = bottom - top + 1;
  count = std::min(count, height);
  m_lastWrittenValid = false;
  Buffer& buffer = Active();
  // Lines are history only if they leave the screen's real top on the main buffer. They go out
  // before the rotation, because their storage is reused for the new blank rows.
  if (toHistory && top == 0 && m_active == 0 && m_sink != nullptr) {
    for (int row = 0; row < count; ++row) m_sink->LineLeft(Line(row), LineWrapped(row));
  }
  // With rows 0 to 4 and a count of 2, the map 0 1 2 3 4 becomes 2 3 4 0 1, and screen rows 3 and
  // 4 are then blanked. The wrap flags are kept by physical row, so they travel with their text.
  std::rotate(buffer.RowMap.begin() + top, buffer.RowMap.begin() + top + count,
              buffer.RowMap.begin() + bottom + 1);
  const Cell blank = Blank();
  for (int row = bottom - count + 1; row <= bottom; ++row) {
    FillCells(LineStart(row), LineStart(row) + m_columns, blank);
    SetWrapped(row, false);
  }
}

void CellScreen::ScrollRegionDown(int top, int bottom, int count) {
  const int height = bottom - top + 1;
  count = std::min(count, height);
  m_lastWrittenValid = false;
  Buffer& buffer = Active();
  // With rows 0 to 4 and a count of 2, the map 0 1 2 3 4 becomes 3 4 0 1 2, and screen rows 0 and
  // 1 are then blanked.
  std::rotate(buffer.RowMap.begin() + top, buffer.RowMap.begin() + bottom + 1 - count,
              buffer.RowMap.begin() + bottom + 1);
  const Cell blank = Blank();
  for (int row = top; row < top + count; ++row) {
    FillCells(LineStart(row), LineStart(row) + m_columns, blank);
    SetWrapped(row, false);
  }
  if (top + count <= bottom) SetWrapped(bottom, false);  // its continuation left the region
}

// The column goes to the margin even outside the region, as in xterm.
void CellScreen::InsertLines(int count) {
  MoveTo(m_cursor.Row, 0);
  if (m_cursor.Row < m_top || m_cursor.Row > m_bottom) return;
  // The cursor's row serves as the region's top, so the lines above it stay in place.
  ScrollRegionDown(m_cursor.Row, m_bottom, AtLeastOne(count));
}

void CellScreen::DeleteLines(int count) {
  MoveTo(m_cursor.Row, 0);
  if (m_cursor.Row < m_top || m_cursor.Row > m_bottom) return;
  // Deleted lines are discarded, even from row 0, hence no history.
  ScrollRegionUp(m_cursor.Row, m_bottom, AtLeastOne(count), false);
}

void CellScreen::ScrollUp(int count) { ScrollRegionUp(m_top, m_bottom, AtLeastOne(count), true); }

void CellScreen::ScrollDown(int count) { ScrollRegionDown(m_top, m_bottom, AtLeastOne(count)); }

// In 80 columns, at column 10 with a count of 3, cells 10 to 76 move to 13 to 79 and the old 77 to
// 79 are lost. Both cuts are made before the move, while the columns still mean the old positions.
void CellScreen::InsertCharacters(int count) {
  const int row = m_cursor.Row;
  const int column = m_cursor.Column;
  count = std::min(AtLeastOne(count), m_columns - column);
  m_lastWrittenValid = false;
  SplitWideAt(row, column);
  SplitWideAt(row, m_columns - count);  // a character pushed half off the edge goes
  Cell* line = LineStart(row);
  // The ranges overlap with the target to the right, so the copy has to run from the end.
  std::move_backward(line + column, line + m_columns - count, line + m_columns);
  FillCells(line + column, line + column + count, Blank());
  m_cursor.PendingWrap = false;
}

// In 80 columns, at column 10 with a count of 3, cells 13 to 79 move to 10 to 76 and 77 to 79
// become blank. The cuts at 10 and 13 keep a half character from being deleted or moved alone.
void CellScreen::DeleteCharacters(int count) {
  const int row = m_cursor.Row;
  const int column = m_cursor.Column;
  count = std::min(AtLeastOne(count), m_columns - column);
  m_lastWrittenValid = false;
  SplitWideAt(row, column);
  SplitWideAt(row, column + count);
  Cell* line = LineStart(row);
  std::move(line + column + count, line + m_columns, line + column);
  FillCells(line + m_columns - count, line + m_columns, Blank());
  m_cursor.PendingWrap = false;
}

void CellScreen::EraseCharacters(int count) {
  const int column = m_cursor.Column;
  Erase(m_cursor.Row, column, column + std::min(AtLeastOne(count), m_columns - column));
  m_cursor.PendingWrap = false;
}

// Repeats with the current pen and without the marks. The character outlives cursor moves and
// erasing; it is 0 only until something is printed after a reset. One screenful is the limit,
// which bounds the work for a huge count.
void CellScreen::RepeatCharacter(int count) {
  if (m_lastChar == 0) return;
  const int times = std::min(AtLeastOne(count), m_columns * m_rows);
  for (int i = 0; i < times; ++i)
    PutCell(m_lastChar, CharWidth(m_lastChar, m_ambiguousWide), m_pen);
}

void CellScreen::SetScrollRegion(int top, int bottom) {
  const int first = AtLeastOne(top);
  const int last = bottom < 1 ? m_rows : std::min(bottom, m_rows);
  // A refused region leaves the margins and the cursor as they were.
  if (first >= last) return;  // a region has two lines at least
  m_top = first - 1;
  m_bottom = last - 1;
  // Comes after the margins are set, because in origin mode home is the new top margin.
  CursorPosition(1, 1);
}

void CellScreen::SelectGraphicRendition(std::span<const int> parameters) {
  if (parameters.empty()) {
    m_pen = {};
    return;
  }
  // An omitted parameter, given as a negative value, reads as 0 and so resets the pen.
  auto at = [&](size_t i) { return parameters[i] < 0 ? 0 : parameters[i]; };
  for (size_t i = 0; i < parameters.size(); ++i) {
    const int p = at(i);
    // The colours and the reset first: boards send little else, and a switch's jump
    // mispredicts on their mix.
    if (p >= 30 && p <= 37) {
      m_pen.Foreground = p - 30;
      continue;
    }
    if (p >= 40 && p <= 47) {
      m_pen.Background = p - 40;
      continue;
    }
    if (p == 0) {
      m_pen = {};
      continue;
    }
    switch (p) {
      case 0:
        m_pen = {};
        break;
      case 1:
        m_pen.Flags |= CellBold;
        break;
      case 2:
        m_pen.Flags |= CellFaint;
        break;
      case 4:
        m_pen.Flags |= CellUnderline;
        break;
      case 5:
        m_pen.Flags |= CellBlink;
        break;
      case 7:
        m_pen.Flags |= CellInverse;
        break;
      case 8:
        m_pen.Flags |= CellInvisible;
        break;
      case 22:
        // One code ends both, as bold and faint may be set together.
        m_pen.Flags &= ~(CellBold | CellFaint);
        break;
      case 24:
        m_pen.Flags &= ~CellUnderline;
        break;
      case 25:
        m_pen.Flags &= ~CellBlink;
        break;
      case 27:
        m_pen.Flags &= ~CellInverse;
        break;
      case 28:
        m_pen.Flags &= ~CellInvisible;
        break;
      case 39:
        m_pen.Foreground = kDefaultColor;
        break;
      case 49:
        m_pen.Background = kDefaultColor;
        break;
      case 38:
      case 48: {
        CellColor& target = p == 38 ? m_pen.Foreground : m_pen.Background;
        // Takes 38;5;n as one unit: in 38;5;196;1 the foreground becomes 196, i ends on the third
        // parameter, and the loop goes on with 1, bold. A number above 255 is skipped over without
        // changing the colour.
        if (i + 2 < parameters.size() && at(i + 1) == 5) {
          if (at(i + 2) <= 255) target = at(i + 2);
          i += 2;
        } else if (i + 4 < parameters.size() && at(i + 1) == 2) {
          if (at(i + 2) <= 255 && at(i + 3) <= 255 && at(i + 4) <= 255) {
            // 255, 128, 0 gives 0x1000000 + 0xFF8000 = 0x1FF8000, above the palette's range.
            target = DirectColor(at(i + 2), at(i + 3), at(i + 4));
          }
          i += 4;
        } else {
          return;  // a colour cut short: the rest is its parts, not renditions
        }
        break;
      }
      default:
        // The bright colours are palette entries 8 to 15: 90 gives 8 and 97 gives 15. Other codes
        // are passed over and the rest of the list still counts.
        if (p >= 90 && p <= 97) {
          m_pen.Foreground = p - 90 + 8;
        } else if (p >= 100 && p <= 107) {
          m_pen.Background = p - 100 + 8;
        }
        break;
    }
  }
}

void CellScreen::SwitchBuffer(int index) {
  m_active = index;
  // The recorded position refers to a cell of the buffer being left.
  m_lastWrittenValid = false;
}

void CellScreen::SetPrivateMode(int mode, bool on) {
  switch (mode) {
    case 6:
      m_originMode = on;
      // The mode is already changed, so this homes to the top margin when it is turned on and to
      // row 0 when turned off.
      CursorPosition(1, 1);
      break;
    case 7:
      m_autoWrap = on;
      if (!on) m_cursor.PendingWrap = false;
      break;
    case 25:
      m_cursorVisible = on;
      break;
    case 47:
      SwitchBuffer(on ? 1 : 0);
      break;
    case 1047:
      // Cleared on the way out, and only if it was showing, so leaving twice does no harm to the
      // main screen.
      if (!on && m_active == 1) ClearBuffer(m_buffers[1], Blank());
      SwitchBuffer(on ? 1 : 0);
      break;
    case 1048:
      if (on) {
        SaveCursor();
      } else {
        RestoreCursor();
      }
      break;
    case 1049:
      if (on) {
        // The order matters: saving before the switch and restoring after switching back use the
        // same slot when the main screen was active.
        SaveCursor();
        SwitchBuffer(1);
        ClearBuffer(m_buffers[1], Blank());
      } else {
        SwitchBuffer(0);
        RestoreCursor();
      }
      break;
    default:
      break;
  }
}

// Rebuilds both buffers at the new size without reflowing text. m_columns and m_rows keep the old
// values until both copies are done, because LineStart and Line depend on them.
void CellScreen::Resize(int columns, int rows) {
  columns = std::clamp(columns, kMinColumns, kMaxColumns);
  rows = std::clamp(rows, kMinRows, kMaxRows);
  if (columns == m_columns && rows == m_rows) return;
  // Lines above a cursor that the new height would cut off leave through the top.
  const int shift = std::max(0, m_cursor.Row - (rows - 1));
  const int oldActive = m_active;
  for (int index = 0; index < 2; ++index) {
    // Switched for the moment so that Line, LineStart and LineWrapped read the buffer being
    // copied.
    m_active = index;
    if (index == 0 && m_sink != nullptr) {
      for (int row = 0; row < shift; ++row) m_sink->LineLeft(Line(row), LineWrapped(row));
    }
    Buffer resized;
    resized.Cells.assign(static_cast<size_t>(columns) * rows, Cell{});
    resized.RowMap.resize(rows);
    resized.Wrapped.assign(rows, 0);
    for (int row = 0; row < rows; ++row) {
      resized.RowMap[row] = row;
      const int from = row + shift;
      // A taller screen has no old row to copy here; the row stays blank in the default colours.
      if (from >= m_rows) continue;
      const Cell* source = LineStart(from);
      Cell* target = resized.Cells.data() + static_cast<size_t>(row) * columns;
      const int kept = std::min(columns, m_columns);
      std::copy(source, source + kept, target);
      // The new right edge cut a wide character; its left half becomes a space in the same
      // colours, so no width 2 cell lacks its partner.
      if (target[kept - 1].Width == 2) {
        target[kept - 1].Char = U' ';
        target[kept - 1].Marks = {};
        target[kept - 1].Width = 1;
      }
      // Narrowing cuts the line's end, so its text no longer runs on into the next row.
      resized.Wrapped[row] = columns >= m_columns && LineWrapped(from);
    }
    m_buffers[index] = std::move(resized);
  }
  m_active = oldActive;
  const int oldColumns = m_columns;
  m_columns = columns;
  m_rows = rows;
  m_tabStops.resize(columns, 0);
  // Needs m_columns already updated, as the loop there runs up to it. Earlier columns keep their
  // stops, custom ones included.
  if (columns > oldColumns) DefaultTabStops(oldColumns);
  // The old margins may not fit the new height, so the region becomes the whole screen.
  m_top = 0;
  m_bottom = rows - 1;
  const bool origin = m_originMode;
  m_originMode = false;
  MoveTo(m_cursor.Row - shift, m_cursor.Column);
  m_originMode = origin;
  for (SavedCursor& saved : m_saved) {
    // The saved rows move with the text and are held within the new bounds.
    saved.Row = std::clamp(saved.Row - shift, 0, rows - 1);
    saved.Column = std::min(saved.Column, columns - 1);
  }
}

}  // namespace qilfen
