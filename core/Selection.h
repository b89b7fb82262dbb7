// The selection: line-wise from one cell of the screen buffer to another, as the mouse
// makes it (a press, drags, a release; Shift extends from where it began), or a word, a
// line, everything. It moves up with the lines when the top line leaves, and goes when
// its lines' bytes change under it. Its text is the lines as the screen shows them.
// Nothing here draws or publishes: the caller shows what changed.
#pragma once

#include <string>
#include <vector>

#include "core/HzDecoder.h"
#include "core/ScreenBuffer.h"

namespace qilfen {

// A cell of the screen: the line's index in the buffer and a column.
struct Cell {
  int Row = 0;
  int Column = 0;
  bool operator==(const Cell&) const = default;
};

class Selection {
 public:
  explicit Selection(const ScreenBuffer& buffer) : m_buffer(buffer) {}

  bool Active() const { return m_active; }
  Cell Start() const { return m_from; }
  Cell End() const { return m_to; }  // inclusive

  // From one cell to the other (either order), each clamped to the buffer.
  void Select(Cell from, Cell to);
  // The run of non-blank characters at the cell; false (and cleared) at a blank.
  bool SelectWord(Cell at, const DelimiterSet& set, bool hzInputOff);
  void SelectLine(int row);
  void SelectAll();
  // False when there was nothing to clear.
  bool Clear();

  // The mouse. Each returns true when the selection changed.
  bool Press(Cell at, bool extend);
  bool Move(Cell at);
  // True when the drag ended with a selection.
  bool Release(Cell at);
  bool Dragging() const { return m_dragging; }

  // The top line left: the selected lines moved up with it. True when it was selected.
  bool LineLeft();
  // After a batch: true when the selected lines' bytes changed (the selection is cleared).
  bool ClearIfChanged();

  // The selected lines as the screen shows them, joined with LF.
  std::string Text(const DelimiterSet& set, bool hzInputOff) const;

 private:
  std::vector<std::string> SelectedBytes() const;

  const ScreenBuffer& m_buffer;
  bool m_active = false;
  bool m_dragging = false;
  Cell m_anchor;                     // where the drag began
  Cell m_from, m_to;                 // m_from before m_to
  std::vector<std::string> m_bytes;  // the selected lines' bytes when selected
};

}  // namespace qilfen
