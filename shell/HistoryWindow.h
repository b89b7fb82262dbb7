// The history's window: the lines that left the top of the screen (core/ScreenHistory) with
// the current screen below them. HistoryControl feeds the history from the receive fan-out
// and refreshes the window at most every 50 ms while it shows. The window follows new lines while
// it is scrolled to the bottom and stays where it is otherwise; Ctrl+F finds text. Its document is
// changed at the ends only: lines that left the screen go in before the screen's lines, the oldest
// go from the top, and the screen's lines are replaced, so a refresh costs what changed, not the
// whole history.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "core/KeyboardEncoder.h"
#include "core/ScreenBuffer.h"
#include "core/ScreenHistory.h"
#include "serial/ReceivePump.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace qilfen {

class HistoryWindow : public QWidget {
  Q_OBJECT
 public:
  HistoryWindow(const ScreenHistory& history, QWidget* parent = nullptr);

  void SetFonts(const QFont& latin, const QFont& chinese);
  // The screen's lines now (UTF-8, top first); the window shows them on its next refresh.
  void Refresh(const std::vector<std::string>& screen);
  // Finds text from the selection on, wrapping once; false when it is nowhere.
  bool Find(const QString& text, bool backwards = false);

  QPlainTextEdit* Text() const { return m_text; }
  QLineEdit* FindField() const { return m_find; }

 private:
  void ShowFind();

  const ScreenHistory& m_history;
  QPlainTextEdit* m_text;
  QLineEdit* m_find;
  QLabel* m_findResult;
  uint64_t m_shownAdded = 0;  // history lines added when the document was last changed
  int m_historyBlocks = 0;    // blocks of the document that hold history lines
  bool m_empty = true;
};

// The history fed with the lines that leave the screen, and its window on demand.
class HistoryControl : public QObject, public ReceiveListener {
  Q_OBJECT
 public:
  // The screen's buffer, delimiters and input mode, read as the lines leave and are shown.
  HistoryControl(const ScreenBuffer& buffer, const DelimiterSet& delimiters, const InputMode& mode,
                 int limit, QWidget* windowParent);
  ~HistoryControl() override;

  void BatchReceived(std::string_view bytes) override;
  void TopLineLeft(const ScreenLine& line) override;
  // Opens (or raises) the window, in these fonts.
  void Show(const QFont& latin, const QFont& chinese);

  const ScreenHistory& Lines() const { return m_history; }
  HistoryWindow* Window() const { return m_window; }

 private:
  void Refresh();

  const ScreenBuffer& m_buffer;
  const DelimiterSet& m_delimiters;
  const InputMode& m_mode;
  QWidget* m_windowParent;
  ScreenHistory m_history;
  QPointer<HistoryWindow> m_window;
  QTimer* m_timer;
};

}  // namespace qilfen
