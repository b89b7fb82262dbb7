#include "shell/TerminalView.h"

#include <QBackingStore>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Gb2312.h"
#include "core/HzDecoder.h"
#include "core/ScreenBuffer.h"
#include "shell/KeyInput.h"
#include "shell/TerminalWindow.h"

namespace qilfen {

namespace {

constexpr QRgb kBackground = 0xFFFFFFFF;  // the window colour
constexpr QRgb kInvertMask = 0x00FFFFFF;
constexpr int kDefaultRows = 25;
constexpr char32_t kSampleHanzi = 0x4E2D;

// Copies src to dst at (x, y); both are RGB32 and src lies inside dst.
void CopyInto(QImage& dst, int x, int y, const QImage& src) {
  const int bytes = src.width() * 4;
  for (int row = 0; row < src.height(); ++row) {
    std::memcpy(dst.scanLine(y + row) + x * 4, src.constScanLine(row), bytes);
  }
}

// Copies n pixels between rows of two different images; cells are a few dozen pixels wide,
// so this moves them 16 bytes at a time instead of calling memcpy for each.
inline void CopyPixels(QRgb* dst, const QRgb* src, int n) {
  if (n < 4) {
    for (int i = 0; i < n; ++i) dst[i] = src[i];
    return;
  }
  int i = 0;
  for (; i + 4 <= n; i += 4) std::memcpy(dst + i, src + i, 16);
  if (i < n) std::memcpy(dst + n - 4, src + n - 4, 16);  // the last ones, overlapping
}

}  // namespace

TerminalView::TerminalView(TerminalWindow& window)
    : QAbstractScrollArea(&window), m_window(window) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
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
  SyncScrollBars();
}

QSize TerminalView::sizeHint() const {
  if (m_charWidth == 0) return QAbstractScrollArea::sizeHint();
  const int frame = 2 * frameWidth();
  return QSize(kScreenColumns * m_charWidth + frame + verticalScrollBar()->sizeHint().width(),
               kDefaultRows * m_lineHeight + frame + horizontalScrollBar()->sizeHint().height());
}

// ---- font ----

void TerminalView::ChooseTerminalFont() {
  QFont font(QStringLiteral("Courier"), 12);
  font.setStyleHint(QFont::TypeWriter);
  if (!QFontInfo(font).fixedPitch()) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  m_font = font;
  const QFontMetrics metrics(m_font);
  m_charWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
  m_lineHeight = std::max(1, metrics.height());
  m_ascent = metrics.ascent();

  // The largest Chinese font whose characters fit two cells wide and one row high.
  m_chineseFont = QFont(QStringLiteral("WenQuanYi Micro Hei"));
  const QString sample = QString::fromUcs4(&kSampleHanzi, 1);
  for (int pixels = m_lineHeight; pixels >= 4; --pixels) {
    m_chineseFont.setPixelSize(pixels);
    const QFontMetrics cm(m_chineseFont);
    if (cm.height() <= m_lineHeight && cm.horizontalAdvance(sample) <= 2 * m_charWidth) break;
  }
  const QFontMetrics cm(m_chineseFont);
  m_chineseAscent = cm.ascent();
  m_chineseHeight = cm.height();

  m_row = QImage((kLineCapacity)*m_charWidth, m_lineHeight, QImage::Format_RGB32);
  for (QImage& glyph : m_asciiGlyphs) glyph = QImage();
  m_replacement = QImage();
  m_chineseGlyphs.clear();
  ResetRows(/*blank=*/false);  // whatever the image holds stays as its pixels show it

  m_hunit = m_charWidth;
  m_vunit = m_lineHeight;
  m_hrange = kScreenColumns;
  m_vrange = kScreenRows;
  ScrollTo(0, 0);
  SyncScrollBars();
}

// ---- the retained image ----

bool TerminalView::CanPaint() const {
  return !m_detached && m_lineHeight > 0 && !m_image.isNull() && m_window.Buffer() != nullptr;
}

void TerminalView::ResetImage(QSize size) {
  if (size.isEmpty()) {
    m_image = QImage();
  } else {
    m_image = QImage(size, QImage::Format_RGB32);
    m_image.fill(kBackground);
  }
  m_ringTop = 0;
  m_clip = QRect(QPoint(0, 0), size);
  ResetRows(/*blank=*/true);
}

void TerminalView::ResetRows(bool blank) {
  const int count = m_lineHeight > 0 && !m_image.isNull()
                        ? (m_image.height() + m_lineHeight - 1) / m_lineHeight
                        : 0;
  RowState state;
  if (blank) state.picture = state.drawn = BlankPicture();
  m_rows.assign(count, state);
  m_rowsTop = 0;
  m_shown.assign(count, RowPicture());
  m_synced.assign(count, 0);
  m_fullUpdate = true;
}

int TerminalView::RingRow(int clientY) const { return (clientY + m_ringTop) % m_image.height(); }

QRgb* TerminalView::PixelRow(uchar* bits, int clientY) const {
  return reinterpret_cast<QRgb*>(bits + RingRow(clientY) * m_image.bytesPerLine());
}

QRect TerminalView::RowRect(int k) const {
  const int top = k * m_lineHeight;
  return QRect(0, top, m_image.width(), std::min(m_lineHeight, m_image.height() - top));
}

// ---- row pictures ----

int TerminalView::RowPicture::Extent() const {
  int extent = length;
  for (int i = 0; i < spanCount; ++i) extent = std::max<int>(extent, spans[i][1]);
  return extent;
}

bool TerminalView::RowPicture::Matches(const RowPicture& other) const {
  return known && other.known && hpos == other.hpos && length == other.length &&
         spanCount == other.spanCount && std::memcmp(text, other.text, length) == 0 &&
         std::memcmp(spans, other.spans, sizeof spans[0] * spanCount) == 0;
}

TerminalView::RowPicture TerminalView::BlankPicture() const {
  RowPicture blank;
  blank.known = true;
  blank.hpos = static_cast<int16_t>(m_hpos);
  return blank;
}

void TerminalView::SetPicture(int k, const RowPicture& picture) {
  RowState& row = Row(k);
  if (row.picture.Matches(picture)) return;
  row.picture = picture;
  m_synced[k] = 0;
}

// Draws a picture over pixel rows of its text row: lines[i] is the pixel row glyphRow + i of
// the text row, indexed by client x; only columns left to right - 1 are written.
void TerminalView::DrawPicture(const RowPicture& picture, QRgb* const* lines, int glyphRow,
                               int rows, int left, int right) {
  if (right <= left || rows <= 0) return;
  const int x0 = -picture.hpos * m_charWidth;
  // Where the inverse spans switch inversion on or off (two spans over a cell cancel), so
  // that every pixel is written once, inverted or not.
  int toggles[2 * RowPicture::kMaxSpans];
  int toggleCount = 0;
  for (int i = 0; i < picture.spanCount; ++i) {
    const int from = std::max(left, x0 + picture.spans[i][0] * m_charWidth);
    const int to = std::min(right, x0 + picture.spans[i][1] * m_charWidth);
    if (from >= to) continue;
    toggles[toggleCount++] = from;
    toggles[toggleCount++] = to;
  }
  std::sort(toggles, toggles + toggleCount);
  int next = 0;  // first toggle right of what has been laid out
  bool inverted = false;

  // What each pixel row gets, left to right: pieces of glyph rows and of fill.
  struct Piece {
    const uchar* bits;  // the glyph's pixel at (x, glyphRow); null for fill
    qsizetype stride;
    int x;
    int width;
    bool inverted;
  };
  Piece pieces[4 * kLineCapacity + 4 * RowPicture::kMaxSpans];
  int count = 0;
  auto lay = [&](int from, int to, const uchar* bits, qsizetype stride) {
    while (from < to) {
      while (next < toggleCount && toggles[next] <= from) {
        inverted = !inverted;
        ++next;
      }
      const int end = next < toggleCount ? std::min(to, toggles[next]) : to;
      pieces[count++] = {bits, stride, from, end - from, inverted};
      if (bits != nullptr) bits += (end - from) * 4;
      from = end;
    }
  };
  for (int column = 0; column < picture.length;) {
    int cells = 1;
    const QImage& glyph = Glyph(picture.text, picture.length, column, &cells);
    const int gx = x0 + column * m_charWidth;
    const int from = std::max(left, gx);
    const int to = std::min(right, gx + glyph.width());
    if (to > from) {
      lay(from, to, glyph.constBits() + glyphRow * glyph.bytesPerLine() + (from - gx) * 4,
          glyph.bytesPerLine());
    }
    column += cells;
  }
  lay(std::clamp(x0 + picture.length * m_charWidth, left, right), right, nullptr, 0);

  for (int i = 0; i < rows; ++i) {
    QRgb* line = lines[i];
    for (int k = 0; k < count; ++k) {
      const Piece& piece = pieces[k];
      QRgb* dst = line + piece.x;
      if (piece.bits == nullptr) {
        std::fill_n(dst, piece.width, piece.inverted ? kBackground ^ kInvertMask : kBackground);
        continue;
      }
      const QRgb* src = reinterpret_cast<const QRgb*>(piece.bits + i * piece.stride);
      if (piece.inverted) {
        for (int x = 0; x < piece.width; ++x) dst[x] = src[x] ^ kInvertMask;
      } else {
        CopyPixels(dst, src, piece.width);
      }
    }
  }
}

// Brings the row's pixels in the image to its picture. Beyond both pictures' extents the
// pixels are background already, so only the part left of them is drawn again.
void TerminalView::DrawRow(int k) {
  RowState& row = Row(k);
  const RowPicture& picture = row.picture;
  if (!picture.known || row.drawn.Matches(picture)) return;
  const QRect rect = RowRect(k);
  const int width = m_image.width();
  int end = width;
  if (row.drawn.known && row.drawn.hpos == picture.hpos) {
    end = std::clamp((std::max(picture.Extent(), row.drawn.Extent()) - picture.hpos) * m_charWidth,
                     0, width);
  }
  uchar* bits = m_image.bits();
  m_lines.resize(rect.height());
  for (int i = 0; i < rect.height(); ++i) m_lines[i] = PixelRow(bits, rect.top() + i);
  DrawPicture(picture, m_lines.data(), 0, rect.height(), 0, end);
  row.drawn = picture;
}

void TerminalView::DrawAllRows() {
  for (int k = 0; k < RowCount(); ++k) DrawRow(k);
}

// The row is about to be drawn on pixel by pixel: from here on only its pixels tell.
void TerminalView::Touch(int k) {
  DrawRow(k);
  RowState& row = Row(k);
  row.picture.known = false;
  row.drawn.known = false;
  m_synced[k] = 0;
}

void TerminalView::TouchRows(QRect clientRect) {
  const QRect r = clientRect & m_image.rect();
  if (r.isEmpty() || RowCount() == 0) return;
  for (int k = r.top() / m_lineHeight; k <= r.bottom() / m_lineHeight; ++k) Touch(k);
}

void TerminalView::SetDeferredRows(bool on) {
  if (!on) {
    for (int k = 0; k < RowCount(); ++k) Touch(k);
  }
  m_deferredRows = on;
}

// Moves the ring by dy pixels (> 0: the contents move down); the rows go with their pixels.
void TerminalView::MoveRows(int dy) {
  const int h = m_image.height();
  const int count = RowCount();
  const int cut = h % m_lineHeight;  // height of a cut last row, 0 if none
  const bool whole = count > 0 && dy % m_lineHeight == 0;
  if (!whole) DrawAllRows();
  const int d = whole ? -dy / m_lineHeight : 0;  // rows the contents move up
  if (d > 0 && cut != 0) DrawRow(count - 1);     // its pixels land on a full row
  m_ringTop = ((m_ringTop - dy) % h + h) % h;
  if (!whole) {
    for (int k = 0; k < count; ++k) Touch(k);
  } else {
    m_rowsTop = ((m_rowsTop + d) % count + count) % count;
    // Rows that came round the ring, and the full row that now holds the cut one's pixels,
    // hold what their pixels happen to show until the uncovered strip is painted.
    int first = d > 0 ? count - d - (cut != 0 ? 1 : 0) : 0;
    int last = d > 0 ? count - 1 : -d - 1;
    for (int k = std::max(0, first); k <= last; ++k) {
      Row(k).picture.known = false;
      Row(k).drawn.known = false;
    }
  }
  std::fill(m_synced.begin(), m_synced.end(), 0);
  if (whole) {
    m_screenShift += dy;  // the screen's pixels follow at the next Present
  } else {
    m_fullUpdate = true;
  }
}

// Moves what the window shows by dy pixels, as the rows have moved, so that only rows
// whose pictures differ from what lands on them are drawn again.
void TerminalView::ShiftScreen(int dy) {
  const int count = RowCount();
  QWidget* port = viewport();
  if (m_fullUpdate || std::abs(dy) >= m_image.height() || !port->isVisible() ||
      !port->updatesEnabled() || dy % m_lineHeight != 0) {
    m_fullUpdate = true;
    return;
  }
  // Qt moves the window's pixels and what waits to be painted, and paints what it uncovers;
  // a caret drawn there moved with them and is painted over where it went.
  port->scroll(0, dy);
  if (!m_caretOnScreen.isEmpty()) {
    m_caretOnScreen.translate(0, dy);
    port->update(m_caretOnScreen);
  }
  const int d = dy / m_lineHeight;  // rows the screen's contents moved down
  if (d > 0) {
    for (int k = count - 1; k >= 0; --k) {
      m_shown[k] = k >= d ? m_shown[k - d] : RowPicture();
    }
  } else {
    for (int k = 0; k < count; ++k) m_shown[k] = k - d < count ? m_shown[k - d] : RowPicture();
    // A cut last row's pixels now fill only the top of a whole row.
    if (m_image.height() % m_lineHeight != 0 && count - 1 + d >= 0) {
      m_shown[count - 1 + d] = RowPicture();
    }
  }
  std::fill(m_synced.begin(), m_synced.end(), 0);
}

// A line drawn over a whole row that holds a known picture reaching no further than the
// line's text and fill: the row's pixels will be the new picture's alone.
bool TerminalView::PaintRowLater(int clientY, const unsigned char* text, int length,
                                 const ScreenLine& line) {
  if (!m_deferredRows || clientY < 0 || clientY % m_lineHeight != 0) return false;
  const int k = clientY / m_lineHeight;
  if (k >= RowCount() || !m_clip.contains(RowRect(k))) return false;
  const RowPicture& current = Row(k).picture;
  if (!current.known || current.hpos != m_hpos ||
      current.Extent() > std::max(length, kScreenColumns)) {
    return false;
  }
  RowPicture& next = m_nextPicture;
  next.known = true;
  next.hpos = static_cast<int16_t>(m_hpos);
  next.length = static_cast<int16_t>(length);
  std::memcpy(next.text, text, length);
  next.spanCount = 0;
  for (const InverseSpan* s = line.Spans.get(); s != nullptr; s = s->Next.get()) {
    if (s->EndColumn == -1 || s->EndColumn <= s->StartColumn) continue;
    if (next.spanCount == RowPicture::kMaxSpans) return false;
    next.spans[next.spanCount][0] = s->StartColumn;
    next.spans[next.spanCount][1] = s->EndColumn;
    ++next.spanCount;
  }
  SetPicture(k, next);
  return true;
}

// The part of row k the screen does not show yet; empty once it does.
QRect TerminalView::UnshownPart(int k) {
  if (m_synced[k]) return QRect();
  const RowPicture& picture = Row(k).picture;
  RowPicture& shown = m_shown[k];
  const QRect rect = RowRect(k);
  if (!picture.known || !shown.known || picture.hpos != shown.hpos) return rect;
  const int end = std::clamp(
      (std::max(picture.Extent(), shown.Extent()) - picture.hpos) * m_charWidth, 0, rect.width());
  if (picture.Matches(shown) || end == 0) {
    shown = picture;
    m_synced[k] = 1;
    return QRect();
  }
  return QRect(0, rect.top(), end, rect.height());
}

// Asks for the paint event over what changed; it draws the rows' pictures on the screen.
void TerminalView::Present() {
  m_presentQueued = false;
  if (m_screenShift != 0 && !m_image.isNull()) {
    const int dy = m_screenShift;
    m_screenShift = 0;
    ShiftScreen(dy);
  }
  if (m_image.isNull() || m_fullUpdate) {
    viewport()->update();
    return;
  }
  QRegion damage;
  for (int k = 0; k < RowCount(); ++k) {
    const QRect part = UnshownPart(k);
    if (!part.isEmpty()) damage += part;
  }
  if (!damage.isEmpty()) viewport()->update(damage);
}

// Draws the client rectangle straight into the window's pixels (screen: the pixel of
// client (0, 0) in it): rows with a picture from their picture, the others from the image.
void TerminalView::DrawOnScreen(QImage& screen, QPoint origin, QRect clientRect) {
  uchar* bits = screen.bits();
  const qsizetype stride = screen.bytesPerLine();
  auto line = [&](int clientY) {
    return reinterpret_cast<QRgb*>(bits + (origin.y() + clientY) * stride) + origin.x();
  };
  const QRect inside = clientRect & m_image.rect();
  if (!inside.isEmpty()) {
    const uchar* imageBits = m_image.constBits();
    for (int k = inside.top() / m_lineHeight; k <= inside.bottom() / m_lineHeight; ++k) {
      const QRect row = RowRect(k);
      const QRect part = inside & row;
      const RowPicture& picture = Row(k).picture;
      if (picture.known) {
        m_lines.resize(part.height());
        for (int i = 0; i < part.height(); ++i) m_lines[i] = line(part.top() + i);
        DrawPicture(picture, m_lines.data(), part.top() - row.top(), part.height(), part.left(),
                    part.right() + 1);
        continue;
      }
      for (int y = part.top(); y <= part.bottom(); ++y) {
        const QRgb* src =
            reinterpret_cast<const QRgb*>(imageBits + RingRow(y) * m_image.bytesPerLine());
        std::memcpy(line(y) + part.left(), src + part.left(), part.width() * 4);
      }
    }
  }
  for (const QRect& outside : QRegion(clientRect).subtracted(m_image.rect())) {
    for (int y = outside.top(); y <= outside.bottom(); ++y) {
      std::fill_n(line(y) + outside.left(), outside.width(), kBackground);
    }
  }
  const QRect caret = m_caretShown ? m_caret & clientRect : QRect();
  for (int y = caret.top(); y <= caret.bottom(); ++y) {
    QRgb* pixels = line(y);
    for (int x = caret.left(); x <= caret.right(); ++x) pixels[x] ^= kInvertMask;
  }
}

void TerminalView::CopyToScreen(QPainter& painter, QRect clientRect) {
  const int h = m_image.height();
  for (int y = clientRect.top(); y <= clientRect.bottom();) {
    const int imageY = RingRow(y);
    const int rows = std::min(clientRect.bottom() + 1 - y, h - imageY);
    painter.drawImage(QPoint(clientRect.left(), y), m_image,
                      QRect(clientRect.left(), imageY, clientRect.width(), rows));
    y += rows;
  }
}

// ---- drawing on the pixels ----

void TerminalView::EraseClient(QRect rect) {
  const QRect r = rect & m_clip;
  if (r.isEmpty() || RowCount() == 0) return;
  for (int k = r.top() / m_lineHeight; k <= r.bottom() / m_lineHeight; ++k) {
    const QRect row = RowRect(k);
    if (m_deferredRows && r.contains(row)) {
      SetPicture(k, BlankPicture());
    } else {
      Touch(k);
      FillRows(r & row, kBackground);
    }
  }
}

void TerminalView::FillRows(QRect rect, QRgb color) {
  const QRect r = rect & m_clip;
  if (r.isEmpty()) return;
  uchar* bits = m_image.bits();
  for (int y = r.top(); y <= r.bottom(); ++y) {
    QRgb* line = PixelRow(bits, y);
    std::fill(line + r.left(), line + r.left() + r.width(), color);
  }
}

void TerminalView::InvertClient(QRect rect) {
  const QRect r = rect & m_clip;
  if (r.isEmpty()) return;
  uchar* bits = m_image.bits();
  for (int y = r.top(); y <= r.bottom(); ++y) {
    QRgb* line = PixelRow(bits, y);
    for (int x = r.left(); x <= r.right(); ++x) line[x] ^= kInvertMask;
  }
}

void TerminalView::BlitRow(int clientX, int clientY, int width) {
  const QRect r = QRect(clientX, clientY, width, m_lineHeight) & m_clip;
  if (r.isEmpty()) return;
  const int bytes = r.width() * 4;
  uchar* bits = m_image.bits();
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const uchar* src = m_row.constScanLine(y - clientY) + (r.left() - clientX) * 4;
    std::memcpy(PixelRow(bits, y) + r.left(), src, bytes);
  }
}

void TerminalView::EraseAndPaint(QRect clientStrip) {
  if (!CanPaint()) return;
  const QRect bounds = m_image.rect();
  m_clip = clientStrip & bounds;
  if (!m_clip.isEmpty()) {
    EraseClient(m_clip);
    PaintScreen();
  }
  m_clip = bounds;
}

QImage TerminalView::ClientImage() const {
  if (m_image.isNull()) return QImage();
  // Bringing the pixels to the rows' pictures changes nothing that the view shows.
  const_cast<TerminalView*>(this)->DrawAllRows();
  QImage out(m_image.size(), QImage::Format_RGB32);
  for (int y = 0; y < out.height(); ++y) {
    std::memcpy(out.scanLine(y), m_image.constScanLine(RingRow(y)), out.bytesPerLine());
  }
  return out;
}

// ---- painting ----

void TerminalView::PaintScreen() {
  if (!CanPaint()) return;
  ScreenBuffer& buffer = *m_window.Buffer();
  for (int i = 0; i < buffer.Count(); ++i) {
    const ScreenLine& line = buffer.At(i);
    if (!line.Clean || m_paintAll) PaintLine(m_lineHeight * i, line);
  }
}

void TerminalView::PaintLine(int y, const ScreenLine& line) {
  const int n = line.Length();
  if (n > kLineCapacity) return;
  const int clientX = -m_hpos * m_charWidth;
  const int clientY = y - m_vpos * m_lineHeight;
  // A row that lies wholly outside the part being painted would be clipped away anyway.
  if (!QRect(clientX, clientY, kLineCapacity * m_charWidth, m_lineHeight).intersects(m_clip)) {
    return;
  }
  unsigned char copy[kLineCapacity + 1];
  std::memcpy(copy, line.Text, n);
  copy[n] = 0;
  DecodeHzLine(copy, m_window.Delimiters, m_window.Mode.HzInputOff);
  if (PaintRowLater(clientY, copy, n, line)) return;

  TouchRows(QRect(0, clientY, m_image.width(), m_lineHeight) & m_clip);
  RenderRow(copy, n);
  // Text, then fill spaces to column 80, drawn opaquely; an empty line is all fill, so a
  // row whose text was erased is cleared on screen.
  BlitRow(clientX, clientY, std::max(n, kScreenColumns) * m_charWidth);

  // Closed spans, the last of the list first.
  std::vector<const InverseSpan*> spans;
  for (const InverseSpan* s = line.Spans.get(); s != nullptr; s = s->Next.get()) {
    spans.push_back(s);
  }
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    const InverseSpan& span = **it;
    if (span.EndColumn == -1 || span.EndColumn <= span.StartColumn) continue;
    InvertClient(QRect(clientX + span.StartColumn * m_charWidth, clientY,
                       (span.EndColumn - span.StartColumn) * m_charWidth, m_lineHeight));
  }
}

// The glyph for the cell at column, and how many cells it covers.
const QImage& TerminalView::Glyph(const unsigned char* text, int length, int column, int* cells) {
  const unsigned char c = text[column];
  if (c >= 0xA1 && column + 1 < length) {
    const char32_t ch = Gb2312ToUnicode(c, text[column + 1]);
    if (ch != 0) {
      *cells = 2;
      return ChineseGlyph(ch);
    }
  }
  *cells = 1;
  // NUL stands only where an empty display character replaced a delimiter: a blank cell.
  if (c == 0) return AsciiGlyph(' ');
  return c >= 0x20 && c <= 0x7E ? AsciiGlyph(c) : ReplacementGlyph();
}

void TerminalView::RenderRow(const unsigned char* text, int length) {
  for (int column = 0; column < length;) {
    int cells = 1;
    DrawCell(Glyph(text, length, column, &cells), column);
    column += cells;
  }
  for (int y = 0; y < m_lineHeight; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(m_row.scanLine(y));
    std::fill(line + length * m_charWidth, line + m_row.width(), kBackground);
  }
}

void TerminalView::DrawCell(const QImage& glyph, int column) {
  CopyInto(m_row, column * m_charWidth, 0, glyph);
}

const QImage& TerminalView::AsciiGlyph(unsigned char c) {
  QImage& glyph = m_asciiGlyphs[c - 0x20];
  if (glyph.isNull()) {
    glyph = QImage(m_charWidth, m_lineHeight, QImage::Format_RGB32);
    glyph.fill(kBackground);
    if (c != ' ') {
      QPainter p(&glyph);
      p.setFont(m_font);
      p.setPen(Qt::black);
      p.drawText(0, m_ascent, QString(QLatin1Char(static_cast<char>(c))));
    }
  }
  return glyph;
}

const QImage& TerminalView::ChineseGlyph(char32_t ch) {
  auto it = m_chineseGlyphs.find(ch);
  if (it != m_chineseGlyphs.end()) return *it;
  QImage glyph(2 * m_charWidth, m_lineHeight, QImage::Format_RGB32);
  glyph.fill(kBackground);
  {
    QPainter p(&glyph);
    p.setFont(m_chineseFont);
    p.setPen(Qt::black);
    const QString s = QString::fromUcs4(&ch, 1);
    const int advance = QFontMetrics(m_chineseFont).horizontalAdvance(s);
    p.drawText((glyph.width() - advance) / 2,
               (m_lineHeight - m_chineseHeight) / 2 + m_chineseAscent, s);
  }
  return *m_chineseGlyphs.insert(ch, glyph);
}

const QImage& TerminalView::ReplacementGlyph() {
  if (m_replacement.isNull()) {
    m_replacement = QImage(m_charWidth, m_lineHeight, QImage::Format_RGB32);
    m_replacement.fill(kBackground);
    QPainter p(&m_replacement);
    p.setPen(Qt::black);
    const int inset = std::max(1, m_charWidth / 5);
    p.drawRect(inset, m_lineHeight / 4, m_charWidth - 2 * inset - 1, m_lineHeight / 2);
  }
  return m_replacement;
}

void TerminalView::RepaintErased() {
  EraseAndPaint(m_image.rect());
  PresentLater();
}

// The receive batch ends with its own repaint, which asks for what changed by then; rows
// erased and drawn the same again in between are not drawn on the screen twice. Without
// such a repaint the event loop asks.
void TerminalView::PresentLater() {
  if (m_presentQueued) return;
  m_presentQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (m_presentQueued) Present();
      },
      Qt::QueuedConnection);
}

void TerminalView::RepaintDirty() {
  PaintScreen();
  Present();
}

void TerminalView::RedrawScreen() {
  ScreenBuffer* buffer = m_window.Buffer();
  if (buffer == nullptr || m_detached) return;
  buffer->MarkAllDirty();
  EraseAndPaint(m_image.rect());
  Present();
  buffer->MarkAllClean();
}

// ---- caret ----

void TerminalView::ShowTerminalCaret() {
  if (m_detached || m_window.Buffer() == nullptr) return;
  const ScreenBuffer& buffer = *m_window.Buffer();
  const int colOffset = buffer.CursorColumn - m_hpos;
  const int rowOffset = buffer.CursorRow - m_vpos;
  if (colOffset < 0 || rowOffset < 0 || !m_window.IsCreated()) return;
  if (m_caretShown) viewport()->update(m_caret);
  if (m_window.Mode.HzInputOff) {
    m_caret = QRect(colOffset * m_charWidth, rowOffset * m_lineHeight, m_charWidth, 2);
  } else {
    m_caret = QRect(colOffset * m_charWidth, (rowOffset - 1) * m_lineHeight, 2, m_lineHeight);
  }
  m_caretShown = true;
  viewport()->update(m_caret);
}

// The caret goes with the contents; both places are shown again.
void TerminalView::MoveCaret(int dx, int dy) {
  if (!m_caretShown) return;
  viewport()->update(m_caret);
  m_caret.translate(dx, dy);
  viewport()->update(m_caret);
}

void TerminalView::HideTerminalCaret() {
  if (!m_caretShown) return;
  m_caretShown = false;
  viewport()->update(m_caret);
}

// ---- scroller ----

void TerminalView::SyncScrollBars() {
  const int columns = m_charWidth > 0 ? viewport()->width() / m_charWidth : 1;
  const int rows = m_lineHeight > 0 ? viewport()->height() / m_lineHeight : 1;
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  const QSignalBlocker blockH(h);
  const QSignalBlocker blockV(v);
  h->setRange(0, std::max(0, m_hrange));
  v->setRange(0, std::max(0, m_vrange));
  h->setPageStep(std::max(1, columns));
  v->setPageStep(std::max(1, rows));
  h->setValue(m_hpos);
  v->setValue(m_vpos);
}

void TerminalView::ScrollTo(int column, int row) {
  column = std::clamp(column, 0, std::max(0, m_hrange));
  row = std::clamp(row, 0, std::max(0, m_vrange));
  const int dx = (m_hpos - column) * m_hunit;  // > 0: the contents move right
  const int dy = (m_vpos - row) * m_vunit;     // > 0: the contents move down
  m_hpos = column;
  m_vpos = row;
  if (dx != 0 || dy != 0) {
    MoveCaret(dx, dy);
    if (CanPaint()) {
      const int w = m_image.width();
      const int h = m_image.height();
      QRect rowsUncovered;
      QRect columnsUncovered;
      if (std::abs(dy) >= h || std::abs(dx) >= w) {
        rowsUncovered = m_image.rect();
      } else {
        if (dy != 0) {
          MoveRows(dy);
          rowsUncovered = dy > 0 ? QRect(0, 0, w, dy) : QRect(0, h + dy, w, -dy);
        }
        if (dx != 0) {
          // Every row's pixels move sideways: from here on only they tell what a row holds.
          for (int k = 0; k < RowCount(); ++k) Touch(k);
          m_fullUpdate = true;
          const int keep = w - std::abs(dx);
          for (int y = 0; y < h; ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(m_image.scanLine(y));
            if (dx > 0) {
              std::memmove(line + dx, line, keep * 4);
            } else {
              std::memmove(line, line - dx, keep * 4);
            }
          }
          columnsUncovered = dx > 0 ? QRect(0, 0, dx, h) : QRect(w + dx, 0, -dx, h);
        }
      }
      // What a scroll uncovers is drawn from the buffer, clean lines included: a clean line
      // is only known to be on the screen where the screen showed it.
      m_paintAll = true;
      if (!rowsUncovered.isEmpty()) EraseAndPaint(rowsUncovered);
      if (!columnsUncovered.isEmpty()) EraseAndPaint(columnsUncovered);
      m_paintAll = false;
      Present();
    } else {
      viewport()->update();
    }
  }
  SyncScrollBars();
}

void TerminalView::ScrollBy(int columns, int rows) { ScrollTo(m_hpos + columns, m_vpos + rows); }

void TerminalView::SetRanges(int columns, int rows) {
  m_hrange = columns;
  m_vrange = rows;
  ScrollTo(m_hpos, m_vpos);
}

void TerminalView::VerticalScrollRequest(int row) {
  if (m_detached) return;
  if (ScreenBuffer* buffer = m_window.Buffer()) buffer->MarkAllDirty();
  ScrollTo(m_hpos, row);
}

void TerminalView::HorizontalScrollRequest(int column) {
  if (m_detached) return;
  ScrollTo(column, m_vpos);
  if (ScreenBuffer* buffer = m_window.Buffer()) buffer->MarkAllDirty();
}

void TerminalView::scrollContentsBy(int, int) {
  // The scroller moves the contents itself (ScrollTo); the bars only show its position.
}

void TerminalView::ScrollUpOneLine() {
  if (!CanPaint()) return;
  const int h = m_image.height();
  MoveCaret(0, -m_lineHeight);
  if (m_lineHeight >= h) {
    EraseAndPaint(m_image.rect());
  } else {
    MoveRows(-m_lineHeight);
    EraseAndPaint(QRect(0, h - m_lineHeight, m_image.width(), m_lineHeight));
  }
  PresentLater();  // a flood of lines moves the screen once per batch
}

void TerminalView::ScrollCursorIntoView() {
  ScreenBuffer* buffer = m_window.Buffer();
  if (buffer == nullptr || m_detached || m_lineHeight == 0) return;
  const int r = std::clamp<int>(buffer->CursorRow - 1, 0, buffer->Count() - 1);
  buffer->At(r).Clean = false;
  const int d = r - m_vpos;
  if (d < 0) ScrollBy(0, d);
  const int visible = ClientRect.height() / m_lineHeight;
  if (d + 1 > visible) ScrollBy(0, d + 1 - visible);
}

// ---- size and focus responses ----

void TerminalView::OnSize(int height) {
  ScreenBuffer* buffer = m_window.Buffer();
  if (m_detached || m_lineHeight == 0 || buffer == nullptr) return;
  buffer->MarkAllDirty();
  SyncScrollBars();
  const bool caretFollows = m_window.HasFocus && m_window.LoopRunning;
  if (caretFollows) HideTerminalCaret();
  SetRanges(kScreenColumns, kScreenRows - std::max(0, height) / m_lineHeight);
  if (m_window.IsCreated()) ClientRect = viewport()->rect();
  if (caretFollows) {
    m_window.ScrollCursorIntoView();
    ShowTerminalCaret();
  }
}

void TerminalView::OnSetFocus() {
  if (ScreenBuffer* buffer = m_window.Buffer()) buffer->MarkAllDirty();
  m_window.HasFocus = true;
  if (m_window.LoopRunning) ShowTerminalCaret();
}

void TerminalView::OnKillFocus() {
  if (m_window.LoopRunning) HideTerminalCaret();
  m_window.HasFocus = false;
}

// ---- Qt events ----

bool TerminalView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize && !m_detached) {
    const bool result = QAbstractScrollArea::viewportEvent(event);
    // The whole client area is redrawn after any change of its size.
    ResetImage(viewport()->size());
    OnSize(viewport()->height());
    EraseAndPaint(m_image.rect());
    Present();
    return result;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void TerminalView::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  const QRect all = viewport()->rect();
  if (m_image.isNull()) {
    p.fillRect(all, QColor::fromRgb(kBackground));
    return;
  }
  const QRegion region = event->region();
  const QRect imageRect = m_image.rect();
  const QRect touched = region.boundingRect() & imageRect;
  const int first = touched.isEmpty() ? 0 : touched.top() / std::max(1, m_lineHeight);
  const int last = touched.isEmpty()
                       ? -1
                       : std::min(RowCount() - 1, touched.bottom() / std::max(1, m_lineHeight));

  // Painting into the window's own pixels (a grab of the widget paints elsewhere).
  QBackingStore* store = viewport()->backingStore();
  QPaintDevice* device = p.paintEngine() != nullptr ? p.paintEngine()->paintDevice() : nullptr;
  const bool toScreen = store != nullptr && device != nullptr && device == store->paintDevice();
  // 32-bit pixels one to one: the rows' pictures are drawn straight into them (all the
  // view's pixels are opaque, so they read the same premultiplied).
  QImage* screen = nullptr;
  QPoint origin;
  if (toScreen && device->devType() == QInternal::Image) {
    auto* image = static_cast<QImage*>(device);
    const QTransform t = p.deviceTransform();
    origin = QPoint(qRound(t.dx()), qRound(t.dy()));
    const QImage::Format format = image->format();
    if ((format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied) &&
        image->devicePixelRatio() == 1.0 && t.type() <= QTransform::TxTranslate &&
        QPointF(origin) == QPointF(t.dx(), t.dy()) &&
        image->rect().contains(all.translated(origin))) {
      screen = image;
    }
  }

  if (screen != nullptr) {
    for (const QRect& r : region) DrawOnScreen(*screen, origin, r & all);
  } else {
    for (int k = first; k <= last; ++k) DrawRow(k);
    const int w = m_image.width();
    const int h = m_image.height();
    // One rectangle at a time: a clip of one rectangle keeps the image copy a plain blit.
    const bool clipEach = region.rectCount() > 1;
    for (const QRect& r : region) {
      if (clipEach) p.setClipRect(r);
      const QRect inside = r & imageRect;
      if (!inside.isEmpty()) CopyToScreen(p, inside);
      if (all.width() > w) p.fillRect(r & QRect(w, 0, all.width() - w, all.height()), Qt::white);
      if (all.height() > h) p.fillRect(r & QRect(0, h, all.width(), all.height() - h), Qt::white);
      if (m_caretShown && m_caret.intersects(r)) {
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(m_caret & r, Qt::white);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      }
    }
  }
  if (!toScreen) return;

  // Where the screen shows the caret, and what it shows row by row.
  if (QRegion(m_caretOnScreen).subtracted(region).isEmpty()) m_caretOnScreen = QRect();
  if (m_caretShown && region.intersects(m_caret)) m_caretOnScreen |= m_caret;
  for (int k = first; k <= last; ++k) {
    const QRect part = UnshownPart(k);
    if (part.isEmpty()) continue;
    if (QRegion(part).subtracted(region).isEmpty()) {
      m_shown[k] = Row(k).picture;
      m_synced[k] = 1;
    } else if (region.intersects(RowRect(k))) {
      m_shown[k].known = false;  // partly copied
    }
  }
  m_fullUpdate = false;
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
  if (event->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) {
    event->ignore();  // the menu bar's and the desktop's
    return;
  }
  m_window.KeyPressed(TranslateKeyEvent(*event));
  event->accept();
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
  if (!m_detached && !event->commitString().isEmpty()) {
    KeyCodes codes;
    codes.chars = TextToCodes(event->commitString());
    m_window.KeyPressed(codes);
  }
  event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle: {
      QRect r = m_caretShown ? m_caret : QRect(0, 0, 1, m_lineHeight);
      return r.translated(viewport()->pos());
    }
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
  if (!m_detached && event->button() == Qt::RightButton) {
    m_window.ToggleInputMode();
    event->accept();
    return;
  }
  QAbstractScrollArea::mousePressEvent(event);
}

// Qt turns a quick second press into a double click; each press of the right button counts.
void TerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!m_detached && event->button() == Qt::RightButton) return mousePressEvent(event);
  QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void TerminalView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();  // the right button switches the input mode instead
}

}  // namespace qilfen
