#include "core/ScreenBuffer.h"

#include <algorithm>
#include <cstring>

namespace qilfen {

namespace {

// Ends the text at column and clears what stood behind it, so that every byte after the
// terminator is zero and a buffer's contents depend only on its text.
void EndTextAt(ScreenLine& line, int column) {
  if (column < 0) column = 0;
  if (column < line.Length()) {
    std::memset(line.Text + column, 0, line.Length() - column);
    line.SyncLength();
  }
}

}  // namespace

void ScreenLine::SyncLength() {
  const void* end = std::memchr(Text, 0, sizeof Text);
  m_length = end ? static_cast<uint8_t>(static_cast<const unsigned char*>(end) - Text)
                 : static_cast<uint8_t>(kLineCapacity);
}

ScreenBuffer::ScreenBuffer() {
  // One slot more than the screen, for the line a line feed inserts before the limit
  // removes one again.
  m_lines.reserve(kScreenRows + 1 + kLeftSlots);
  for (int i = 0; i < kScreenRows; ++i) m_lines.push_back(NewLine());
}

ScreenBuffer::~ScreenBuffer() {
  for (int i = 0; i < Count(); ++i) FreeLine(At(i));
  if (m_spare) FreeLine(*m_spare);
}

void ScreenBuffer::ClampCursor() {
  CursorRow = static_cast<int16_t>(std::clamp<int>(CursorRow, 1, Count()));
  if (CursorColumn < 0) CursorColumn = 0;
}

void ScreenBuffer::MoveCursorToRow(int row) {
  CursorRow = static_cast<int16_t>(std::max(std::min(row, kScreenRows), 1));
}

void ScreenBuffer::MoveCursorToColumn(int column) {
  CursorColumn = static_cast<int16_t>(std::max(std::min(column, kScreenColumns), 0));
}

ScreenLine& ScreenBuffer::CursorLine() {
  ClampCursor();
  return At(CursorRow - 1);
}

std::unique_ptr<ScreenLine> ScreenBuffer::NewLine() {
  std::unique_ptr<ScreenLine> line = m_spare ? std::move(m_spare) : std::make_unique<ScreenLine>();
  // A reused line was emptied by FreeLine when it was dropped.
  line->Clean = false;
  return line;
}

void ScreenBuffer::InsertLine(int index, std::unique_ptr<ScreenLine> line) {
  m_lines.insert(m_lines.begin() + m_first + index, std::move(line));
}

bool ScreenBuffer::ApplyLineLimit() {
  if (Count() <= kScreenRows) return false;
  const bool dropTop = CursorRow >= Count();
  if (dropTop) --CursorRow;
  const int victim = dropTop ? 0 : kScreenRows;
  if (dropTop && m_dropped) m_dropped->TopLineDropped(At(0));
  m_spare = std::move(m_lines[m_first + victim]);
  FreeLine(*m_spare);
  if (victim == 0) {
    if (++m_first == kLeftSlots) {
      m_lines.erase(m_lines.begin(), m_lines.begin() + m_first);
      m_first = 0;
    }
  } else {
    m_lines.erase(m_lines.begin() + m_first + victim);
  }
  if (!dropTop) {
    // The lines below the inserted one moved down without the window scrolling.
    for (int i = CursorRow; i < Count(); ++i) At(i).Clean = false;
  }
  return dropTop;
}

bool ScreenBuffer::PutChar(unsigned char c) {
  ClampCursor();
  ScreenLine& line = At(CursorRow - 1);
  switch (c) {
    case 7:  // BEL
      if (m_beep) m_beep->Beep();
      return false;
    case 13:  // CR
      CursorColumn = 0;
      return false;
    case 10:  // LF: always a fresh line directly below the cursor's
      ++CursorRow;
      InsertLine(CursorRow - 1, NewLine());
      return ApplyLineLimit();
    case 9: {  // TAB: to the next multiple of 8, never writing at column 81 or beyond
      if (CursorColumn >= kLineCapacity) return false;
      const int length = line.Length();
      const int target = std::min((CursorColumn / 8 + 1) * 8, kLineCapacity);
      if (CursorColumn <= length) {
        std::memset(line.Text + CursorColumn, ' ', target - CursorColumn);
        // Everything right of the stop is cut off.
        if (target < length) std::memset(line.Text + target, 0, length - target);
        line.Text[target] = 0;
        line.m_length = static_cast<uint8_t>(target);
      }
      CursorColumn = static_cast<int16_t>(target);
      return false;
    }
    case 8:
    case 127:  // BS, DEL
      if (CursorColumn > 0) {
        --CursorColumn;
        if (CursorColumn < line.Length()) line.Text[CursorColumn] = ' ';
      }
      return false;
    default:
      break;
  }
  if (c < 32) return false;

  const int length = line.Length();
  if (AutoWrap && length >= kLineCapacity) {
    // The full line stays as it is; the character opens the line below.
    ++CursorRow;
    std::unique_ptr<ScreenLine> fresh = NewLine();
    fresh->Text[0] = c;
    fresh->m_length = 1;
    InsertLine(CursorRow - 1, std::move(fresh));
    CursorColumn = 1;
    return ApplyLineLimit();
  }
  if (CursorColumn >= kLineCapacity) return false;  // no cell left: dropped
  if (CursorColumn > length) std::memset(line.Text + length, ' ', CursorColumn - length);
  line.Text[CursorColumn] = c;
  ++CursorColumn;
  // Written at or past the end: the text ends behind it (the byte there is already 0).
  if (CursorColumn >= length) line.m_length = static_cast<uint8_t>(CursorColumn);
  return false;
}

int ScreenBuffer::PutPrintable(const unsigned char* chars, int count) {
  ClampCursor();
  ScreenLine& line = At(CursorRow - 1);
  const int length = line.Length();
  if (AutoWrap && length >= kLineCapacity) return 0;
  const int column = CursorColumn;
  if (column >= kLineCapacity) return count;  // no cell left: each is dropped
  const int written = std::min(count, kLineCapacity - column);
  if (column > length) std::memset(line.Text + length, ' ', column - length);
  std::memcpy(line.Text + column, chars, written);
  CursorColumn = static_cast<int16_t>(column + written);
  if (CursorColumn > length) line.m_length = static_cast<uint8_t>(CursorColumn);
  // The line is full: with auto-wrap the next one opens a new line, without it each is dropped.
  return AutoWrap ? written : count;
}

void ScreenBuffer::MarkAllDirty() {
  for (int i = 0; i < Count(); ++i) At(i).Clean = false;
}

void ScreenBuffer::MarkAllClean() {
  for (int i = 0; i < Count(); ++i) At(i).Clean = true;
}

void ScreenBuffer::FreeSpans(std::unique_ptr<InverseSpan>& head) {
  // Iterative, so that no list length can exhaust the stack.
  std::unique_ptr<InverseSpan> span = std::move(head);
  while (span) span = std::move(span->Next);
}

void ScreenBuffer::TruncateSpans(std::unique_ptr<InverseSpan>& head, int16_t column) {
  std::unique_ptr<InverseSpan>* link = &head;
  while (*link) {
    InverseSpan& span = **link;
    if (span.StartColumn >= column) {
      FreeSpans(*link);
      return;
    }
    if (span.EndColumn > column) span.EndColumn = column;
    link = &span.Next;
  }
}

void ScreenBuffer::FreeLine(ScreenLine& line) {
  FreeSpans(line.Spans);
  std::memset(line.Text, 0, sizeof line.Text);
  line.m_length = 0;
}

void ScreenBuffer::SetInverse(int16_t mode) {
  ScreenLine& line = CursorLine();
  if (mode == 7) {
    auto span = std::make_unique<InverseSpan>();
    span->StartColumn = CursorColumn;
    if (!line.Spans) {
      line.Spans = std::move(span);
      return;
    }
    InverseSpan* last = line.Spans.get();
    while (last->Next) last = last->Next.get();
    if (last->StartColumn < CursorColumn) {
      last->Next = std::move(span);
    } else {
      FreeSpans(line.Spans);
      line.Spans = std::move(span);
    }
    return;
  }
  if (!line.Spans) return;
  InverseSpan* last = line.Spans.get();
  while (last->Next) last = last->Next.get();
  if (last->EndColumn == -1) last->EndColumn = CursorColumn;
}

void ScreenBuffer::CutLine(ScreenLine& line, int16_t column) {
  FreeSpans(line.Spans);
  MarkAllDirty();
  EndTextAt(line, column);
}

void ScreenBuffer::EraseLineFromCursor(bool cutText) {
  ScreenLine& line = CursorLine();
  TruncateSpans(line.Spans, CursorColumn);
  line.Clean = false;
  if (cutText) EndTextAt(line, CursorColumn);
}

void ScreenBuffer::EraseBelow() {
  ScreenLine& line = CursorLine();
  FreeSpans(line.Spans);
  EndTextAt(line, CursorColumn);
  for (int i = CursorRow; i < Count(); ++i) {
    FreeSpans(At(i).Spans);
    EndTextAt(At(i), 0);
  }
  MarkAllDirty();
}

void ScreenBuffer::EraseAll() {
  for (int i = 0; i < Count(); ++i) {
    FreeSpans(At(i).Spans);
    EndTextAt(At(i), 0);
  }
  MarkAllDirty();
}

}  // namespace qilfen
