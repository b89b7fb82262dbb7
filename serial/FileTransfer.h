// Files over the line through Debian's lrzsz programs: the child's stdin takes what the
// line receives while it runs, its stdout goes to the line as fast as the driver's queue
// drains (never more than the queue holds, so nothing grows without bound), its stderr
// tells the progress. Received files land in a private folder inside the download folder
// and are moved out by base name when the child has gone, never over an existing file.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QString>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/ZmodemStart.h"
#include "serial/ReceivePump.h"

class QSocketNotifier;
class QTimer;

namespace qilfen {

class LineSession;

enum class TransferProtocol { Zmodem, Ymodem, Xmodem };

struct TransferProgress {
  std::string File;
  long long Bytes = 0;
  long long Total = 0;
  long long Rate = 0;    // bytes per second
  int SecondsLeft = -1;  // unknown
};

// The programs' verbose stderr, cut at CR and LF: "Sending: NAME", "Receiving: NAME",
// "Bytes Sent: N/ T   BPS:R ETA mm:ss", "Bytes received: ...".
class TransferProgressParser {
 public:
  // True when the progress changed.
  bool Feed(std::string_view text);
  const TransferProgress& Progress() const { return m_progress; }
  // The last line that was not progress ("Transfer complete", a reason).
  const std::string& LastWords() const { return m_lastWords; }

 private:
  bool Line(std::string_view line);
  std::string m_partial;
  std::string m_lastWords;
  TransferProgress m_progress;
};

// The name a received file takes in folder: its base name, else "received"; with ".part"
// when it came in part; then ".1", ".2", ... until no file has it.
std::string ReceivedName(const std::string& folder, const std::string& farName, bool partial);

class FileTransfer : public QObject, public ReceiveTap {
  Q_OBJECT
 public:
  explicit FileTransfer(LineSession& line, QObject* parent = nullptr);
  ~FileTransfer() override;

  // initial: bytes the line brought before (an automatic start's header).
  bool StartReceive(TransferProtocol protocol, const std::string& folder,
                    const std::string& xmodemName, std::string_view initial, std::string& why);
  bool StartSend(TransferProtocol protocol, const std::vector<std::string>& files,
                 std::string& why);
  // The cancel sequence on the line, and the child ended.
  void Stop(const std::string& reason = "stopped");
  bool Running() const { return m_pid > 0; }
  const TransferProgress& Progress() const { return m_parser.Progress(); }
  bool Receiving() const { return m_receiving; }

  // Automatic start on a far end's header; receives into folder.
  void SetAutoStart(bool on, const std::string& folder);
  // Without progress for this long a transfer ends.
  void SetStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }

  std::size_t ScreenShare(std::string_view bytes) override;
  void Take(std::string_view bytes) override;
  bool Ready() const override;

  static constexpr std::string_view kCancel = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b";

 signals:
  void Progressed();
  // A receiver on the far end waits for files.
  void ReceiverWaiting();
  void Finished(bool ok, const QString& text);

 private:
  bool Spawn(const std::vector<std::string>& args, const std::string& folder, std::string& why);
  void ChildToLine();
  void LineToChild();
  void ReadErrors();
  void Exited();
  void Check();
  std::string Collect(bool ok);
  void CloseFds();

  LineSession& m_line;
  pid_t m_pid = -1;
  int m_in = -1, m_out = -1, m_err = -1, m_pidFd = -1;
  QSocketNotifier* m_outWatch = nullptr;
  QSocketNotifier* m_inWatch = nullptr;
  QSocketNotifier* m_errWatch = nullptr;
  QSocketNotifier* m_exitWatch = nullptr;
  QTimer* m_check;
  std::string m_toChild;
  TransferProgressParser m_parser;
  bool m_receiving = false;
  std::string m_folder;      // where received files go
  std::string m_privateDir;  // where the child writes them
  std::string m_stopReason;
  std::chrono::steady_clock::time_point m_lastProgress;
  std::chrono::milliseconds m_stallLimit{60000};
  long long m_lastBytes = -1;
  bool m_auto = false;
  std::string m_autoFolder;
  ZmodemStartScanner m_scanner;
};

}  // namespace qilfen
