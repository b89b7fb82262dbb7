// The hex view: what the line received (and, marked, what was sent) as offset, sixteen
// bytes in hex and their text, a time on each burst's first row. HexControl keeps the rows
// (core/HexLog) from the receive fan-out and the sent hook, and refreshes the window at
// most every 50 ms while it shows; nothing wakes while nothing comes. The window's document
// changes at its ends only, as the history's does.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string_view>

#include "core/HexLog.h"
#include "serial/ReceivePump.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace qilfen {

class HexWindow : public QWidget {
  Q_OBJECT
 public:
  explicit HexWindow(const HexLog& log, QWidget* parent = nullptr);

  void Refresh();
  // Finds bytes (hex digits when hex, else the text in GB2312) from the row after the
  // cursor's on, wrapping once; false when nowhere (or the needle is bad).
  bool Find(const QString& needle, bool hex);
  // The selected rows' bytes (the cursor's row without a selection).
  std::string SelectedBytes() const;
  void CopyHex() const;
  void CopyText() const;
  // One row as the window shows it.
  static QString RowLine(const HexRow& row);

  QPlainTextEdit* Text() const { return m_text; }
  QLineEdit* FindField() const { return m_find; }
  QLabel* FindResult() const { return m_findResult; }

 private:
  const HexLog& m_log;
  QPlainTextEdit* m_text;
  QLineEdit* m_find;
  QCheckBox* m_findHex;
  QLabel* m_findResult;
  uint64_t m_firstShown = 0;  // serial of the document's first block
  uint64_t m_endShown = 0;
  size_t m_lastRowBytes = 0;  // bytes of the last block's row when it was written
};

class HexControl : public QObject, public ReceiveListener {
  Q_OBJECT
 public:
  HexControl(int64_t burstGapMs, QWidget* windowParent);
  ~HexControl() override;

  void BatchReceived(std::string_view bytes) override;
  void Sent(std::string_view bytes);
  void Show();

  const HexLog& Log() const { return m_log; }
  HexWindow* Window() const { return m_window; }

 private:
  void Changed();

  QWidget* m_windowParent;
  HexLog m_log;
  QPointer<HexWindow> m_window;
  QTimer* m_timer;
};

}  // namespace qilfen
