// Text out of and into the terminal, beside the original commands: the selection and copy
// (UTF-8, as the screen shows it), paste (encoded as typing would send it), the capture
// log fed with each receive batch, and the history of lines that left the top of the
// screen with its window. The window owns one and forwards its commands and batches here.
#pragma once

#include <QClipboard>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "core/ScreenBuffer.h"
#include "serial/CaptureLog.h"
#include "serial/CommDriver.h"
#include "serial/TransmitJob.h"
#include "shell/HistoryWindow.h"

class QTimer;

namespace qilfen {

class TerminalWindow;

// The keys of the commands that have them (copy, paste).
QList<QKeySequence> TextShortcuts(int command);

// A cell of the screen: the line's index in the buffer and a column.
struct Cell {
  int row = 0;
  int column = 0;
  bool operator==(const Cell&) const = default;
};

class TextTools : public QObject, public DroppedLineSink {
  Q_OBJECT
 public:
  TextTools(TerminalWindow& window, CommDriver& driver);
  ~TextTools() override;

  // The receive path: the batch is read through ReadTap, then BatchDone hands it on.
  CommDriver& ReadTap();
  void BatchDone();
  void TopLineDropped(const ScreenLine& line) override;

  // Selection, line-wise from one cell to another (either order), and its text.
  void Select(Cell from, Cell to);
  void Select(Cell from, Cell to, bool publish);
  void SelectWord(Cell at);
  void SelectLine(int row);
  void SelectAll();
  void ClearSelection();
  bool HasSelection() const { return m_selected; }
  Cell SelectionStart() const { return m_from; }
  Cell SelectionEnd() const { return m_to; }  // inclusive
  std::string SelectedText() const;
  void Copy();
  void Paste(QClipboard::Mode mode);
  // Asks before a paste of more than this many lines.
  static constexpr int kAskAboveLines = 5;
  // A paste longer than this goes out in pieces as the line drains, and can be stopped.
  static constexpr size_t kDirectPasteBytes = 1024;
  void StopPaste();
  Transmitter* RunningPaste() const {
    return m_paste && m_paste->Running() ? m_paste.get() : nullptr;
  }

  // Capture log.
  void LogToFile();  // the dialog
  bool StartLog(const std::string& path, const CaptureOptions& options);
  void StopLog();
  const CaptureLog& Log() const { return m_log; }
  // The status bar's activity while nothing is being sent: the log, if one runs.
  QString IdleActivity() const;

  // History.
  void ShowHistory();
  HistoryWindow* History() const { return m_historyWindow; }
  const ScreenHistory& HistoryLines() const { return m_history; }

 private:
  class Tap;
  std::string LineText(int row, int fromColumn, int toColumn) const;
  std::vector<std::string> ScreenLines() const;
  void PublishSelection();
  void ShowSelection();
  void Pressed(QPoint cell, Qt::KeyboardModifiers modifiers);
  void Moved(QPoint cell);
  std::vector<std::string> SelectedRaw() const;
  void RefreshHistory();
  void PasteEnded(Transmitter::Outcome outcome);

  TerminalWindow& m_window;
  CommDriver& m_driver;
  std::unique_ptr<Tap> m_tap;
  CaptureLog m_log;
  ScreenHistory m_history;
  QPointer<HistoryWindow> m_historyWindow;
  QTimer* m_historyTimer;

  bool m_selected = false;
  bool m_dragging = false;
  Cell m_anchor;                           // where the drag began
  Cell m_from, m_to;                       // m_from before m_to
  std::vector<std::string> m_selectedRaw;  // the selected lines' bytes when selected
  std::unique_ptr<Transmitter> m_paste;
  CaptureOptions m_lastLogOptions;
  QString m_lastLogPath;
};

}  // namespace qilfen
