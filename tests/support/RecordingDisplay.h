// A TerminalDisplay that records each call the interpreter makes, in order, as one letter:
// S = ScrollCursorIntoView, U = ScrollUpOneLine, R = RepaintErased, B = Beep.
// Tests compare the string; the cursor at each call is kept beside it. Views with more
// calls (the receive pump's) record theirs into the same string through Record.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/EscapeInterpreter.h"

namespace qilfen::test {

class RecordingDisplay : public TerminalDisplay {
 public:
  // buffer, when given, is read at each call to record where the cursor was.
  explicit RecordingDisplay(const ScreenBuffer* buffer = nullptr) : m_buffer(buffer) {}

  void ScrollCursorIntoView() override { Record('S'); }
  void ScrollUpOneLine() override { Record('U'); }
  void RepaintErased() override { Record('R'); }
  void Beep() override { Record('B'); }

  void Clear() {
    Events.clear();
    Cursors.clear();
  }

  std::string Events;
  // (column, row) at each call
  std::vector<std::pair<int, int>> Cursors;

 protected:
  void Record(char kind) {
    Events.push_back(kind);
    if (m_buffer) Cursors.emplace_back(m_buffer->CursorColumn, m_buffer->CursorRow);
  }

 private:
  const ScreenBuffer* m_buffer;
};

}  // namespace qilfen::test
