// The history: the lines that left the top of the screen (as Unicode text, the newest
// limit of them) and, in a window of its own, those lines with the current screen below
// them. The window follows new lines while it is scrolled to the bottom and stays where it
// is otherwise; Ctrl+F finds text. Its document is changed at the ends only: lines that
// left the screen go in before the screen's lines, the oldest go from the top, and the
// screen's lines are replaced, so a refresh costs what changed, not the whole history.
#pragma once

#include <QWidget>
#include <cstdint>
#include <deque>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace qilfen {

class ScreenHistory {
 public:
  explicit ScreenHistory(int limit) : m_limit(limit) {}
  void Add(std::string utf8);
  void SetLimit(int limit);
  int Limit() const { return m_limit; }
  const std::deque<std::string>& Lines() const { return m_lines; }
  // Lines ever added: tells a reader how many are new since it last looked.
  uint64_t Added() const { return m_added; }

 private:
  int m_limit;
  std::deque<std::string> m_lines;
  uint64_t m_added = 0;
};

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

}  // namespace qilfen
