// The one owner of the status bar's activity slot: a running transmission (dump or paste)
// with its progress, else a running log, else nothing; the close's "sending what is left"
// above all. The end of a transmission is told as a notice with its figures.
#pragma once

#include <QObject>

class QAction;

#include "serial/LineSession.h"

namespace qilfen {

class Clipboard;
class DumpControl;
class LogControl;
class StatusLine;

class ActivitySlot : public QObject {
  Q_OBJECT
 public:
  ActivitySlot(StatusLine& status, const LineSession& line, const LogControl& log,
               QObject* parent = nullptr);

  // A transmission has just started, or asked to stop after its unit.
  void Started();
  void StopRequested();
  // What the slot shows when nothing is sent.
  void Idle();
  // The running transmission in a sentence for a question (empty when none runs).
  QString RunningText() const;

  void Progressed(Transmission kind);
  void Ended(Transmission kind, Transmitter::Outcome outcome, TransmitCount count,
             long long written);
  void SendingRest(bool sending);
  // Where a dump's early end is told from.
  void WatchDump(const DumpControl* dump) { m_dump = dump; }
  // The dump's, the paste's and the log's starts, stops and notices; "Stop Dump" and
  // "Stop Paste" enabled only while theirs runs.
  void Watch(DumpControl& dump, Clipboard& clipboard, LogControl& log, QAction* stopDump,
             QAction* stopPaste);

 private:
  StatusLine& m_status;
  const LineSession& m_line;
  const LogControl& m_log;
  const DumpControl* m_dump = nullptr;
};

}  // namespace qilfen
