/*
 * Runs the cell terminal on the view. Received bytes go through the interpreter into the cell
 * screen and a repaint is requested, which comes back as PaintCells. In the other direction, keys
 * and text become bytes under the modes the interpreter holds at that moment, and leave through
 * Send. The constructor registers the object with the view as cell surface and event filter and
 * the destructor undoes both, so the view and the line session must outlive it.
 */
#include "shell/AnsiScreen.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

#include "core/AnsiKeys.h"
#include "core/AnsiTerminal.h"
#include "core/CellScreen.h"
#include "serial/LineSession.h"
#include "shell/CellPainter.h"
#include "shell/TerminalView.h"

namespace qilfen {

namespace {

// An empty result sends CellKey on to the key's text. The function keys are mapped by offset, F3
// being AnsiKey::F1 + 2, so AnsiKey must keep F1 to F12 consecutive and in order.
std::optional<AnsiKey> KeyOf(int key) {
  switch (key) {
    case Qt::Key_Up:
      return AnsiKey::Up;
    case Qt::Key_Down:
      return AnsiKey::Down;
    case Qt::Key_Right:
      return AnsiKey::Right;
    case Qt::Key_Left:
      return AnsiKey::Left;
    case Qt::Key_Home:
      return AnsiKey::Home;
    case Qt::Key_End:
      return AnsiKey::End;
    case Qt::Key_Insert:
      return AnsiKey::Insert;
    case Qt::Key_Delete:
      return AnsiKey::Delete;
    case Qt::Key_PageUp:
      return AnsiKey::PageUp;
    case Qt::Key_PageDown:
      return AnsiKey::PageDown;
    case Qt::Key_Backspace:
      return AnsiKey::Backspace;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return AnsiKey::Enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return AnsiKey::Tab;
    case Qt::Key_Escape:
      return AnsiKey::Escape;
    default:
      break;
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
    return static_cast<AnsiKey>(static_cast<int>(AnsiKey::F1) + (key - Qt::Key_F1));
  }
  return std::nullopt;
}

}  // namespace

// Terminal is built on a reference to Screen, so Screen must stay declared before it.
struct AnsiScreen::Model {
  explicit Model(const Options& options)
      : Screen(options.Columns, options.Rows),
        Terminal(Screen, LineEncoding(options)),
        Painter(options.Palette) {}
  CellScreen Screen;
  AnsiTerminal Terminal;
  CellPainter Painter;
};

AnsiScreen::AnsiScreen(LineSession& line, TerminalView& view, Options& options, QObject* parent)
    : QObject(parent),
      m_line(line),
      m_view(view),
      m_options(options),
      m_model(std::make_unique<Model>(options)) {
  // Without a value in the options the interpreter keeps its own default.
  if (options.AmbiguousWide) m_model->Terminal.SetAmbiguousWide(*options.AmbiguousWide);
  m_view.SetCellSurface(this);
  m_view.installEventFilter(this);
}

bool AnsiScreen::eventFilter(QObject* watched, QEvent* event) {
  // F1 goes to the far end, not to the menu's help.
  if (watched == &m_view && event->type() == QEvent::ShortcutOverride) {
    // Accepting the override makes Qt deliver F1 as an ordinary key press instead of triggering a
    // shortcut. The modifiers are not looked at, so Shift+F1 is taken as well.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F1) {
      key->accept();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

const CellScreen& AnsiScreen::Screen() const { return m_model->Screen; }
const AnsiTerminal& AnsiScreen::Terminal() const { return m_model->Terminal; }
int AnsiScreen::Columns() const { return m_model->Screen.Columns(); }
int AnsiScreen::Rows() const { return m_model->Screen.Rows(); }

QString AnsiScreen::RowText(int row) const {
  std::u32string text;
  for (const Cell& cell : m_model->Screen.Line(row)) {
    // A cell of width 0 is the right half of the wide character before it, which has already been
    // added.
    if (cell.Width == 0) continue;
    text += cell.Char;
    for (const char32_t mark : cell.Marks) {
      if (mark != 0) text += mark;
    }
  }
  while (!text.empty() && text.back() == U' ') text.pop_back();
  return QString::fromStdU32String(text);
}

AnsiScreen::~AnsiScreen() {
  m_view.removeEventFilter(this);
  m_view.SetCellSurface(nullptr);
}

// Replies go out in the same call that fed the bytes. The title is compared with the last one
// told, so a batch that leaves it alone emits nothing. The update only schedules a paint, and Qt
// merges several batches into one.
void AnsiScreen::BatchReceived(std::string_view bytes) {
  m_model->Terminal.Feed(bytes);
  if (!m_model->Terminal.Replies().empty()) Send(m_model->Terminal.TakeReplies());
  if (m_model->Terminal.Title() != m_title) {
    m_title = m_model->Terminal.Title();
    emit TitleChanged(QString::fromStdString(m_title));
  }
  m_view.viewport()->update();
}

// Both sizes are at least 1 because the painting and resizing code divides by them.
CellMetrics AnsiScreen::Metrics() const {
  return {.CharWidth = std::max(1, m_view.CharWidth()),
          .LineHeight = std::max(1, m_view.LineHeight()),
          .Font = m_view.FontDescription(),
          .ChineseFont = m_view.ChineseFont()};
}

void AnsiScreen::PaintCells(QPainter& painter, const QRect& area) {
  const CellMetrics metrics = Metrics();
  // Beyond the last column and row: the background.
  painter.fillRect(area, QColor::fromRgb(CellRgb(kDefaultColor, m_options.Palette, false, false)));
  m_model->Painter.Paint(painter, m_model->Screen, metrics, area,
                         m_model->Terminal.CursorVisible() && m_view.hasFocus());
}

// Named keys are tried first, then the key's text. Returning true keeps the key from the view,
// even when nothing could be sent for it.
bool AnsiScreen::CellKey(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods = event.modifiers();
  int modifiers = 0;
  if ((mods & Qt::ShiftModifier) != 0) modifiers |= AnsiShift;
  if ((mods & Qt::AltModifier) != 0) modifiers |= AnsiAlt;
  if ((mods & Qt::ControlModifier) != 0) modifiers |= AnsiControl;
  if (const auto key = KeyOf(event.key())) {
    // Qt reports Shift+Tab as Backtab, which KeyOf folds into Tab, so the shift is put back here.
    if (event.key() == Qt::Key_Backtab) modifiers |= AnsiShift;
    Send(AnsiKeyBytes(*key, modifiers,
                      {.ApplicationCursor = m_model->Terminal.ApplicationCursorKeys(),
                       .BackspaceSendsBs = m_options.BackspaceSendsBs}));
    return true;
  }
  const QString text = event.text();
  if (text.isEmpty()) return (mods & Qt::AltModifier) == 0;  // Alt alone: the menu's
  if ((mods & Qt::AltModifier) != 0) {
    // Alt with a key that types: ESC, then the key.
    int skipped = 0;
    // Encoded before the ESC is added, so that a character the encoding cannot carry does not send
    // a lone ESC. Alt+x sends 1B 78.
    const std::string bytes =
        AnsiTextBytes(LineEncoding(m_options), text.toStdU32String(), false, &skipped);
    if (!bytes.empty()) Send("\x1b" + bytes);
    return true;
  }
  SendText(text, false);
  return true;
}

void AnsiScreen::CellText(const QString& text) { SendText(text, false); }

void AnsiScreen::SendText(const QString& text, bool paste) {
  int skipped = 0;
  const std::string bytes = AnsiTextBytes(LineEncoding(m_options), text.toStdU32String(),
                                          paste && m_model->Terminal.BracketedPaste(), &skipped);
  // The notice gives the running total, not this call's count: 2 characters left out and then 3
  // are told as 5.
  if (skipped > 0) {
    m_unsent += skipped;
    emit Noticed(QStringLiteral("%1 characters not sent: %2 cannot carry them")
                     .arg(m_unsent)
                     .arg(QString::fromLatin1(EncodingName(LineEncoding(m_options)))));
  }
  if (!bytes.empty()) Send(bytes);
}

// Encodes without sending or telling; the caller does both, with Skipped and Lines as its figures.
// Lines counts an unfinished last line too: "a\nb" and "a\nb\n" both give 2, empty text gives 0.
PasteBytes AnsiScreen::EncodePaste(const QString& text) {
  PasteBytes paste;
  paste.Bytes = AnsiTextBytes(LineEncoding(m_options), text.toStdU32String(),
                              m_model->Terminal.BracketedPaste(), &paste.Skipped);
  paste.Lines = static_cast<int>(text.count(QLatin1Char('\n')));
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) ++paste.Lines;
  m_unsent += paste.Skipped;
  return paste;
}

void AnsiScreen::Send(const std::string& bytes) { m_line.Send({bytes}); }

void AnsiScreen::CellAreaResized(const QSize& size) {
  const CellMetrics metrics = Metrics();
  // Tests the view's own width, since Metrics has already raised a 0 to 1 and would make every
  // pixel a column.
  if (m_view.CharWidth() <= 0) return;
  const int columns = ClampColumns(size.width() / metrics.CharWidth);
  const int rows = ClampRows(size.height() / metrics.LineHeight);
  // Dividing drops a part of a cell: 805 pixels at 10 per character are 80 columns, the same as
  // 800. Stopping here spares the screen and the line a resize when only such a remainder changed.
  if (columns == m_model->Screen.Columns() && rows == m_model->Screen.Rows()) return;
  m_model->Screen.Resize(columns, rows);
  m_options.Columns = columns;
  m_options.Rows = rows;
  m_line.SetWindowSize(static_cast<uint16_t>(columns), static_cast<uint16_t>(rows));
  m_view.viewport()->update();
}

// The inverse of CellAreaResized: 80 by 24 cells of 10 by 20 pixels give 800 by 480, which divides
// back to the same size.
QSize AnsiScreen::CellAreaSize() const {
  const CellMetrics metrics = Metrics();
  return {m_model->Screen.Columns() * metrics.CharWidth,
          m_model->Screen.Rows() * metrics.LineHeight};
}

}  // namespace qilfen
