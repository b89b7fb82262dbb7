// The terminal's model of its screen: exactly 60 lines of up to 81 received bytes,
// the cursor, each line's inverse-video spans and a per-line Clean mark for the view.
//
// Lines keep the bytes exactly as received (HZ passages in their 7-bit form); the view
// decodes a copy when it draws. A line feed or wrap inserts a line and then the 61st
// line is dropped again (the top one when the cursor is on the last line), so the
// buffer holds 60 lines between operations. Nothing here ever writes outside a line's
// 82-byte Text buffer, whatever the cursor or the input.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qilfen {

constexpr int kScreenRows = 60;
constexpr int kLineCapacity = 81;  // characters, without the terminator
constexpr int kScreenColumns = 80;

struct InverseSpan {
  int16_t StartColumn = 0;
  int16_t EndColumn = -1;  // -1 while open
  std::unique_ptr<InverseSpan> Next;
};

struct ScreenLine {
  // NUL-terminated; the buffer keeps every byte after the terminator 0.
  unsigned char Text[kLineCapacity + 1] = {0};
  bool Clean = false;
  std::unique_ptr<InverseSpan> Spans;

  // The length of Text, kept by the buffer wherever it changes the text.
  int Length() const { return m_length; }
  // For code that writes Text itself (tests): counts the length again.
  void SyncLength();

 private:
  friend class ScreenBuffer;
  uint8_t m_length = 0;
};

// Receives the one platform call the buffer makes (BEL).
class BeepSink {
 public:
  virtual ~BeepSink() = default;
  virtual void Beep() = 0;
};

// Hears of each line that leaves the top of the screen, just before it is freed.
class DroppedLineSink {
 public:
  virtual ~DroppedLineSink() = default;
  virtual void TopLineDropped(const ScreenLine& line) = 0;
};

class ScreenBuffer {
 public:
  ScreenBuffer();
  ~ScreenBuffer();
  ScreenBuffer(const ScreenBuffer&) = delete;
  ScreenBuffer& operator=(const ScreenBuffer&) = delete;

  int16_t CursorColumn = 0;
  int16_t CursorRow = 1;  // 1-based
  // Set by ESC [ 7 h, cleared by ESC [ 7 l.
  bool AutoWrap = false;

  int Count() const { return static_cast<int>(m_lines.size()) - m_first; }
  ScreenLine& At(int index) { return *m_lines[m_first + index]; }
  const ScreenLine& At(int index) const { return *m_lines[m_first + index]; }

  void SetBeepSink(BeepSink* sink) { m_beep = sink; }
  void SetDroppedLineSink(DroppedLineSink* sink) { m_dropped = sink; }

  // Applies one received character at the cursor; true when the top line was dropped.
  bool PutChar(unsigned char c);
  // PutChar of each of a run of printable characters (32 to 126, 128 to 255) as far as
  // they stay on the cursor's line; the number handled, 0 when the first must wrap.
  int PutPrintable(const unsigned char* chars, int count);
  void MarkAllDirty();
  void MarkAllClean();
  static void FreeSpans(std::unique_ptr<InverseSpan>& head);
  static void TruncateSpans(std::unique_ptr<InverseSpan>& head, int16_t column);
  static void FreeLine(ScreenLine& line);
  void SetInverse(int16_t mode);
  void CutLine(ScreenLine& line, int16_t column);
  void EraseLineFromCursor(bool cutText);
  void EraseBelow();
  void EraseAll();

  // The cursor's line after the lower bounds are applied (row at least 1, column at least 0).
  ScreenLine& CursorLine();
  // Every cursor move of the commands goes through these: the upper bound (row 60, column
  // 80) first, then the lower one (row 1, column 0); in int, so nothing wraps around.
  void MoveCursorToRow(int row);
  void MoveCursorToColumn(int column);

 private:
  void ClampCursor();
  void InsertLine(int index, std::unique_ptr<ScreenLine> line);
  std::unique_ptr<ScreenLine> NewLine();
  bool ApplyLineLimit();

  // The screen's lines are m_lines[m_first...]: the top line leaves by moving m_first, so a
  // scroll does not move the 60 pointers below it; the empty slots go now and then.
  static constexpr int kLeftSlots = 256;
  std::vector<std::unique_ptr<ScreenLine>> m_lines;
  int m_first = 0;
  std::unique_ptr<ScreenLine> m_spare;  // a dropped line reused by the next line feed
  BeepSink* m_beep = nullptr;
  DroppedLineSink* m_dropped = nullptr;
};

}  // namespace qilfen
