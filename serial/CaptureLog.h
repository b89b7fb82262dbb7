// The capture log: every receive batch appended to a file as it arrives, either raw (the
// bytes as received) or as text (UTF-8, one line per received line, see ReceivedLines and
// ShownChars), optionally with a timestamp at each line start (ISO 8601, milliseconds,
// local time). Each batch is one write, so a killed program loses nothing it received; a
// line still open at the end of a batch is written as far as it goes and written again,
// whole, when it ends (a regular file is cut back to where it began; any other target
// gets whole lines only). The first failed write closes the log and keeps the reason.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/HzDecoder.h"
#include "core/ReceivedLines.h"

namespace qilfen {

struct CaptureOptions {
  bool raw = false;
  bool timestamps = false;  // text form only
};

class CaptureLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  CaptureLog();
  ~CaptureLog();
  CaptureLog(const CaptureLog&) = delete;
  CaptureLog& operator=(const CaptureLog&) = delete;

  // Opens (or creates) path for appending; false with Error() set when it cannot.
  bool Open(const std::string& path, const CaptureOptions& options);
  // One receive batch. The text form decodes passages as the screen does in this mode.
  // False when the write failed: the log is closed and Error() says why.
  bool Write(const char* data, int count, const DelimiterSet& set, bool hzInputOff);
  // Writes an open line whole (without a line end) and closes the file.
  void Close();

  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Path() const { return m_path; }
  const std::string& Error() const { return m_error; }
  const CaptureOptions& Options() const { return m_options; }
  void SetClock(Clock clock) { m_clock = std::move(clock); }

  // "2026-12-18T17:24:49.123 ", local time.
  static std::string Timestamp(std::chrono::system_clock::time_point when);

 private:
  bool Append(const std::string& bytes);
  std::string LineText(const std::string& received, const DelimiterSet& set, bool hzInputOff);

  int m_fd = -1;
  bool m_regular = false;
  std::string m_path;
  std::string m_error;
  CaptureOptions m_options;
  Clock m_clock;
  ReceivedLines m_lines;
  DelimiterSet m_set;  // as at the last batch, for the line still open at the close
  bool m_hzInputOff = true;
  std::string m_lineStamp;  // the timestamp of the line now open
  off_t m_provisional = 0;  // bytes of the open line already in the file
};

}  // namespace qilfen
