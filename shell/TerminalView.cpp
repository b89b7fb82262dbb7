/*
 * Shows a screen buffer as rows of character cells and turns keys, input-method text and mouse
 * presses into signals. Buffer lines first become RowPictures in m_image; Present compares these
 * with m_shown, the rows last painted, and asks for a repaint of those that differ, and paintEvent
 * copies the pixels. Visible row k stands for buffer line m_vpos + k, so scrolling, caret and
 * selection share that position. Painting of rows waits until a font and the SetModel pointers are
 * there. A CellSurface, while set, does the painting and sees keys first.
 */
#include "shell/TerminalView.h"

#include <QApplication>
#include <QBackingStore>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "shell/CellSurface.h"
#include "shell/KeyInput.h"

namespace qilfen {

namespace {
constexpr int kDefaultRows = 25;
constexpr int kCaretBar = 2;  // the Off-HZ caret's height, under the cursor's cell
}  // namespace

TerminalView::TerminalView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  // Qt does not clear the viewport before a paint, so paintEvent has to cover the region itself.
  // ResetImage rounds the row count up for this reason: a partly visible last row fills the strip
  // at the bottom.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAttribute(Qt::WA_NoSystemBackground);
  viewport()->setCursor(Qt::ArrowCursor);
  // The bars stay put whatever the ranges, so a range change never resizes the client area.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // actionTriggered comes with the requested position already in sliderPosition and before
  // the bar's value moves: the request goes through the scroll responses instead.
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int) { VerticalScrollRequest(verticalScrollBar()->sliderPosition()); });
  connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int) { HorizontalScrollRequest(horizontalScrollBar()->sliderPosition()); });
  TakeColors();
  SyncScrollBars();
}

// Only stores the pointers, so the objects must outlive their use here. Nothing is drawn by this
// call, and a null in any of the three makes CanPaint false.
void TerminalView::SetModel(ScreenBuffer* buffer, const DelimiterSet* delimiters,
                            const InputMode* mode) {
  m_buffer = buffer;
  m_delimiters = delimiters;
  m_mode = mode;
}

QSize TerminalView::sizeHint() const {
  if (!m_glyphs.HasFont()) return QAbstractScrollArea::sizeHint();
  const int frame = 2 * frameWidth();
  // No room is added for scroll bars here, since SetCellSurface turns them off while a surface is
  // set.
  if (m_cells != nullptr) return m_cells->CellAreaSize() + QSize(frame, frame);
  // Room under the last row for its Off-HZ caret.
  return QSize(
      kScreenColumns * CharWidth() + frame + verticalScrollBar()->sizeHint().width(),
      kDefaultRows * LineHeight() + kCaretBar + frame + horizontalScrollBar()->sizeHint().height());
}

// ---- font ----

void TerminalView::ChooseTerminalFont(int pixelSize) {
  m_glyphs.ChooseFont(pixelSize);
  m_hrange = kScreenColumns;
  m_vrange = kScreenRows;
  // The rows are rebuilt for the new line height before MoveTo, which draws into them if the
  // position changes.
  ResetImage();
  MoveTo(0, 0);
  SyncScrollBars();
}

void TerminalView::SetFontPixelSize(int pixelSize) {
  if (!m_glyphs.HasFont() || m_detached) return;
  m_glyphs.SetPixelSize(pixelSize);
  // New cells: the client area is laid out again, as after a change of its size.
  ResetImage();
  // Has to run before PaintScreen: it marks the lines dirty, and PaintScreen skips clean ones,
  // which the Erase would otherwise leave blank.
  OnSize(viewport()->height());
  Erase(0, m_image.Rows() - 1);
  PaintScreen();
  Present();
  updateGeometry();
}

// ---- the retained image ----

bool TerminalView::CanPaint() const {
  return !m_detached && m_glyphs.HasFont() && !m_image.IsNull() && m_buffer != nullptr &&
         m_delimiters != nullptr && m_mode != nullptr;
}

// internalWinId() only asks whether the window has a native handle; winId() would create one.
bool TerminalView::OnScreen() const { return window()->internalWinId() != 0; }

void TerminalView::ResetImage() {
  m_glyphs.SetDevicePixelRatio(viewport()->devicePixelRatioF());
  const QSize size = viewport()->size();
  const int lh = LineHeight();
  // Rounded up to take in a partly visible last row: a height of 405 with lines of 20 gives 424 /
  // 20 = 21 rows. With no font or an empty viewport there are no rows, and the loops over them do
  // nothing.
  const int rows = lh > 0 && !size.isEmpty() ? (size.height() + lh - 1) / lh : 0;
  const qreal ratio = m_glyphs.DevicePixelRatio();
  m_deviceSize = QSize(static_cast<int>(std::ceil(size.width() * ratio)),
                       static_cast<int>(std::ceil(size.height() * ratio)));
  m_image.Reset(rows, m_deviceSize.width(), m_glyphs.DeviceLineHeight(), m_hpos);
  m_shown.assign(rows, RowPicture());
  // Zero means that what the screen shows in the row is not known, so the next Present damages it
  // whatever m_shown holds.
  m_shownKnown.assign(rows, 0);
  m_clipFirst = 0;
  m_clipLast = rows - 1;
}

void TerminalView::TakeColors() {
  const QPalette& p = palette();
  m_painter.SetHighlight(p.color(QPalette::Highlight).rgb());
  const QRgb background = p.color(QPalette::Base).rgb() | 0xFF000000;
  const QRgb text = p.color(QPalette::Text).rgb() | 0xFF000000;
  if (background == m_glyphs.Background() && text == m_glyphs.Text()) return;
  m_glyphs.SetColors(background, text);
  // The pictures hold text and marks, not colours, so they stay as they are and only the pixels
  // are out of date. The known flags are cleared because a picture would still compare equal to
  // the one shown in the old colours.
  m_image.Invalidate();
  std::fill(m_shownKnown.begin(), m_shownKnown.end(), 0);
  viewport()->update();
}

void TerminalView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) TakeColors();
  QAbstractScrollArea::changeEvent(event);
}

// The part of row k inside the viewport. With a height of 405 and lines of 20, row 20 is cut to 5
// pixels; without the cut, paintEvent could not find that row fully covered by the painted region.
QRect TerminalView::RowRect(int k) const {
  return QRect(0, k * LineHeight(), viewport()->width(), LineHeight()) & viewport()->rect();
}

void TerminalView::Picture(int k, int index, const ScreenLine& line) {
  RowPicture picture;
  picture.Hpos = static_cast<int16_t>(m_hpos);
  const int n = line.Length();
  // Decoding works in place, so it is done on a copy and the buffer keeps the line as received.
  // The length test keeps the copy within its array; a longer line leaves the picture without
  // text, though it can still be selected.
  if (n <= kLineCapacity) {
    unsigned char copy[kLineCapacity + 1];
    std::memcpy(copy, line.Text, n);
    copy[n] = 0;
    DecodeHzLine(copy, n, *m_delimiters, m_mode->HzInputOff);
    std::memcpy(picture.Text, copy, n);
    picture.Length = static_cast<int16_t>(n);
    picture.InvertSpans(line.Spans.get());
  }
  if (m_selectionStart.y() >= 0 && index >= m_selectionStart.y() && index <= m_selectionEnd.y()) {
    const int from = index == m_selectionStart.y() ? m_selectionStart.x() : 0;
    const int to = index == m_selectionEnd.y() ? m_selectionEnd.x() : kLineCapacity;
    for (int c = std::max(0, from); c < std::min(to, RowPicture::kCells); ++c) {
      picture.Selected.set(c);
    }
  }
  m_image.SetPicture(k, picture);
}

void TerminalView::DrawFromBuffer(int k) {
  const int index = m_vpos + k;
  if (index < m_buffer->Count()) {
    Picture(k, index, m_buffer->At(index));
  } else {
    RowPicture blank;
    blank.Hpos = static_cast<int16_t>(m_hpos);
    m_image.SetPicture(k, blank);
  }
}

void TerminalView::Erase(int first, int last) {
  RowPicture blank;
  blank.Hpos = static_cast<int16_t>(m_hpos);
  for (int k = std::max(0, first); k <= std::min(last, m_image.Rows() - 1); ++k) {
    m_image.SetPicture(k, blank);
  }
}

QImage TerminalView::ClientImage() const {
  if (m_image.IsNull() || !m_glyphs.HasFont()) return QImage();
  auto* self = const_cast<TerminalView*>(this);  // drawing pixels from pictures shows nothing new
  self->ApplySelection();
  QImage out(m_deviceSize, QImage::Format_RGB32);
  const int dlh = m_glyphs.DeviceLineHeight();
  // The two images may differ in bytes per line, so the smaller count keeps the copy inside both.
  const auto bytes = std::min(out.bytesPerLine(), m_image.Pixels().bytesPerLine());
  for (int k = 0; k < m_image.Rows(); ++k) {
    const int top = self->m_image.PixelTop(k, self->m_painter);
    // The last row may reach below the client area: with rows of 20 and an image height of 405,
    // only 5 lines of row 20 are copied.
    for (int i = 0; i < dlh && k * dlh + i < out.height(); ++i) {
      std::memcpy(out.scanLine(k * dlh + i), m_image.Pixels().constScanLine(top + i), bytes);
    }
  }
  return out;
}

// ---- painting ----

void TerminalView::PaintScreen() {
  if (!CanPaint()) return;
  ApplySelection();
  // Goes over the whole buffer and leaves it to PaintLine to drop lines out of view. The dirty
  // marks are not cleared here; RedrawScreen does that for itself after painting.
  for (int i = 0; i < m_buffer->Count(); ++i) {
    const ScreenLine& line = m_buffer->At(i);
    if (!line.Clean) PaintLine(LineHeight() * i, line);
  }
}

void TerminalView::PaintLine(int y, const ScreenLine& line) {
  if (!CanPaint() || line.Length() > kLineCapacity) return;
  const int index = y / LineHeight();
  const int k = index - m_vpos;
  if (k < m_clipFirst || k > m_clipLast) return;
  Picture(k, index, line);
}

void TerminalView::RepaintErased() {
  if (!CanPaint()) return;
  Erase(0, m_image.Rows() - 1);
  PaintScreen();
  emit PresentWanted();
}

void TerminalView::RedrawScreen() {
  if (m_buffer == nullptr || m_detached) return;
  // Marking first makes PaintScreen draw the lines again after the Erase. They end up clean even
  // when nothing could be painted; OnSize marks them dirty again.
  m_buffer->MarkAllDirty();
  if (CanPaint()) {
    Erase(0, m_image.Rows() - 1);
    PaintScreen();
    Present();
  }
  m_buffer->MarkAllClean();
}

void TerminalView::Present() {
  if (m_detached) return;
  if (!CanPaint()) {
    viewport()->update();
    return;
  }
  ApplySelection();
  QRegion damage;
  for (int k = 0; k < m_image.Rows(); ++k) {
    // m_shown is updated in paintEvent and not here, so calling Present again before the paint
    // only asks for the same rows once more.
    if (!m_shownKnown[k] || !(m_shown[k] == m_image.Picture(k))) damage += RowRect(k);
  }
  const QRegion caret = m_caretShown ? QRegion(m_caret & viewport()->rect()) : QRegion();
  // Both places are damaged: repainting the rows under the old one removes the caret there, and
  // the new one gets it drawn.
  if (caret != m_caretOnScreen) damage += caret + m_caretOnScreen;
  if (!damage.isEmpty()) viewport()->update(damage);
}

void TerminalView::SetCellSurface(CellSurface* surface) {
  // The pointer is kept, so the surface has to stay alive until another or null is set.
  m_cells = surface;
  const auto policy = surface != nullptr ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  setHorizontalScrollBarPolicy(policy);
  setVerticalScrollBarPolicy(policy);
  viewport()->update();
}

void TerminalView::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  if (m_cells != nullptr && !m_detached) {
    m_cells->PaintCells(p, event->rect());
    return;
  }
  if (!CanPaint()) {
    p.fillRect(viewport()->rect(), QColor::fromRgb(m_glyphs.Background()));
    return;
  }
  if (viewport()->devicePixelRatioF() != m_glyphs.DevicePixelRatio()) {
    // Moved to a screen of another pixel ratio: new glyphs, every row drawn again.
    ResetImage();
    // Drawn straight from the buffer because PaintScreen would skip clean lines, and the reset has
    // emptied their rows too. The whole viewport is then asked for again, as this event may cover
    // only a part of it.
    for (int k = 0; k < m_image.Rows(); ++k) DrawFromBuffer(k);
    viewport()->update();
    return;
  }
  ApplySelection();
  const QRegion& region = event->region();
  const qreal ratio = m_glyphs.DevicePixelRatio();
  const int lh = LineHeight();
  const int last = m_image.Rows() - 1;
  for (const QRect& r : region) {
    for (int k = std::max(0, r.top() / lh); k <= std::min(last, r.bottom() / lh); ++k) {
      const QRect part = r & RowRect(k);
      if (part.isEmpty()) continue;
      const int top = m_image.PixelTop(k, m_painter);
      // The source is in device pixels and starts at the row's place in the image. With lines of
      // 20 and a ratio of 1.5, a part beginning at y = 65 lies 5 pixels into row 3, so it is read
      // from top + 7.5.
      const QRectF source(part.x() * ratio, top + (part.y() - k * lh) * ratio, part.width() * ratio,
                          part.height() * ratio);
      p.drawImage(QRectF(part), m_image.Pixels(), source);
    }
    if (m_caretShown && m_caret.intersects(r)) {
      // XOR with white inverts the pixels under the caret. The row has just been drawn beneath it
      // and the fill is cut to r, so the caret is inverted once and not turned back by a
      // neighbouring rectangle.
      p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      p.fillRect(m_caret & r, Qt::white);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
  }
  // What the screen shows from here on (a grab of the widget paints elsewhere).
  QBackingStore* store = viewport()->backingStore();
  QPaintDevice* device = p.paintEngine() != nullptr ? p.paintEngine()->paintDevice() : nullptr;
  if (store == nullptr || device != store->paintDevice()) return;
  const QRect bounds = region.boundingRect();
  for (int k = std::max(0, bounds.top() / lh); k <= std::min(last, bounds.bottom() / lh); ++k) {
    const QRect row = RowRect(k);
    // Only a row whose visible part was painted in full counts as shown. A partly painted row that
    // already matched its picture is still right and keeps its flag; one that differed now mixes
    // old and new, so Present must ask for it again.
    if (QRegion(row).subtracted(region).isEmpty()) {
      m_shown[k] = m_image.Picture(k);
      m_shownKnown[k] = 1;
    } else if (region.intersects(row) && !(m_shown[k] == m_image.Picture(k))) {
      m_shownKnown[k] = 0;  // partly painted
    }
  }
  // Painting the region wiped the old caret inside it, and only the part of the new one inside it
  // was drawn. Present compares this region with the wanted caret.
  m_caretOnScreen = m_caretOnScreen.subtracted(region);
  if (m_caretShown) m_caretOnScreen += region.intersected(m_caret);
}

// ---- caret ----

void TerminalView::ShowTerminalCaret() {
  if (m_detached || m_buffer == nullptr || m_mode == nullptr) return;
  const int colOffset = m_buffer->CursorColumn - m_hpos;
  const int rowOffset = m_buffer->CursorRow - m_vpos;
  if (colOffset < 0 || rowOffset < 0 || !OnScreen()) return;
  const int cw = CharWidth(), lh = LineHeight();
  // CursorRow counts from 1 and CursorColumn from 0. With lines of 20 and rowOffset 3, the upright
  // bar covers y 40 to 59, the cursor's own row, while the flat one starts at y 60, just below it.
  if (m_mode->HzInputOff) {
    m_caret = QRect(colOffset * cw, rowOffset * lh, cw, kCaretBar);
  } else {
    m_caret = QRect(colOffset * cw, (rowOffset - 1) * lh, 2, lh);
  }
  m_caretShown = true;
  emit PresentWanted();
}

void TerminalView::HideTerminalCaret() {
  if (!m_caretShown) return;
  m_caretShown = false;
  emit PresentWanted();
}

// The caret goes with the contents.
void TerminalView::MoveCaret(int dx, int dy) {
  if (m_caretShown) m_caret.translate(dx, dy);
}

// ---- scroller ----

void TerminalView::SyncScrollBars() {
  const int columns = CharWidth() > 0 ? viewport()->width() / CharWidth() : 1;
  const int rows = LineHeight() > 0 ? viewport()->height() / LineHeight() : 1;
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  // With signals blocked, setting the bars is not reported back as a scroll. The ranges go in
  // before the values, since a bar limits its value to its current range.
  const QSignalBlocker blockH(h);
  const QSignalBlocker blockV(v);
  h->setRange(0, std::max(0, m_hrange));
  v->setRange(0, std::max(0, m_vrange));
  h->setPageStep(std::max(1, columns));
  v->setPageStep(std::max(1, rows));
  h->setValue(m_hpos);
  v->setValue(m_vpos);
}

// Moves the scroll position; what the move uncovers is drawn from the buffer, clean lines
// included (a clean line is only known to be on the screen where the screen showed it).
void TerminalView::MoveTo(int column, int row) {
  column = std::clamp(column, 0, std::max(0, m_hrange));
  row = std::clamp(row, 0, std::max(0, m_vrange));
  const int dcol = column - m_hpos;
  const int drow = row - m_vpos;
  if (dcol == 0 && drow == 0) return;
  // The contents move against the scroll position: going 2 rows down with lines of 20 moves the
  // caret up 40 pixels. Position and caret change even when nothing can be painted.
  MoveCaret(-dcol * CharWidth(), -drow * LineHeight());
  m_hpos = column;
  m_vpos = row;
  if (!CanPaint()) return;
  const int rows = m_image.Rows();
  if (dcol != 0 || std::abs(drow) >= rows) {
    // Every row's columns move: each row shows its line at the new column.
    for (int k = 0; k < rows; ++k) DrawFromBuffer(k);
    return;
  }
  m_image.Scroll(drow);
  // Only the uncovered rows are drawn. With 20 rows, a move of 3 down leaves rows 17 to 19 to
  // draw, and a move of 2 up leaves rows 0 and 1.
  const int first = drow > 0 ? rows - drow : 0;
  const int last = drow > 0 ? rows - 1 : -drow - 1;
  for (int k = first; k <= last; ++k) DrawFromBuffer(k);
}

void TerminalView::ScrollTo(int column, int row) {
  MoveTo(column, row);
  SyncScrollBars();
  Present();
}

void TerminalView::ScrollBy(int columns, int rows) { ScrollTo(m_hpos + columns, m_vpos + rows); }

void TerminalView::SetRanges(int columns, int rows) {
  m_hrange = columns;
  m_vrange = rows;
  // Scrolling to the same place brings the position into the new ranges: at row 10 with a range
  // cut to 4, it becomes 4.
  ScrollTo(m_hpos, m_vpos);
}

void TerminalView::VerticalScrollRequest(int row) {
  if (m_detached) return;
  if (m_buffer != nullptr) m_buffer->MarkAllDirty();
  ScrollTo(m_hpos, row);
}

void TerminalView::HorizontalScrollRequest(int column) {
  if (m_detached) return;
  ScrollTo(column, m_vpos);
  if (m_buffer != nullptr) m_buffer->MarkAllDirty();
}

void TerminalView::scrollContentsBy(int, int) {
  // The scroller moves the contents itself (ScrollTo); the bars only show its position.
}

void TerminalView::ScrollUpOneLine() {
  if (!CanPaint()) return;
  // m_vpos stays as it is: the rows move up because the buffer's lines have moved by one under the
  // same position, and the caret goes with them.
  MoveCaret(0, -LineHeight());
  m_image.Scroll(1);
  // The strip uncovered at the bottom, one line high.
  const int h = viewport()->height();
  // With a height of 405 and lines of 20 this gives 385 / 20 = 19, so the last whole row and the
  // cut row 20 below it are both drawn.
  const int first = std::max(0, (h - LineHeight()) / LineHeight());
  for (int k = first; k < m_image.Rows(); ++k) DrawFromBuffer(k);
  emit PresentWanted();
}

void TerminalView::ScrollCursorIntoViewSlowly() {
  if (m_buffer == nullptr || m_detached || LineHeight() == 0) return;
  const int r = std::clamp<int>(m_buffer->CursorRow - 1, 0, m_buffer->Count() - 1);
  // Marked dirty even if no scroll is needed, so the next PaintScreen draws the cursor's line.
  m_buffer->At(r).Clean = false;
  const int d = r - m_vpos;
  // Only whole rows count as visible. With 20 of them, m_vpos 0 and CursorRow 23, r and d are 22,
  // so the view moves to 0 + 22 + 1 - 20 = 3 and the cursor's line becomes row 19, the last whole
  // one.
  const int visible = ClientRect.height() / LineHeight();
  if (d >= 0 && d + 1 <= visible) return;
  if (d < 0) MoveTo(m_hpos, m_vpos + d);
  if (d + 1 > visible) MoveTo(m_hpos, m_vpos + d + 1 - visible);
  SyncScrollBars();
  emit PresentWanted();
}

// ---- size and focus responses ----

void TerminalView::OnSize(int height) {
  if (m_detached || LineHeight() == 0 || m_buffer == nullptr) return;
  m_buffer->MarkAllDirty();
  SyncScrollBars();
  const bool caretFollows = m_hasFocus && m_loopRunning;
  // The caret is taken away while ranges and position change, then placed anew from the cursor
  // once its line is back in view.
  if (caretFollows) HideTerminalCaret();
  // The range is the number of lines that do not fit as whole rows: a height of 405 with lines of
  // 20 gives kScreenRows - 20. If it comes out negative, MoveTo and SyncScrollBars treat it as 0.
  SetRanges(kScreenColumns, kScreenRows - std::max(0, height) / LineHeight());
  if (OnScreen()) ClientRect = viewport()->rect();
  if (caretFollows) {
    ScrollCursorIntoView();
    ShowTerminalCaret();
  }
}

void TerminalView::OnSetFocus() {
  if (m_buffer != nullptr) m_buffer->MarkAllDirty();
  // Set before FocusChanged goes out, so a slot that looks at the view finds the new state.
  m_hasFocus = true;
  emit FocusChanged(true);
  if (m_loopRunning) ShowTerminalCaret();
}

void TerminalView::OnKillFocus() {
  if (m_loopRunning) HideTerminalCaret();
  m_hasFocus = false;
  emit FocusChanged(false);
}

// ---- selection ----

void TerminalView::SetSelection(QPoint start, QPoint end) {
  // Compared by row first, then by column, so a drag upwards or to the left is stored in reading
  // order. Picture and ApplySelection rely on start not being after end.
  if (std::make_pair(end.y(), end.x()) < std::make_pair(start.y(), start.x()))
    std::swap(start, end);
  m_selectionStart = start;
  m_selectionEnd = end;
  RefreshSelection();
}

void TerminalView::ClearSelection() {
  m_selectionStart = m_selectionEnd = QPoint(-1, -1);
  RefreshSelection();
}

// A change of the selection may come while the buffer is a line ahead of the rows (its top
// line leaving, the scroll still to come): the rows take it where the two agree again, at
// the next paint, present or image read.
void TerminalView::RefreshSelection() {
  m_selectionPending = true;
  emit PresentWanted();
}

// The selected cells of the rows shown change; their text stays what it was drawn with.
void TerminalView::ApplySelection() {
  // The pending flag stays set while painting is impossible, so the change is not lost but taken
  // at a later call.
  if (!m_selectionPending || !CanPaint()) return;
  m_selectionPending = false;
  for (int k = 0; k < m_image.Rows(); ++k) {
    RowPicture picture = m_image.Picture(k);
    const int index = m_vpos + k;
    picture.Selected.reset();
    if (m_selectionStart.y() >= 0 && index >= m_selectionStart.y() && index <= m_selectionEnd.y()) {
      const int from = index == m_selectionStart.y() ? m_selectionStart.x() : 0;
      const int to = index == m_selectionEnd.y() ? m_selectionEnd.x() : kLineCapacity;
      for (int c = std::max(0, from); c < std::min(to, RowPicture::kCells); ++c) {
        picture.Selected.set(c);
      }
    }
    m_image.SetPicture(k, picture);
  }
}

QPoint TerminalView::CellAt(QPoint pos) const {
  const int cw = std::max(1, CharWidth()), lh = std::max(1, LineHeight());
  // Division rounds towards zero, so -5 / 10 would give cell 0; a point left of or above the view
  // counts as -1 instead, one cell outside it. The column may reach kScreenColumns, one past the
  // last cell, because the selection's end is not included; the row stops at the last line.
  const int column = m_hpos + (pos.x() >= 0 ? pos.x() / cw : -1);
  const int row = m_vpos + (pos.y() >= 0 ? pos.y() / lh : -1);
  return QPoint(std::clamp(column, 0, kScreenColumns), std::clamp(row, 0, kScreenRows - 1));
}

// ---- Qt events ----

bool TerminalView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize && !m_detached) {
    const bool result = QAbstractScrollArea::viewportEvent(event);
    if (m_cells != nullptr) m_cells->CellAreaResized(viewport()->size());
    // The whole client area is redrawn after any change of its size.
    ResetImage();
    // Runs after ResetImage, since a scroll it causes draws into the new rows, and before
    // PaintScreen, which needs its dirty marks.
    OnSize(viewport()->height());
    if (CanPaint()) {
      Erase(0, m_image.Rows() - 1);
      PaintScreen();
    }
    Present();
    return result;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void TerminalView::focusInEvent(QFocusEvent* event) {
  // A menu or pop-up taking the keyboard for a moment is no change of focus here.
  if (m_detached || event->reason() == Qt::PopupFocusReason) return;
  OnSetFocus();
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
  if (m_detached || event->reason() == Qt::PopupFocusReason) return;
  OnKillFocus();
}

bool TerminalView::focusNextPrevChild(bool) {
  return false;  // Tab is typed, not used to move the focus
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
  if (m_detached) return;
  // A key the surface does not take goes on to the handling below.
  if (m_cells != nullptr && m_cells->CellKey(*event)) return;
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (mods & (Qt::AltModifier | Qt::MetaModifier)) {
    event->ignore();  // the menu bar's and the desktop's
    return;
  }
  if (mods & Qt::ControlModifier) {
    switch (event->key()) {
      case Qt::Key_Plus:
      // On many keyboards plus is Shift with the equals key, so Ctrl with the plain key zooms in
      // too.
      case Qt::Key_Equal:
        emit ZoomRequested(1);
        return event->accept();
      case Qt::Key_Minus:
        emit ZoomRequested(-1);
        return event->accept();
      case Qt::Key_0:
        emit ZoomRequested(0);
        return event->accept();
      // Other Ctrl combinations go on to TranslateKeyEvent and are typed like ordinary keys.
      default:
        break;
    }
  }
  emit KeyTyped(TranslateKeyEvent(*event));
  event->accept();
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
  // Only committed text is used; text still being composed is not shown or sent. It goes to the
  // surface if one is set, otherwise it leaves as KeyTyped, the same way as typed keys.
  if (!m_detached && m_cells != nullptr) {
    if (!event->commitString().isEmpty()) m_cells->CellText(event->commitString());
  } else if (!m_detached && !event->commitString().isEmpty()) {
    KeyCodes codes;
    codes.Chars = TextToCodes(event->commitString());
    emit KeyTyped(codes);
  }
  event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle: {
      // The input method places its window by this rectangle. m_caret is relative to the viewport
      // and the answer to the whole widget, hence the shift.
      QRect r = m_caretShown ? m_caret : QRect(0, 0, 1, LineHeight());
      return r.translated(viewport()->pos());
    }
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
  if (m_detached) return;
  const QPoint cell = CellAt(event->position().toPoint());
  switch (event->button()) {
    case Qt::RightButton:
      emit InputModeToggleRequested();
      break;
    case Qt::LeftButton:
      // A third press in the cell of the double click, within the double-click interval, is a
      // triple click. Stopping the timer makes a further press an ordinary one again.
      if (m_sinceDoubleClick.isValid() && cell == m_doubleClickCell &&
          m_sinceDoubleClick.elapsed() <= QApplication::styleHints()->mouseDoubleClickInterval()) {
        m_sinceDoubleClick.invalidate();
        emit TripleClicked(cell);
      } else {
        emit LeftPressed(cell, event->modifiers());
      }
      break;
    case Qt::MiddleButton:
      emit MiddleClicked(cell);
      break;
    default:
      return QAbstractScrollArea::mousePressEvent(event);
  }
  event->accept();
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
  // A move event carries no button of its own, so the buttons held down are tested.
  if (!m_detached && (event->buttons() & Qt::LeftButton)) {
    emit LeftMoved(CellAt(event->position().toPoint()));
  }
  event->accept();
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_detached && event->button() == Qt::LeftButton) {
    emit LeftReleased(CellAt(event->position().toPoint()));
  }
  event->accept();
}

// Qt turns a quick second press into a double click; each press of the right button counts.
void TerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (m_detached) return;
  if (event->button() == Qt::RightButton) return mousePressEvent(event);
  if (event->button() == Qt::LeftButton) {
    // mousePressEvent uses this cell and the timer to recognise a third press.
    m_doubleClickCell = CellAt(event->position().toPoint());
    m_sinceDoubleClick.start();
    emit DoubleClicked(m_doubleClickCell);
    return event->accept();
  }
  QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void TerminalView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();  // the right button switches the input mode instead
}

}  // namespace qilfen
