// The terminal's client area. Paint operations draw the screen buffer's dirty lines into a
// retained image of the client area, in screen coordinates shifted by the scroll position;
// the widget's paint event brings the parts that changed to the screen and draws the caret
// on top. The image's rows form a ring: scrolling moves the ring's origin and paints the
// strip it uncovers at once, so a one-line scroll costs one strip, whatever the window's
// size.
//
// Each text row of the image keeps the inputs of the drawing that made it (its picture:
// decoded text, closed spans, scroll column). An erase, or a line drawn over a row whose
// picture is known and reaches no further than the line's own text and fill, only
// changes the picture. The paint event draws pictures straight into the window's pixels,
// and only the part of a row that differs from what the screen shows; the image's own
// pixels follow a picture only when they are read. Where no picture can say what a row
// holds (part of it erased or drawn, a horizontal scroll) the row is drawn into the image
// at once and copied from there, as the image always was.
//
// Each byte of a decoded line is drawn cell by cell on the character grid; a GB2312 pair
// is one Chinese character centred in exactly two cells, so columns and inverse ranges
// stay aligned. The scroller (positions, ranges, units of one cell) is held here and the
// scroll bars only show it; a user's scroll request reaches the scroll responses.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QRect>
#include <cstdint>
#include <vector>

#include "core/ScreenBuffer.h"

class QPainter;

namespace qilfen {

class TerminalWindow;

class TerminalView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TerminalView(TerminalWindow& window);

  // Takes the font once; afterwards CharWidth and LineHeight never change.
  void ChooseTerminalFont();
  // Draws every line whose Clean is false; changes no Clean flag.
  void PaintScreen();
  void PaintLine(int y, const ScreenLine& line);
  void ShowTerminalCaret();
  void HideTerminalCaret();
  void ScrollCursorIntoView();
  void ScrollUpOneLine();
  void RepaintErased();
  // Draws the dirty lines without erasing first (the pump's repaint).
  void RepaintDirty();
  void RedrawScreen();

  // The size response with the new client height.
  void OnSize(int height);
  void OnSetFocus();
  void OnKillFocus();

  // Scroller.
  int HorizontalPosition() const { return m_hpos; }
  int VerticalPosition() const { return m_vpos; }
  int HorizontalRange() const { return m_hrange; }
  int VerticalRange() const { return m_vrange; }
  void ScrollTo(int column, int row);
  void ScrollBy(int columns, int rows);
  void SetRanges(int columns, int rows);
  // The user's scroll requests, as the scroll bars deliver them.
  void VerticalScrollRequest(int row);
  void HorizontalScrollRequest(int column);

  int CharWidth() const { return m_charWidth; }
  int LineHeight() const { return m_lineHeight; }
  const QFont& FontDescription() const { return m_font; }
  const QFont& ChineseFont() const { return m_chineseFont; }
  QRect ClientRect;

  // The client area as the paint operations left it, without the caret.
  QImage ClientImage() const;
  // Off: every row is drawn into the image at once, the way rows without a picture are
  // (the reference the tests compare the deferred drawing with).
  void SetDeferredRows(bool on);
  bool CaretShown() const { return m_caretShown; }
  QRect CaretRect() const { return m_caret; }

  // The window is going: nothing is painted or forwarded from here on.
  void Detach() { m_detached = true; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool focusNextPrevChild(bool next) override;

 private:
  // The inputs of the drawing that made one text row: equal pictures give equal pixels.
  struct RowPicture {
    static constexpr int kMaxSpans = 16;
    bool known = false;  // false: only the pixels tell what the row shows
    int16_t hpos = 0;    // the scroll column it was drawn at
    int16_t length = 0;  // of the decoded text
    int16_t spanCount = 0;
    unsigned char text[kLineCapacity] = {};
    int16_t spans[kMaxSpans][2] = {};  // closed spans that invert something, list order
    // Columns from the line's first one beyond which the row is plain background.
    int Extent() const;
    // Both known and drawing the same pixels.
    bool Matches(const RowPicture& other) const;
  };
  struct RowState {
    RowPicture picture;  // what the row shows
    RowPicture drawn;    // what its pixels in the image show (unknown: not one picture)
  };

  bool CanPaint() const;
  void ResetImage(QSize size);
  void ResetRows(bool blank);
  int RingRow(int clientY) const;
  QRgb* PixelRow(uchar* bits, int clientY) const;
  int RowCount() const { return static_cast<int>(m_rows.size()); }
  RowState& Row(int k) { return m_rows[(k + m_rowsTop) % m_rows.size()]; }
  QRect RowRect(int k) const;
  RowPicture BlankPicture() const;
  void SetPicture(int k, const RowPicture& picture);
  void DrawPicture(const RowPicture& picture, QRgb* const* lines, int glyphRow, int rows, int left,
                   int right);
  void DrawRow(int k);
  void DrawAllRows();
  void Touch(int k);
  void TouchRows(QRect clientRect);
  void MoveRows(int dy);
  void ShiftScreen(int dy);
  bool PaintRowLater(int clientY, const unsigned char* text, int length, const ScreenLine& line);
  QRect UnshownPart(int k);
  void Present();
  void PresentLater();
  void DrawOnScreen(QImage& screen, QPoint origin, QRect clientRect);
  void CopyToScreen(QPainter& painter, QRect clientRect);
  void MoveCaret(int dx, int dy);
  void EraseClient(QRect rect);
  void FillRows(QRect rect, QRgb color);
  void InvertClient(QRect rect);
  void BlitRow(int clientX, int clientY, int width);
  void EraseAndPaint(QRect clientStrip);
  void RenderRow(const unsigned char* text, int length);
  void DrawCell(const QImage& glyph, int column);
  const QImage& Glyph(const unsigned char* text, int length, int column, int* cells);
  const QImage& AsciiGlyph(unsigned char c);
  const QImage& ChineseGlyph(char32_t ch);
  const QImage& ReplacementGlyph();
  void SyncScrollBars();

  TerminalWindow& m_window;
  bool m_detached = false;

  QFont m_font;
  QFont m_chineseFont;
  int m_charWidth = 0;
  int m_lineHeight = 0;
  int m_ascent = 0;
  int m_chineseAscent = 0;
  int m_chineseHeight = 0;

  // Scroller: positions in cells, ranges (largest positions), units in pixels.
  int m_hpos = 0;
  int m_vpos = 0;
  int m_hrange = 100;
  int m_vrange = 100;
  int m_hunit = 1;
  int m_vunit = 1;

  QImage m_image;     // the client area; client row y is image row RingRow(y)
  int m_ringTop = 0;  // image row that holds client row 0
  QRect m_clip;       // client rectangle the paint operations may touch

  // Text rows of the image, LineHeight high from client row 0 (the last one may be cut):
  // row k is m_rows[(k + m_rowsTop) % count], so that the ring's moves carry them along.
  std::vector<RowState> m_rows;
  int m_rowsTop = 0;
  std::vector<RowPicture> m_shown;  // per client row k: what the screen shows there
  std::vector<uint8_t> m_synced;    // per client row k: the screen shows what the row holds
  bool m_fullUpdate = false;        // the whole client area waits for the paint event
  bool m_presentQueued = false;     // a Present is due from the event loop
  int m_screenShift = 0;            // pixels the screen's contents still have to move down
  bool m_deferredRows = true;
  bool m_paintAll = false;  // the strip being painted shows every line, clean or not
  RowPicture m_nextPicture;
  std::vector<QRgb*> m_lines;

  QRect m_caret;  // client coordinates
  bool m_caretShown = false;
  QRect m_caretOnScreen;  // where the screen may still show a caret

  QImage m_row;  // one decoded line, 81 cells
  QImage m_asciiGlyphs[95];
  QImage m_replacement;
  QHash<char32_t, QImage> m_chineseGlyphs;
};

}  // namespace qilfen
