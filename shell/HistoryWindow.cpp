/*
 * Collects the lines that scroll off the terminal and shows them in a window, followed by the
 * lines now on the screen. The document holds m_historyBlocks blocks of history and then the
 * screen's text; a refresh takes the screen's text off, adds the new history lines, trims the
 * oldest and puts the current screen back. HistoryControl feeds the history from TopLineLeft
 * whether or not a window exists, while BatchReceived only starts the timer that leads to a
 * refresh.
 */
#include "shell/HistoryWindow.h"

#include <QApplication>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/ScreenText.h"

namespace qilfen {

HistoryWindow::HistoryWindow(const ScreenHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), m_history(history) {
  setObjectName(QStringLiteral("History"));
  setWindowTitle(QStringLiteral("History"));
  m_text = new QPlainTextEdit(this);
  m_text->setReadOnly(true);
  m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  m_text->setUndoRedoEnabled(false);
  m_find = new QLineEdit(this);
  m_find->setObjectName(QStringLiteral("find"));
  m_find->setPlaceholderText(QStringLiteral("Find"));
  m_findResult = new QLabel(this);
  auto* findRow = new QHBoxLayout;
  findRow->addWidget(m_find, 1);
  findRow->addWidget(m_findResult);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_text, 1);
  layout->addLayout(findRow);
  m_find->hide();
  m_findResult->hide();
  auto* find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, this, &HistoryWindow::ShowFind);
  // The terminal's copy key works here too (Ctrl+C is the text field's own).
  auto* copy = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), this);
  connect(copy, &QShortcut::activated, m_text, &QPlainTextEdit::copy);
  auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), m_find);
  // Limits Escape to the find field itself, so the key has this effect only while the field has
  // the focus.
  close->setContext(Qt::WidgetShortcut);
  connect(close, &QShortcut::activated, this, [this] {
    m_find->hide();
    m_findResult->hide();
    m_text->setFocus();
  });
  connect(m_find, &QLineEdit::returnPressed, this, [this] {
    // returnPressed carries no modifiers, so Shift is asked for here; Shift+Return searches
    // backwards.
    const bool back = QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
    const bool found = Find(m_find->text(), back);
    m_findResult->setText(found ? QString() : QStringLiteral("not found"));
    m_findResult->setVisible(!found);
  });
  resize(700, 500);
}

void HistoryWindow::SetFonts(const QFont& latin, const QFont& chinese) {
  // The families the terminal's fonts resolved to ("Courier" itself may name none here).
  QFont font = latin;
  // The Latin family comes first and the Chinese one serves the characters it lacks.
  font.setFamilies({QFontInfo(latin).family(), QFontInfo(chinese).family()});
  font.setStyleHint(QFont::TypeWriter);
  m_text->setFont(font);
}

void HistoryWindow::ShowFind() {
  m_find->show();
  m_find->setFocus();
  m_find->selectAll();
}

// Searches from the cursor, then once more from the far end, so a match on the other side of the
// cursor is found too. No case flag is set, so capitals and small letters match each other. An
// empty text is never found.
bool HistoryWindow::Find(const QString& text, bool backwards) {
  if (text.isEmpty()) return false;
  const QTextDocument::FindFlags flags =
      backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  if (m_text->find(text, flags)) return true;
  QTextCursor wrap = m_text->textCursor();
  wrap.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
  m_text->setTextCursor(wrap);
  return m_text->find(text, flags);
}

void HistoryWindow::Refresh(const std::vector<std::string>& screen) {
  QScrollBar* bar = m_text->verticalScrollBar();
  // Position and maximum are taken before the edits, which change both; the last line of this
  // method needs the old values.
  const bool atBottom = bar->value() >= bar->maximum();
  const int keptValue = bar->value();
  const int total = m_history.Size();
  // Added counts lines ever added, not lines held, so the difference is right even when the
  // history is full and its size no longer changes.
  const uint64_t fresh = m_history.Added() - m_shownAdded;
  int trimmed = 0;

  QTextDocument* doc = m_text->document();
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  // With as many new lines as the history holds, no line shown before is still in it. An empty
  // history also comes this way, since 0 >= 0.
  if (m_empty || fresh >= static_cast<uint64_t>(total)) {
    // Nothing shown is kept: the document is built again.
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    trimmed = m_historyBlocks;
    m_historyBlocks = 0;
  } else {
    // The screen's lines go; history lines come and go at the ends.
    if (m_historyBlocks > 0) {
      const QTextBlock last = doc->findBlockByNumber(m_historyBlocks - 1);
      // A block's length includes its separator, so this is the end of the last history line's
      // text. The separator goes with the screen's lines, and the text added next brings its own.
      cursor.setPosition(last.position() + last.length() - 1);
    }
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  QString add;
  const int firstNew = m_historyBlocks == 0 ? 0 : total - static_cast<int>(fresh);
  for (int i = firstNew; i < total; ++i) {
    // The line break goes before a line, not after it, so the document has no empty last block;
    // the first line of an empty document gets none.
    if (m_historyBlocks > 0 || i > firstNew) add += QLatin1Char('\n');
    add += QString::fromStdString(m_history.Line(i));
  }
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(add);
  // The blocks now in the document less those the history holds. With 1000 shown, 3 added and 1000
  // held, the 3 oldest go; with 400 shown, 3 added and 403 held, none do.
  const int excess = m_historyBlocks + (total - firstNew) - total;
  if (m_historyBlocks > 0 && excess > 0) {
    cursor.setPosition(0);
    // The selection ends at the start of the first block kept, so the separators of the removed
    // lines go too.
    cursor.setPosition(doc->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    trimmed += excess;
  }
  m_historyBlocks = total;
  // The screen's empty rows below its last text would leave the view at the bottom blank.
  size_t shown = screen.size();
  while (shown > 0 && screen[shown - 1].empty()) --shown;
  QString tail;
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0 || total > 0) tail += QLatin1Char('\n');
    tail += QString::fromStdString(screen[i]);
  }
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(tail);
  cursor.endEditBlock();
  m_shownAdded = m_history.Added();
  m_empty = false;
  bar->setValue(atBottom ? bar->maximum() : std::max(0, keptValue - trimmed));
}

HistoryControl::HistoryControl(const ScreenBuffer& buffer, const DelimiterSet& delimiters,
                               const InputMode& mode, int limit, QWidget* windowParent)
    : QObject(nullptr),
      m_buffer(buffer),
      m_delimiters(delimiters),
      m_mode(mode),
      m_windowParent(windowParent),
      m_history(limit),
      m_timer(new QTimer(this)) {
  // The window follows at most every 50 ms, however fast lines come.
  m_timer->setSingleShot(true);
  m_timer->setInterval(50);
  connect(m_timer, &QTimer::timeout, this, &HistoryControl::Refresh);
}

// The window reads m_history through a reference, so it must be destroyed before that member, even
// though its parent would otherwise free it later.
HistoryControl::~HistoryControl() { delete m_window.data(); }

void HistoryControl::TopLineLeft(const ScreenLine& line) {
  // The line is added with the delimiters and the input mode in force as it leaves the screen.
  m_history.Add({reinterpret_cast<const char*>(line.Text), static_cast<size_t>(line.Length())},
                m_delimiters, m_mode.HzInputOff);
}

void HistoryControl::BatchReceived(std::string_view) {
  // The bytes are ignored, since Refresh reads the whole buffer. Starting only an idle timer keeps
  // a steady flow from postponing the refresh.
  if (m_window && m_window->isVisible() && !m_timer->isActive()) m_timer->start();
}

void HistoryControl::Refresh() {
  // The window can be destroyed by its parent between the timer's start and its timeout.
  if (!m_window) return;
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(m_buffer.Count()));
  for (int i = 0; i < m_buffer.Count(); ++i) {
    lines.push_back(ShownText(m_buffer.At(i), m_delimiters, m_mode.HzInputOff));
  }
  m_window->Refresh(lines);
}

void HistoryControl::Show(const QFont& latin, const QFont& chinese) {
  if (!m_window) {
    m_window = new HistoryWindow(m_history, m_windowParent);
    // Fonts are set only when the window is created; a later Show of the same window leaves them
    // as they are.
    m_window->SetFonts(latin, chinese);
  }
  // Done before showing, because a hidden window is not kept up to date by BatchReceived.
  Refresh();
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
}

}  // namespace qilfen
