// The capture log's control: started from the dialog or the command line, fed with each
// receive batch from the fan-out, stopped by the menu or by a failed write. It says what
// it does through its signals; the status bar's wording of a running log is Activity().
#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "core/HzDecoder.h"
#include "core/KeyboardEncoder.h"
#include "serial/CaptureLog.h"
#include "serial/ReceivePump.h"
#include "shell/LogDialog.h"

class QWidget;

namespace qilfen {

class LogControl : public QObject, public ReceiveListener {
  Q_OBJECT
 public:
  // The delimiters and input mode the text form reads the lines with.
  LogControl(const DelimiterSet& delimiters, const InputMode& mode);

  void BatchReceived(std::string_view bytes) override;
  // The dialog, then the log it names.
  void RunDialog(QWidget* parent);
  bool Start(const std::string& path, const CaptureOptions& options);
  void Stop();
  const CaptureLog& Log() const { return m_log; }
  // "logging to PATH" while a log runs; "no log: PATH: reason" after a log that could not
  // be opened, until the next log starts; else empty.
  QString Activity() const;

 signals:
  void Changed();  // started, stopped or failed
  void Noticed(const QString& text);

 private:
  void TellStopped();

  const DelimiterSet& m_delimiters;
  const InputMode& m_mode;
  CaptureLog m_log;
  LogTransfer m_last;
  QString m_failure;
};

}  // namespace qilfen
