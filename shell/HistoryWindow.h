// The history: the lines that left the top of the screen (the newest limit of them, kept
// as received and turned into Unicode text only when read) and, in a window of its own, those lines
// with the current screen below them. The window follows new lines while it is scrolled to the
// bottom and stays where it is otherwise; Ctrl+F finds text. Its document is changed at the ends
// only: lines that left the screen go in before the screen's lines, the oldest go from the top, and
// the screen's lines are replaced, so a refresh costs what changed, not the whole history.
#pragma once

#include <QWidget>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "core/HzDecoder.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace qilfen {

class ScreenHistory {
 public:
  explicit ScreenHistory(int limit) : m_limit(limit) {}
  // A line's bytes as the screen held them, shown with these delimiters and input mode.
  void Add(std::string_view text, const DelimiterSet& set = {}, bool hzInputOff = true);
  void SetLimit(int limit);
  int Limit() const { return m_limit; }
  int Size() const { return static_cast<int>(m_starts.size()); }
  // Line i (0: the oldest kept) as UTF-8.
  std::string Line(int i) const;
  // Lines ever added: tells a reader how many are new since it last looked.
  uint64_t Added() const { return m_added; }

 private:
  // Most lines of a flood are never read: they are kept as received, end to end in one
  // store, and converted when read. m_starts[i] is where line i begins, counted (modulo
  // 2^32) from the first byte ever kept, as m_base counts the store's first byte.
  struct Shown {
    uint64_t fromLine;  // the number (counted as Added) of the first line shown so
    DelimiterSet set;
    bool hzInputOff;
  };
  void DropOldest();
  int m_limit;
  std::deque<char> m_bytes;
  std::deque<uint32_t> m_starts;
  uint32_t m_base = 0;
  std::deque<Shown> m_shown;  // oldest first; the first applies to the oldest line kept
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
