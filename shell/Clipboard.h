// The selection made with the mouse on the view, copy (UTF-8, as the screen shows it),
// the primary selection, and paste: the clipboard's text encoded as typing it would send
// (PasteText) and sent through the session, a long one as the line's one transmission.
// It reads the buffer, the delimiters and the input mode; it changes none of them.
#pragma once

#include <QClipboard>
#include <QObject>
#include <QPoint>
#include <functional>
#include <string>

#include "core/KeyboardEncoder.h"
#include "core/Selection.h"
#include "serial/ReceivePump.h"
#include "shell/PasteText.h"

class QWidget;

namespace qilfen {

class LineSession;
class TerminalView;

class Clipboard : public QObject, public ReceiveListener {
  Q_OBJECT
 public:
  Clipboard(const ScreenBuffer& buffer, const DelimiterSet& delimiters, const InputMode& mode,
            TerminalView& view, LineSession& line, QWidget* boxParent);

  // The selection goes when its lines change, and moves up with them.
  void BatchReceived(std::string_view bytes) override;
  void TopLineLeft(const ScreenLine& line) override;

  void Select(Cell from, Cell to);
  void SelectWord(Cell at);
  void SelectLine(int row);
  void SelectAll();
  void ClearSelection();
  const Selection& Selected() const { return m_selection; }
  std::string SelectedText() const;

  void Copy();
  void Paste(QClipboard::Mode mode);
  void StopPaste();
  // Another profile's bytes for a paste (the ANSI one: its encoding, bracketed on request).
  void SetPasteEncoder(std::function<PasteBytes(const QString&)> encode) {
    m_encode = std::move(encode);
  }
  // Asks before a paste of more than this many lines.
  static constexpr int kAskAboveLines = 5;
  // A paste longer than this goes out in pieces as the line drains, and can be stopped.
  static constexpr size_t kDirectPasteBytes = 1024;

 signals:
  void Noticed(const QString& text);
  void PasteStarted();

 private:
  void Show();
  void Publish();

  const DelimiterSet& m_delimiters;
  const InputMode& m_mode;
  std::function<PasteBytes(const QString&)> m_encode;
  TerminalView& m_view;
  LineSession& m_line;
  QWidget* m_boxParent;
  Selection m_selection;
};

}  // namespace qilfen
