/*
 * Carries text between the terminal screen and the clipboard, the serial line, the capture log and
 * the line history. A receive batch is read through the tap that ReadTap hands out, and BatchDone
 * then logs the copied bytes, drops a selection whose lines have changed and schedules a history
 * refresh. Mouse signals from the view become an anchor and an ordered pair of cells, which the
 * copy and publish methods turn into text. Paste runs the other way: clipboard text is encoded and
 * written at once when short, or handed to a Transmitter that reports back by signals. Pastes,
 * dumps and the log share one activity text in the status bar, so the log's text gives way while
 * something is being sent.
 */
#include "shell/TextTools.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>

#include "core/ScreenText.h"
#include "shell/PasteText.h"
#include "shell/StatusLine.h"
#include "shell/TerminalView.h"
#include "shell/TerminalWindow.h"

namespace qilfen {

// Passes every call to the window's driver and keeps what the reads of a batch return.
class TextTools::Tap : public CommDriver {
 public:
  explicit Tap(CommDriver& real) : m_real(real) {}
  int OpenComm(const std::string& name, int in, int out) override {
    return m_real.OpenComm(name, in, out);
  }
  int SetCommState(const Dcb& dcb) override { return m_real.SetCommState(dcb); }
  int CloseComm(int id) override { return m_real.CloseComm(id); }
  int WriteComm(int id, const char* data, int count) override {
    return m_real.WriteComm(id, data, count);
  }
  int GetCommError(int id, ComStat* stat) override { return m_real.GetCommError(id, stat); }
  int ReadComm(int id, char* buffer, int count) override {
    const int n = m_real.ReadComm(id, buffer, count);
    const int got = n < 0 ? -n : n;  // a negative count still delivers its bytes
    // The cap at count keeps the append inside the caller's buffer should the driver report more
    // than was asked for.
    if (got > 0) bytes.append(buffer, static_cast<size_t>(std::min(got, count)));
    return n;
  }
  int EscapeCommFunction(int id, int function) override {
    return m_real.EscapeCommFunction(id, function);
  }
  std::string bytes;

 private:
  CommDriver& m_real;
};

namespace {

QString Local(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

QList<QKeySequence> TextShortcuts(int command) {
  switch (command) {
    case CopyCommand:
      return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)};
    case PasteCommand:
      return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V),
              QKeySequence(Qt::SHIFT | Qt::Key_Insert)};
    default:
      return {};
  }
}

// The window's buffer must exist by now, as it is dereferenced here to register this object as the
// sink for dropped lines.
TextTools::TextTools(TerminalWindow& window, CommDriver& driver)
    : QObject(&window),
      m_window(window),
      m_driver(driver),
      m_tap(std::make_unique<Tap>(driver)),
      m_history(window.Opts.HistoryLines),
      m_historyTimer(new QTimer(this)) {
  window.Buffer()->SetDroppedLineSink(this);
  // The history window follows at most every 50 ms, however fast lines come.
  m_historyTimer->setSingleShot(true);
  m_historyTimer->setInterval(50);
  connect(m_historyTimer, &QTimer::timeout, this, &TextTools::RefreshHistory);
  TerminalView* view = window.View();
  connect(view, &TerminalView::leftPressed, this, &TextTools::Pressed);
  connect(view, &TerminalView::leftMoved, this, &TextTools::Moved);
  // Moved has to run before m_dragging goes false, since it ignores calls outside a drag. Dragging
  // itself selects without publishing, so the text is published once, here; a plain click leaves
  // m_selected false and publishes nothing.
  connect(view, &TerminalView::leftReleased, this, [this](QPoint cell) {
    if (!m_dragging) return;
    Moved(cell);
    m_dragging = false;
    if (m_selected) PublishSelection();
  });
  connect(view, &TerminalView::doubleClicked, this, [this](QPoint cell) {
    // QPoint is x, y while Cell is row, column, hence the swapped order.
    SelectWord({cell.y(), cell.x()});
  });
  connect(view, &TerminalView::tripleClicked, this, [this](QPoint cell) { SelectLine(cell.y()); });
  connect(view, &TerminalView::middleClicked, this, [this] { Paste(QClipboard::Selection); });
}

// With Shift the fixed end is m_from, the earlier end in reading order. For a selection from row
// 2, column 5 to row 4, column 1, a Shift click at row 1, column 3 anchors at (2, 5), and Select
// then orders the ends as (1, 3) to (2, 5).
void TextTools::Pressed(QPoint cell, Qt::KeyboardModifiers modifiers) {
  const Cell at{cell.y(), cell.x()};
  // Shift extends the selection from where it began; any other click ends it.
  m_anchor = modifiers.testFlag(Qt::ShiftModifier) && m_selected ? m_from : at;
  m_dragging = true;
  if (modifiers.testFlag(Qt::ShiftModifier) && m_selected) {
    Moved(cell);
  } else {
    ClearSelection();
  }
}

void TextTools::Moved(QPoint cell) {
  if (!m_dragging) return;
  const Cell at{cell.y(), cell.x()};
  // Once something is selected, coming back to the anchor does select that single cell.
  if (at == m_anchor && !m_selected) return;  // a click, not yet a drag
  Select(m_anchor, at, false);
}

// The job is disconnected before StopNow so that no signal from it can reach PasteEnded, which
// would use the status bar and release m_paste during teardown. The buffer holds a plain pointer
// to this object and must forget it. The history window was handed m_history, so it goes before
// that member does; if it is already gone, the QPointer is null and the delete does nothing.
TextTools::~TextTools() {
  if (m_paste) {
    m_paste->disconnect(this);
    m_paste->StopNow();
  }
  if (ScreenBuffer* buffer = m_window.Buffer()) buffer->SetDroppedLineSink(nullptr);
  delete m_historyWindow.data();
}

// ---- receive path ----

CommDriver& TextTools::ReadTap() {
  // Clearing here as well as in BatchDone keeps bytes from a batch that was never handed on out of
  // the next one's log entry.
  m_tap->bytes.clear();
  return *m_tap;
}

void TextTools::BatchDone() {
  const std::string& bytes = m_tap->bytes;
  if (!bytes.empty() && m_log.IsOpen()) {
    if (!m_log.Write(bytes.data(), static_cast<int>(bytes.size()), m_window.Delimiters,
                     m_window.Mode.HzInputOff)) {
      // A running paste or dump owns the activity text; its progress must not be overwritten. The
      // notice is shown either way.
      if (!RunningPaste() && !m_window.RunningDump())
        m_window.Status()->SetActivity(IdleActivity());
      m_window.Status()->SetNotice(
          QStringLiteral("log stopped: %1: %2")
              .arg(Local(m_log.Path()), QString::fromLocal8Bit(m_log.Error())));
    }
  }
  m_tap->bytes.clear();
  // A selection marks cells, so new output can change the text beneath it. Whole lines are
  // compared with the copy taken in Select, which means a change outside the selected columns ends
  // the selection too.
  if (m_selected && SelectedRaw() != m_selectedRaw) ClearSelection();
  // A timer already running is left alone: restarting it with each batch would push the refresh
  // back for as long as batches come faster than the interval. A hidden window is skipped because
  // ShowHistory refreshes before showing it.
  if (m_historyWindow && m_historyWindow->isVisible() && !m_historyTimer->isActive()) {
    m_historyTimer->start();
  }
}

// Keeps the line for the history and shifts the selection up by one row. Rows 1 to 3 become 0 to
// 2; the next dropped line takes m_from to -1 and ends the selection. m_selectedRaw stays as it
// is, because the same lines are still selected. A drag under way may be left with its anchor at
// row -1, which Select clamps to 0.
void TextTools::TopLineDropped(const ScreenLine& line) {
  m_history.Add({reinterpret_cast<const char*>(line.Text), static_cast<size_t>(line.Length())},
                m_window.Delimiters, m_window.Mode.HzInputOff);
  if (m_selected) {
    // The selected lines move up with the screen.
    --m_anchor.row;
    if (--m_from.row < 0 || --m_to.row < 0) {
      ClearSelection();
    } else {
      ShowSelection();
    }
  }
}

// ---- selection ----

std::string TextTools::LineText(int row, int fromColumn, int toColumn) const {
  // Columns count shown characters, not stored bytes, so the line is decoded first and cut
  // afterwards. toColumn is exclusive.
  const ScreenLine& line = m_window.Buffer()->At(row);
  return ShownText(
      ShownChars(line.Text, line.Length(), m_window.Delimiters, m_window.Mode.HzInputOff),
      fromColumn, toColumn);
}

std::vector<std::string> TextTools::SelectedRaw() const {
  std::vector<std::string> raw;
  const ScreenBuffer* buffer = m_window.Buffer();
  if (!m_selected || buffer == nullptr) return raw;
  // If the buffer has become shorter, fewer lines come back, the comparison in BatchDone fails and
  // the selection is dropped.
  for (int row = m_from.row; row <= m_to.row && row < buffer->Count(); ++row) {
    const ScreenLine& line = buffer->At(row);
    raw.emplace_back(reinterpret_cast<const char*>(line.Text), line.Length());
  }
  return raw;
}

// For selections complete in one step: the text is published at once, where a drag waits for the
// button's release.
void TextTools::Select(Cell from, Cell to) { Select(from, to, true); }

void TextTools::Select(Cell from, Cell to, bool publish) {
  const int rows = m_window.Buffer()->Count();
  // Callers may pass cells outside the screen, such as kLineCapacity as the end of a line. The
  // buffer must hold at least one line, as std::clamp needs an upper bound no lower than 0.
  auto clampCell = [rows](Cell c) {
    return Cell{std::clamp(c.row, 0, rows - 1), std::clamp(c.column, 0, kLineCapacity)};
  };
  from = clampCell(from);
  to = clampCell(to);
  // Dragging backwards is allowed: (3, 10) to (3, 4) is stored as (3, 4) to (3, 10). The other
  // methods rely on m_from not coming after m_to.
  if (to.row < from.row || (to.row == from.row && to.column < from.column)) std::swap(from, to);
  m_from = from;
  m_to = to;
  m_selected = true;
  // Comes after the three assignments above, since SelectedRaw reads them and returns nothing
  // while m_selected is false.
  m_selectedRaw = SelectedRaw();
  ShowSelection();
  if (publish) PublishSelection();
}

void TextTools::ShowSelection() {
  TerminalView* view = m_window.View();
  if (view == nullptr) return;
  if (m_selected) {
    // m_to is inclusive, while the view is given the column after the last one.
    view->SetSelection({m_from.column, m_from.row}, {m_to.column + 1, m_to.row});
  } else {
    view->ClearSelection();
  }
}

void TextTools::SelectWord(Cell at) {
  const ScreenLine& line =
      m_window.Buffer()->At(std::clamp(at.row, 0, m_window.Buffer()->Count() - 1));
  const auto chars =
      ShownChars(line.Text, line.Length(), m_window.Delimiters, m_window.Mode.HzInputOff);
  // WordAt gives a half-open range and Select takes an inclusive end: a word in columns 4 to 8
  // comes as 4 and 9 and is selected as 4 to 8. Equal ends mean there is no word at that cell.
  const auto [first, end] = WordAt(chars, at.column);
  if (first == end) {
    ClearSelection();
    return;
  }
  Select({at.row, first}, {at.row, end - 1});
}

void TextTools::SelectLine(int row) { Select({row, 0}, {row, kLineCapacity}); }

void TextTools::SelectAll() { Select({0, 0}, {m_window.Buffer()->Count() - 1, kLineCapacity}); }

// m_selected goes false before ShowSelection, which chooses between drawing and clearing by it.
// m_dragging is untouched, so the press that clears a selection can still begin a new drag. Text
// already published stays on the clipboard.
void TextTools::ClearSelection() {
  if (!m_selected) return;
  m_selected = false;
  m_selectedRaw.clear();
  ShowSelection();
}

// The first row starts at m_from's column, the last ends after m_to's, and rows between are taken
// whole. From (2, 5) to (4, 3) that is row 2 from column 5 on, all of row 3, and columns 0 to 3 of
// row 4.
std::string TextTools::SelectedText() const {
  if (!m_selected) return {};
  std::string text;
  for (int row = m_from.row; row <= m_to.row; ++row) {
    const int from = row == m_from.row ? m_from.column : 0;
    const int to = row == m_to.row ? m_to.column + 1 : INT_MAX;
    if (row > m_from.row) text += '\n';
    text += LineText(row, from, to);
  }
  // Empty lines at the end (the rest of a screen selected whole) carry nothing.
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void TextTools::PublishSelection() {
  QClipboard* clipboard = QApplication::clipboard();
  // Platforms without a separate mouse selection, unlike X11, get nothing here, and the ordinary
  // clipboard is left alone.
  if (clipboard->supportsSelection()) {
    clipboard->setText(QString::fromStdString(SelectedText()), QClipboard::Selection);
  }
}

void TextTools::Copy() {
  if (!m_selected) return;
  QApplication::clipboard()->setText(QString::fromStdString(SelectedText()), QClipboard::Clipboard);
}

void TextTools::Paste(QClipboard::Mode mode) {
  QClipboard* clipboard = QApplication::clipboard();
  if (mode == QClipboard::Selection && !clipboard->supportsSelection()) return;
  const QString text = clipboard->text(mode);
  if (text.isEmpty()) return;
  const PasteBytes paste = EncodePaste(text, m_window.Mode);
  // Five lines go without a question, six ask. Closing the box counts as No.
  if (paste.lines > kAskAboveLines) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Paste"),
                    QStringLiteral("Paste %1 lines?").arg(paste.lines),
                    QMessageBox::Yes | QMessageBox::No, &m_window);
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() != QMessageBox::Yes) return;
  }
  // Told before the test for empty bytes, so that a paste of which nothing could be encoded still
  // gets an explanation.
  if (paste.skipped > 0) {
    m_window.Status()->SetNotice(
        QStringLiteral("%1 characters without GB2312 not pasted").arg(paste.skipped));
  }
  if (paste.bytes.empty()) return;
  if (paste.bytes.size() <= kDirectPasteBytes) {
    m_driver.WriteComm(m_window.ComDeviceId, paste.bytes.data(),
                       static_cast<int>(paste.bytes.size()));
    return;
  }
  // Tested after the question box, whose event loop may have let a running job end.
  if (RunningPaste() || m_window.RunningDump()) {
    // One transmission at a time: two would interleave their writes.
    m_window.Status()->SetNotice(QStringLiteral("not pasted: a dump or paste is still being sent"));
    return;
  }
  // Each line is a unit (with the "~{" Auto HZ sends after its CR): a stop ends after one.
  std::vector<std::string> units;
  const std::string& b = paste.bytes;
  size_t start = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] != '\r') continue;
    // With AutoHzAfterReturn, "ab\r~{cd" gives the units "ab\r~{" and "cd": the CR is at 2, end
    // moves from 3 to 5, and the scan resumes at 5. For a CR that is the last byte, compare starts
    // at size(), which is allowed and finds no match.
    size_t end = i + 1;
    if (m_window.Mode.AutoHzAfterReturn && b.compare(end, 2, "~{") == 0) end += 2;
    units.push_back(b.substr(start, end - start));
    start = end;
    i = end - 1;
  }
  // The text after the last CR, or all of it if there is none.
  if (start < b.size()) units.push_back(b.substr(start));
  const long long total = static_cast<long long>(b.size());
  m_paste = std::make_unique<Transmitter>(m_driver, m_window.ComDeviceId,
                                          std::make_unique<WriteListSource>(std::move(units)));
  connect(m_paste.get(), &Transmitter::progressed, this, [this, total] {
    if (m_paste) {
      m_window.Status()->SetActivity(
          QStringLiteral("Paste: %1 of %2 bytes").arg(m_paste->BytesWritten()).arg(total));
    }
  });
  connect(m_paste.get(), &Transmitter::finished, this, &TextTools::PasteEnded);
  // Set before Start, so that progress reported from inside Start is not overwritten by the zero.
  m_window.Status()->SetActivity(QStringLiteral("Paste: 0 of %1 bytes").arg(total));
  m_paste->Start();
}

void TextTools::StopPaste() {
  if (RunningPaste()) m_paste->Stop();
}

// Takes the byte count while m_paste still points to the job. Releasing the pointer at the end
// makes RunningPaste return null, and the job itself is deleted once control is back in the event
// loop.
void TextTools::PasteEnded(Transmitter::Outcome outcome) {
  const long long sent = m_paste->BytesWritten();
  m_window.Status()->SetActivity(IdleActivity());
  switch (outcome) {
    case Transmitter::Outcome::Finished:
      m_window.Status()->SetNotice(QStringLiteral("Paste done: %1 bytes").arg(sent));
      break;
    case Transmitter::Outcome::Stopped:
      m_window.Status()->SetNotice(QStringLiteral("Paste stopped: %1 bytes sent").arg(sent));
      break;
    case Transmitter::Outcome::PortGone:
      m_window.Status()->SetNotice(
          QStringLiteral("Paste cut short, the port went away: %1 bytes sent").arg(sent));
      break;
  }
  // This runs inside the job's own signal.
  m_paste.release()->deleteLater();
}

// ---- capture log ----

bool TextTools::StartLog(const std::string& path, const CaptureOptions& options) {
  if (!m_log.Open(path, options)) {
    // Also done on failure, because IdleActivity depends on whether m_log is open after the
    // attempt.
    if (!RunningPaste() && !m_window.RunningDump()) m_window.Status()->SetActivity(IdleActivity());
    m_window.Status()->SetNotice(
        QStringLiteral("no log: %1: %2").arg(Local(path), QString::fromLocal8Bit(m_log.Error())));
    return false;
  }
  if (!RunningPaste() && !m_window.RunningDump()) m_window.Status()->SetActivity(IdleActivity());
  return true;
}

QString TextTools::IdleActivity() const {
  return m_log.IsOpen() ? QStringLiteral("logging to %1").arg(Local(m_log.Path())) : QString();
}

void TextTools::StopLog() {
  if (!m_log.IsOpen()) return;
  // Closed first, since IdleActivity asks whether the log is open. During a paste the text is left
  // alone, and PasteEnded puts the idle text back.
  m_log.Close();
  if (!RunningPaste() && !m_window.RunningDump()) m_window.Status()->SetActivity(IdleActivity());
}

void TextTools::LogToFile() {
  QDialog dialog(&m_window);
  dialog.setObjectName(QStringLiteral("LogToFile"));
  dialog.setWindowTitle(QStringLiteral("Log to File"));
  auto* path = new QLineEdit(m_lastLogPath, &dialog);
  path->setObjectName(QStringLiteral("path"));
  auto* browse = new QPushButton(QStringLiteral("&Browse ..."), &dialog);
  auto* text = new QRadioButton(QStringLiteral("&Text (UTF-8)"), &dialog);
  auto* raw = new QRadioButton(QStringLiteral("&Raw bytes"), &dialog);
  auto* stamps = new QCheckBox(QStringLiteral("Time&stamp at each line"), &dialog);
  text->setObjectName(QStringLiteral("text"));
  raw->setObjectName(QStringLiteral("raw"));
  stamps->setObjectName(QStringLiteral("timestamps"));
  (m_lastLogOptions.raw ? raw : text)->setChecked(true);
  stamps->setChecked(m_lastLogOptions.timestamps);
  // Set by hand because the button was checked before the connection below exists, so no signal
  // arrives for the initial state.
  stamps->setEnabled(!m_lastLogOptions.raw);
  connect(raw, &QRadioButton::toggled, stamps, [stamps](bool on) { stamps->setEnabled(!on); });
  // Capturing locals by reference works because exec keeps this function on the stack for as long
  // as the dialog can be clicked.
  connect(browse, &QPushButton::clicked, &dialog, [&] {
    QFileDialog files(&dialog, QStringLiteral("Log to File"));
    files.setAcceptMode(QFileDialog::AcceptSave);
    files.setOption(QFileDialog::DontConfirmOverwrite);  // the log is appended
    if (!path->text().isEmpty()) files.selectFile(path->text());
    if (files.exec() == QDialog::Accepted && !files.selectedFiles().isEmpty()) {
      path->setText(files.selectedFiles().first());
    }
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* file = new QHBoxLayout;
  file->addWidget(path, 1);
  file->addWidget(browse);
  auto* form = new QFormLayout(&dialog);
  auto* fileLabel = new QLabel(QStringLiteral("&File:"), &dialog);
  fileLabel->setBuddy(path);
  form->addRow(fileLabel, file);
  form->addRow(QString(), text);
  form->addRow(QString(), raw);
  form->addRow(QString(), stamps);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted || path->text().isEmpty()) return;
  m_lastLogPath = path->text();
  // A disabled check box keeps its tick, so raw has to switch timestamps off explicitly.
  m_lastLogOptions = {.raw = raw->isChecked(),
                      .timestamps = !raw->isChecked() && stamps->isChecked()};
  StartLog(QFile::encodeName(m_lastLogPath).toStdString(), m_lastLogOptions);
}

// ---- history ----

std::vector<std::string> TextTools::ScreenLines() const {
  std::vector<std::string> lines;
  const ScreenBuffer* buffer = m_window.Buffer();
  for (int i = 0; buffer != nullptr && i < buffer->Count(); ++i) {
    lines.push_back(ShownText(buffer->At(i), m_window.Delimiters, m_window.Mode.HzInputOff));
  }
  return lines;
}

void TextTools::RefreshHistory() {
  // Passes just the lines still on the screen; those that left it are in m_history, which the
  // window got when it was made.
  if (m_historyWindow) m_historyWindow->Refresh(ScreenLines());
}

void TextTools::ShowHistory() {
  // The window is made on first use and shown again later; the QPointer turns null if it has been
  // destroyed, and a new one is then made.
  if (!m_historyWindow) {
    m_historyWindow = new HistoryWindow(m_history, &m_window);
    if (TerminalView* view = m_window.View()) {
      m_historyWindow->SetFonts(view->FontDescription(), view->ChineseFont());
    }
  }
  // BatchDone does not refresh a hidden window, so its contents may be out of date until this
  // call.
  RefreshHistory();
  m_historyWindow->show();
  m_historyWindow->raise();
  m_historyWindow->activateWindow();
}

}  // namespace qilfen
