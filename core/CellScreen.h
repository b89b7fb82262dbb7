// The ANSI profile's screen: rows x columns of cells, each a character (with a few combining
// marks) of width 1 or 2 and its colours and flags, a cursor with xterm's pending wrap, a
// scroll region, tab stops and a main and an alternate screen. Operations are named after
// the controls and sequences that call them (the parser decodes, this model acts); every
// cursor move goes through one clamp. Lines that leave the top of the main screen go to a
// ScrollbackSink with their attributes. Where terminals differ, this follows xterm.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qilfen {

// -1 the default colour, 0..255 the palette, kDirectColorBase + 0xRRGGBB a direct colour.
using CellColor = int32_t;
constexpr CellColor kDefaultColor = -1;
constexpr CellColor kDirectColorBase = 1 << 24;
constexpr CellColor DirectColor(int red, int green, int blue) {
  return kDirectColorBase + (red << 16) + (green << 8) + blue;
}

enum CellFlag : uint8_t {
  CellBold = 1,
  CellFaint = 2,
  CellUnderline = 4,
  CellBlink = 8,
  CellInvisible = 16,
  CellInverse = 32,
};

struct CellPen {
  CellColor Foreground = kDefaultColor;
  CellColor Background = kDefaultColor;
  uint8_t Flags = 0;

  bool operator==(const CellPen&) const = default;
};

constexpr int kMaxCombiningMarks = 2;

struct Cell {
  char32_t Char = U' ';                              // 0 in the right half of a wide character
  std::array<char32_t, kMaxCombiningMarks> Marks{};  // 0 where unused; more are dropped
  CellColor Foreground = kDefaultColor;
  CellColor Background = kDefaultColor;
  uint8_t Flags = 0;
  uint8_t Width = 1;  // 1; 2 for the left half of a wide character, 0 for its right half

  CellPen Pen() const { return {Foreground, Background, Flags}; }
  bool operator==(const Cell&) const = default;
};

class ScrollbackSink {
 public:
  virtual ~ScrollbackSink() = default;
  // A line left the top of the main screen; wrapped: its text goes on in the next line.
  virtual void LineLeft(std::span<const Cell> cells, bool wrapped) = 0;
};

struct CellCursor {
  int Row = 0;
  int Column = 0;
  bool PendingWrap = false;  // a character was written in the last column; the next wraps

  bool operator==(const CellCursor&) const = default;
};

class CellScreen {
 public:
  static constexpr int kMinColumns = 20;
  static constexpr int kMaxColumns = 200;
  static constexpr int kMinRows = 10;
  static constexpr int kMaxRows = 100;

  CellScreen(int columns, int rows);

  int Columns() const { return m_columns; }
  int Rows() const { return m_rows; }
  const Cell& At(int row, int column) const { return LineStart(row)[column]; }
  std::span<const Cell> Line(int row) const { return {LineStart(row), LineStart(row) + m_columns}; }
  bool LineWrapped(int row) const { return Active().Wrapped[Active().RowMap[row]] != 0; }
  CellCursor Cursor() const { return m_cursor; }
  bool CursorVisible() const { return m_cursorVisible; }
  CellPen Pen() const { return m_pen; }
  bool OriginMode() const { return m_originMode; }
  bool AutoWrap() const { return m_autoWrap; }
  bool OnAlternateScreen() const { return m_active == 1; }
  int ScrollTop() const { return m_top; }
  int ScrollBottom() const { return m_bottom; }

  void SetAmbiguousWide(bool wide) { m_ambiguousWide = wide; }
  void SetScrollbackSink(ScrollbackSink* sink) { m_sink = sink; }

  // A graphic character (width by East Asian Width; a mark joins the cell before).
  void Print(char32_t ch);
  // Graphic characters one after the other (a parser's text), the same as printing each.
  void Print(std::u32string_view text);
  // A wide character whose two halves were sent with different attributes (a double-byte
  // pair with SGR between its bytes): the left half takes leftPen, the right the pen.
  void PrintSplit(char32_t ch, const CellPen& leftPen);
  // Well-formed UTF-8 text (no controls, no C1) decoded straight into the cells, as Print
  // of its characters would write them, for as long as no wrap, last column or mark is
  // met; returns where it stopped, always at a character's start.
  const unsigned char* PrintUtf8(const unsigned char* p, const unsigned char* end);

  // C0 and ESC.
  void Backspace();
  void Tab();
  void LineFeed();  // LF, VT and FF
  void CarriageReturn();
  void Index();          // ESC D
  void NextLine();       // ESC E
  void ReverseIndex();   // ESC M
  void SaveCursor();     // ESC 7
  void RestoreCursor();  // ESC 8
  void Reset();          // ESC c
  void SetTabStop();     // ESC H

  // CSI. Counts below 1 count 1; positions are 1-based, below 1 count 1.
  void CursorUp(int count);
  void CursorDown(int count);
  void CursorForward(int count);
  void CursorBackward(int count);
  void CursorNextLine(int count);
  void CursorPrecedingLine(int count);
  void CursorColumn(int column);              // CHA
  void CursorLine(int row);                   // VPA
  void CursorPosition(int row, int column);   // CUP, HVP
  void EraseInDisplay(int mode);              // ED 0 1 2
  void EraseInLine(int mode);                 // EL 0 1 2
  void InsertLines(int count);                // IL
  void DeleteLines(int count);                // DL
  void InsertCharacters(int count);           // ICH
  void DeleteCharacters(int count);           // DCH
  void EraseCharacters(int count);            // ECH
  void RepeatCharacter(int count);            // REP
  void ScrollUp(int count);                   // SU
  void ScrollDown(int count);                 // SD
  void SetScrollRegion(int top, int bottom);  // DECSTBM; 0 for an omitted parameter
  void ClearTabStop(int mode);                // TBC 0 3
  // SGR; -1 for an omitted parameter. A 38/48 colour is 5;n or 2;r;g;b.
  void SelectGraphicRendition(std::span<const int> parameters);
  // DECSET / DECRST of the private modes 6 7 25 47 1047 1048 1049; others change nothing.
  void SetPrivateMode(int mode, bool on);

  // Columns and rows within the bounds above; the text stays at the top left, and lines
  // above a cursor that would fall off the bottom leave through the top.
  void Resize(int columns, int rows);

 private:
  struct Buffer {
    std::vector<Cell> Cells;       // physical rows of m_columns cells
    std::vector<int> RowMap;       // screen row -> physical row
    std::vector<uint8_t> Wrapped;  // per physical row
  };
  struct SavedCursor {
    int Row = 0;
    int Column = 0;
    bool PendingWrap = false;
    bool OriginMode = false;
    CellPen Pen;
  };

  const Buffer& Active() const { return m_buffers[m_active]; }
  Buffer& Active() { return m_buffers[m_active]; }
  const Cell* LineStart(int row) const {
    return Active().Cells.data() + static_cast<size_t>(Active().RowMap[row]) * m_columns;
  }
  Cell* LineStart(int row) {
    return Active().Cells.data() + static_cast<size_t>(Active().RowMap[row]) * m_columns;
  }
  void SetWrapped(int row, bool wrapped) { Active().Wrapped[Active().RowMap[row]] = wrapped; }
  Cell Blank() const;
  void MoveTo(int row, int column);  // the one clamp; clears the pending wrap
  void Wrap();
  void PutCell(char32_t ch, int width, const CellPen& leftPen);
  void AttachMark(char32_t mark);
  void Erase(int row, int from, int to);  // [from, to) with a cut wide character whole
  void SplitWideAt(int row, int column);  // column becomes a cell boundary
  // toHistory: lines leaving the top of the main screen go to the sink.
  void ScrollRegionUp(int top, int bottom, int count, bool toHistory);
  void ScrollRegionDown(int top, int bottom, int count);
  void ClearBuffer(Buffer& buffer, const Cell& blank);
  void SwitchBuffer(int index);
  void DefaultTabStops(int from);

  int m_columns;
  int m_rows;
  std::array<Buffer, 2> m_buffers;
  int m_active = 0;
  CellCursor m_cursor;
  CellPen m_pen;
  std::array<SavedCursor, 2> m_saved;  // per buffer, as xterm keeps them
  std::vector<uint8_t> m_tabStops;
  int m_top = 0;
  int m_bottom = 0;
  bool m_originMode = false;
  bool m_autoWrap = true;
  bool m_cursorVisible = true;
  bool m_ambiguousWide = false;
  char32_t m_lastChar = 0;  // for REP
  // Where the last character went, while nothing else has moved or changed it: a mark
  // joins it there.
  int m_lastWrittenRow = 0;
  int m_lastWrittenColumn = 0;
  bool m_lastWrittenValid = false;
  ScrollbackSink* m_sink = nullptr;
};

}  // namespace qilfen
