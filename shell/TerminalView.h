// The terminal's client area as a widget: Qt's events, the caret, the scroller and the
// paint operations, over the glyph cache, the row painter and the retained image. The
// window hands it what it draws (SetModel: the buffer, the delimiters, the input mode) and
// it answers with signals; it never calls the window.
//
// Paint operations give the rows pictures of their lines (decoded, spans, selection) and
// change no pixel; Present asks Qt for the rows whose pictures differ from what the screen
// shows, and the paint event draws those from the retained image, with the caret inverted
// on top. The view itself presents after its own commands (Redraw Screen, the user's
// scrolls, a size change); after the interpreter's operations it emits PresentWanted and
// the window decides when (one present per display frame).
//
// Selection overlay for the text helpers: the mouse signals carry cells in buffer
// coordinates (row: index of the screen line 0..59, column 0..80 of the cell under the
// pointer, the scroll position taken into account). SetSelection(start, end) marks a
// line-wise range: from start's column to the end of its line, whole lines between, and
// up to but not including end's column on end's line (start before end; the same row:
// columns start..end-1). It is drawn blended with the palette's highlight colour over
// whatever the row shows, and never touches the buffer or its inverse spans.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <vector>

#include "core/HzDecoder.h"
#include "core/KeyboardEncoder.h"
#include "core/ScreenBuffer.h"
#include "shell/GlyphCache.h"
#include "shell/RetainedImage.h"
#include "shell/RowPainter.h"

namespace qilfen {

class CellSurface;
struct KeyCodes;

class TerminalView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TerminalView(QWidget* parent = nullptr);

  // What the view draws; read at every paint. The view writes only the lines' Clean flags.
  void SetModel(ScreenBuffer* buffer, const DelimiterSet* delimiters, const InputMode* mode);
  // The ANSI profile: its surface paints the client area and takes the keys (null: the rows).
  void SetCellSurface(CellSurface* surface);
  // The encoding of the rows' pairs (Classic: GB2312, GBK or Big5).
  void SetEncoding(Encoding encoding) { m_painter.SetEncoding(encoding); }
  // The event loop runs: from here on the caret follows the focus.
  void SetLoopRunning(bool running) { m_loopRunning = running; }
  // The window is going: nothing is painted from here on.
  void Detach() { m_detached = true; }

  // Takes the font once (pixelSize 0: its own size).
  void ChooseTerminalFont(int pixelSize = 0);
  // Another size of the chosen font, handled as a size response.
  void SetFontPixelSize(int pixelSize);
  int FontPixelSize() const { return m_glyphs.PixelSize(); }

  // Gives every line whose Clean is false its row's picture; changes no Clean flag.
  void PaintScreen();
  void PaintLine(int y, const ScreenLine& line);
  void ShowTerminalCaret();
  void HideTerminalCaret();
  // Runs after every received character: the common case (the cursor's row in view) costs
  // a few compares.
  void ScrollCursorIntoView() {
    if (m_buffer == nullptr || m_detached) return;
    const int r = m_buffer->CursorRow - 1;
    if (r >= 0 && r < m_buffer->Count()) {
      m_buffer->At(r).Clean = false;
      const int d = r - m_vpos;
      if (d >= 0 && (d + 1) * LineHeight() <= ClientRect.height()) return;
    }
    ScrollCursorIntoViewSlowly();
  }
  // True when ScrollCursorIntoView would only mark the cursor's line again.
  bool CursorRowShown() const {
    if (m_buffer == nullptr || m_detached) return true;
    const int r = m_buffer->CursorRow - 1;
    if (r < 0 || r >= m_buffer->Count()) return false;
    const int d = r - m_vpos;
    return d >= 0 && (d + 1) * LineHeight() <= ClientRect.height();
  }
  void ScrollUpOneLine();
  void RepaintErased();
  // The receive batch's repaint of the dirty lines, without erase.
  void RepaintDirty() { PaintScreen(); }
  void RedrawScreen();
  // Asks Qt to paint what differs from the screen.
  void Present();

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

  int CharWidth() const { return m_glyphs.CharWidth(); }
  int LineHeight() const { return m_glyphs.LineHeight(); }
  const QFont& FontDescription() const { return m_glyphs.Font(); }
  const QFont& ChineseFont() const { return m_glyphs.ChineseFont(); }
  QRect ClientRect;

  // The selection overlay (see above).
  void SetSelection(QPoint start, QPoint end);  // x: column, y: row
  void ClearSelection();

  // The client area as the paint operations left it, without the caret, in device pixels.
  QImage ClientImage() const;
  qreal DevicePixelRatio() const { return m_glyphs.DevicePixelRatio(); }
  bool CaretShown() const { return m_caretShown; }
  QRect CaretRect() const { return m_caret; }

  QSize sizeHint() const override;

 signals:
  void KeyTyped(const KeyCodes& codes);
  void InputModeToggleRequested();
  void FocusChanged(bool hasFocus);
  void PresentWanted();
  // +1 larger, -1 smaller, 0 the font's own size.
  void ZoomRequested(int step);
  // Cells in buffer coordinates: x column, y row.
  void LeftPressed(QPoint cell, Qt::KeyboardModifiers modifiers);
  void LeftMoved(QPoint cell);
  void LeftReleased(QPoint cell);
  void DoubleClicked(QPoint cell);
  void TripleClicked(QPoint cell);
  void MiddleClicked(QPoint cell);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void ScrollCursorIntoViewSlowly();
  bool CanPaint() const;
  bool OnScreen() const;
  void ResetImage();
  void TakeColors();
  QRect RowRect(int k) const;
  // Row k's picture of a line (the line index picks the selection).
  void Picture(int k, int index, const ScreenLine& line);
  // Row k drawn from the buffer, clean or not (blank below the last line).
  void DrawFromBuffer(int k);
  void Erase(int first, int last);
  void MoveTo(int column, int row);
  void MoveCaret(int dx, int dy);
  void SyncScrollBars();
  QPoint CellAt(QPoint pos) const;
  void RefreshSelection();
  void ApplySelection();

  ScreenBuffer* m_buffer = nullptr;
  CellSurface* m_cells = nullptr;
  const DelimiterSet* m_delimiters = nullptr;
  const InputMode* m_mode = nullptr;
  bool m_loopRunning = false;
  bool m_hasFocus = false;
  bool m_detached = false;

  GlyphCache m_glyphs;
  RowPainter m_painter{m_glyphs};
  RetainedImage m_image;
  QSize m_deviceSize;
  int m_clipFirst = 0;  // rows a paint operation may change
  int m_clipLast = -1;

  // Scroller: positions in cells, ranges (largest positions), units in pixels.
  int m_hpos = 0;
  int m_vpos = 0;
  int m_hrange = 100;
  int m_vrange = 100;

  // What the screen shows: per client row its picture (where known), and where a caret.
  std::vector<RowPicture> m_shown;
  std::vector<char> m_shownKnown;
  QRegion m_caretOnScreen;

  QRect m_caret;  // client coordinates
  bool m_caretShown = false;

  bool m_selecting = false;
  QPoint m_selectionStart{-1, -1};
  QPoint m_selectionEnd{-1, -1};
  bool m_selectionPending = false;  // the rows' selected cells are not yet the range's
  QElapsedTimer m_sinceDoubleClick;
  QPoint m_doubleClickCell{-1, -1};
};

}  // namespace qilfen
