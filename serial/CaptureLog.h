// The capture log: every receive batch appended to a file as it arrives, either raw (the
// bytes as received) or as text (UTF-8, one line per received line, see ReceivedLines and
// ShownChars), optionally with a timestamp at each line start (ISO 8601, milliseconds,
// local time). Each batch is one write, so a killed program loses nothing it received; a
// line still open at the end of a batch is written as far as it goes and written again,
// whole, when it ends (a regular file is cut back to where it began, but only when what
// is there is still the log's own bytes; any other target gets whole lines only). The
// close ends an open line, so the next session starts on a line of its own.
//
// What a far end can make the text log cost is bounded: a line longer than kLogPiece
// received bytes is written in pieces of that length (each its own line), and a run of
// CRs counts as one, as on the screen.
//
// The log never waits for its target: a pipe, FIFO or terminal whose reader is slow gets
// what it takes, the rest waits in a backlog of at most kMaxLogBacklog bytes, written as
// the target takes more (the event loop tells). A backlog that overflows, a reader that
// went away (no SIGPIPE, ever) or any failed write closes the log and keeps the reason.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/HzDecoder.h"
#include "core/ReceivedLines.h"

class QSocketNotifier;

namespace qilfen {

constexpr size_t kLogPiece = 1024;
constexpr size_t kMaxLogBacklog = 1 << 20;

struct CaptureOptions {
  bool Raw = false;
  bool Timestamps = false;  // text form only
};

class CaptureLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  CaptureLog();
  ~CaptureLog();
  CaptureLog(const CaptureLog&) = delete;
  CaptureLog& operator=(const CaptureLog&) = delete;

  // Opens (or creates) path for appending; false with Error() set when it cannot. A file
  // whose mode denies writing is refused, even to root.
  bool Open(const std::string& path, const CaptureOptions& options);
  // One receive batch. The text form decodes passages as the screen does in this mode.
  // False when the log stopped: it is closed and Error() says why.
  bool Write(const char* data, int count, const DelimiterSet& set, bool hzInputOff);
  // Writes what of the backlog the target takes now; false when the log stopped.
  bool Flush();
  // Ends an open line and closes the file; a backlog the target does not take at once is
  // dropped.
  void Close();

  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Path() const { return m_path; }
  const std::string& Error() const { return m_error; }
  const CaptureOptions& Options() const { return m_options; }
  void SetClock(Clock clock) { m_clock = std::move(clock); }
  // Bytes waiting for a slow reader.
  size_t Backlog() const { return m_backlog.size() - m_backlogAt; }
  // Called when the log stops outside Write (a backlog written as the target drained).
  void SetStoppedHandler(std::function<void()> stopped) { m_stopped = std::move(stopped); }
  // Something the user should know that did not stop the log (the file changed under
  // it); empty when there is none. Taking it clears it.
  std::string TakeNotice() { return std::exchange(m_notice, {}); }

  // "2026-12-18T17:24:49.123 ", local time.
  static std::string Timestamp(std::chrono::system_clock::time_point when);

 private:
  bool Append(const std::string& bytes);
  bool Stop(const std::string& why);
  void WatchBacklog();
  // Cuts the file back to where the open line began, when it is still the log's own.
  bool Rewind(std::string& out);
  std::string LineText(const std::string& received, const DelimiterSet& set, bool hzInputOff);
  void FeedLines(const char* data, int count, std::vector<std::string>& done);

  int m_fd = -1;
  int m_readFd = -1;  // the same regular file for reading back, when the user may
  bool m_regular = false;
  std::string m_path;
  std::string m_error;
  std::string m_notice;
  CaptureOptions m_options;
  Clock m_clock;
  std::function<void()> m_stopped;
  ReceivedLines m_lines;
  DelimiterSet m_set;  // as at the last batch, for the line still open at the close
  bool m_hzInputOff = true;
  std::string m_lineStamp;  // the timestamp of the line now open
  bool m_lastCr = false;    // the last byte received was a CR
  bool m_afterCut = false;  // a piece was cut: an empty line that ends now is its line end
  // The open line as far as it is in a regular file: where it begins, and its bytes.
  off_t m_lineStart = 0;
  std::string m_provisional;
  std::string m_backlog;
  size_t m_backlogAt = 0;
  std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace qilfen
