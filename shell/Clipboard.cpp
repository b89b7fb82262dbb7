/*
 * Keeps the mouse selection in step with the view and the clipboard, and sends pastes down the
 * line. Mouse signals change the selection, Show mirrors it to the view, and Publish copies
 * finished ones to the primary selection. A paste is encoded first, then asked about if it has
 * many lines, and is finally sent at once or handed to the session as a PasteSource that it draws
 * from piece by piece.
 */
#include "shell/Clipboard.h"

#include <QApplication>
#include <QMessageBox>
#include <memory>
#include <utility>

#include "serial/LineSession.h"
#include "shell/PasteText.h"
#include "shell/TerminalView.h"

namespace qilfen {

namespace {

// The view gives x as the column and y as the row, while Cell takes the row first.
Cell At(QPoint cell) { return {cell.y(), cell.x()}; }

// The paste's bytes in one block, each line a unit (with the "~{" Auto HZ sends after its
// CR), so a stop ends after one; its memory goes with the transmission.
class PasteSource : public TransmitSource {
 public:
  PasteSource(std::string bytes, bool autoHzAfterReturn)
      : m_bytes(std::move(bytes)), m_autoHz(autoHzAfterReturn) {
    m_count.TotalBytes = static_cast<long long>(m_bytes.size());
    m_unitEnd = UnitEnd(0);
  }
  // A piece never crosses a unit's end, so the sender can stop exactly there. "ab\rcd" with
  // maxBytes 2 comes out as "ab", "\r", "cd", and Units goes to 1 after the CR and to 2 at the
  // end.
  bool Next(std::string& out, size_t maxBytes) override {
    out.clear();
    if (m_offset >= m_bytes.size()) return false;
    const size_t n = std::min(maxBytes, m_unitEnd - m_offset);
    out.assign(m_bytes, m_offset, n);
    m_offset += n;
    m_count.Bytes += static_cast<long long>(n);
    if (m_offset == m_unitEnd) {
      ++m_count.Units;
      m_unitStart = m_offset;
      m_unitEnd = UnitEnd(m_offset);
    }
    return true;
  }
  // True before the first byte and after each whole unit, false inside one.
  bool AtUnitEnd() const override { return m_offset == m_unitStart; }
  TransmitCount Count() const override { return m_count; }

 private:
  size_t UnitEnd(size_t from) const {
    const size_t cr = m_bytes.find('\r', from);
    // A last line without a CR is a unit of its own.
    if (cr == std::string::npos) return m_bytes.size();
    size_t end = cr + 1;
    // Without this a stop could fall between the CR and its "~{".
    if (m_autoHz && m_bytes.compare(end, 2, "~{") == 0) end += 2;
    return end;
  }

  std::string m_bytes;
  bool m_autoHz;
  size_t m_offset = 0, m_unitStart = 0, m_unitEnd = 0;
  TransmitCount m_count;
};

}  // namespace

Clipboard::Clipboard(const ScreenBuffer& buffer, const DelimiterSet& delimiters,
                     const InputMode& mode, TerminalView& view, LineSession& line,
                     QWidget* boxParent)
    : m_delimiters(delimiters),
      m_mode(mode),
      m_view(view),
      m_line(line),
      m_boxParent(boxParent),
      m_selection(buffer) {
  connect(&view, &TerminalView::LeftPressed, this,
          [this](QPoint cell, Qt::KeyboardModifiers modifiers) {
            if (m_selection.Press(At(cell), modifiers.testFlag(Qt::ShiftModifier))) Show();
          });
  connect(&view, &TerminalView::LeftMoved, this, [this](QPoint cell) {
    if (m_selection.Move(At(cell))) Show();
  });
  connect(&view, &TerminalView::LeftReleased, this, [this](QPoint cell) {
    // A release that ends no drag is ignored. Otherwise the last cell is taken in before the
    // selection is closed and published.
    if (!m_selection.Dragging()) return;
    if (m_selection.Move(At(cell))) Show();
    if (m_selection.Release(At(cell))) Publish();
  });
  connect(&view, &TerminalView::DoubleClicked, this, [this](QPoint cell) { SelectWord(At(cell)); });
  connect(&view, &TerminalView::TripleClicked, this, [this](QPoint cell) { SelectLine(cell.y()); });
  connect(&view, &TerminalView::MiddleClicked, this, [this] { Paste(QClipboard::Selection); });
}

void Clipboard::BatchReceived(std::string_view) {
  if (m_selection.ClearIfChanged()) Show();
}

void Clipboard::TopLineLeft(const ScreenLine&) {
  if (m_selection.LineLeft()) Show();
}

void Clipboard::Show() {
  if (m_selection.Active()) {
    const Cell from = m_selection.Start(), to = m_selection.End();
    // The view's end column is one past the selection's: columns 3 to 7 of row 2 are passed as (3,
    // 2) and (8, 2).
    m_view.SetSelection({from.Column, from.Row}, {to.Column + 1, to.Row});
  } else {
    m_view.ClearSelection();
  }
}

void Clipboard::Select(Cell from, Cell to) {
  m_selection.Select(from, to);
  Show();
  Publish();
}

void Clipboard::SelectWord(Cell at) {
  const bool wasActive = m_selection.Active();
  if (m_selection.SelectWord(at, m_delimiters, m_mode.HzInputOff)) {
    Show();
    Publish();
  } else if (wasActive) {
    Show();
  }
}

void Clipboard::SelectLine(int row) { Select({row, 0}, {row, kLineCapacity}); }

void Clipboard::SelectAll() {
  m_selection.SelectAll();
  Show();
  Publish();
}

void Clipboard::ClearSelection() {
  if (m_selection.Clear()) Show();
}

std::string Clipboard::SelectedText() const {
  return m_selection.Text(m_delimiters, m_mode.HzInputOff);
}

void Clipboard::Publish() {
  QClipboard* clipboard = QApplication::clipboard();
  // Platforms without a primary selection, such as Windows, skip this; Copy still works there.
  if (clipboard->supportsSelection()) {
    clipboard->setText(QString::fromStdString(SelectedText()), QClipboard::Selection);
  }
}

void Clipboard::Copy() {
  if (!m_selection.Active()) return;
  QApplication::clipboard()->setText(QString::fromStdString(SelectedText()), QClipboard::Clipboard);
}

void Clipboard::Paste(QClipboard::Mode mode) {
  QClipboard* clipboard = QApplication::clipboard();
  if (mode == QClipboard::Selection && !clipboard->supportsSelection()) return;
  const QString text = clipboard->text(mode);
  if (text.isEmpty()) return;
  PasteBytes paste = m_encode ? m_encode(text) : EncodePaste(text, m_mode);
  // 5 lines go without a question, 6 ask. The hold ends with this block, whichever answer is
  // given, so it is over before anything is sent below.
  if (paste.Lines > kAskAboveLines) {
    HeldLine held(m_line);  // the bytes wait while the question is open
    QMessageBox box(QMessageBox::Question, QStringLiteral("Paste"),
                    QStringLiteral("Paste %1 lines?").arg(paste.Lines),
                    QMessageBox::Yes | QMessageBox::No, m_boxParent);
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() != QMessageBox::Yes) return;
  }
  if (paste.Skipped > 0) {
    emit Noticed(QStringLiteral("%1 characters without GB2312 not pasted").arg(paste.Skipped));
  }
  if (paste.Bytes.empty()) return;
  // Checked after the question, because the box runs an event loop in which other things can
  // happen.
  if (m_line.Running() != Transmission::None) {
    // One transmission at a time: even a short paste would land inside the other's line.
    emit Noticed(QStringLiteral("not pasted: a dump or paste is still being sent"));
    return;
  }
  // Up to and including 1024 bytes go out in one send, without PasteStarted; such a paste cannot
  // be stopped.
  if (paste.Bytes.size() <= kDirectPasteBytes) {
    m_line.Send({std::move(paste.Bytes)});
    return;
  }
  if (m_line.NoticeWithoutPort()) return;
  // The source keeps its own copy of the setting, so switching it during the paste does not move
  // the unit ends.
  const bool autoHz = m_mode.AutoHzAfterReturn;
  m_line.Transmit(Transmission::Paste,
                  std::make_unique<PasteSource>(std::move(paste.Bytes), autoHz));
  emit PasteStarted();
}

void Clipboard::StopPaste() {
  // The session has a single running transmission, so its kind is checked first; otherwise this
  // would stop a dump.
  if (m_line.Running() == Transmission::Paste) m_line.StopTransmission();
}

}  // namespace qilfen
