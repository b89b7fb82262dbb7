#include "serial/CaptureLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/ScreenText.h"

namespace qilfen {

CaptureLog::CaptureLog() : m_clock([] { return std::chrono::system_clock::now(); }) {}

CaptureLog::~CaptureLog() { Close(); }

std::string CaptureLog::Timestamp(std::chrono::system_clock::time_point when) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::snprintf(text + n, sizeof text - n, ".%03d ", static_cast<int>(ms % 1000));
  return text;
}

bool CaptureLog::Open(const std::string& path, const CaptureOptions& options) {
  Close();
  m_error.clear();
  m_path = path;
  m_options = options;
  m_lines = ReceivedLines{};
  m_provisional = 0;
  // Without O_NONBLOCK a FIFO nobody reads would block the open forever.
  m_fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
  if (m_fd < 0) {
    m_error = errno == ENXIO ? "no program is reading from it" : std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(m_fd);
    m_fd = -1;
    m_error = "it is a folder";
    return false;
  }
  m_regular = S_ISREG(st.st_mode);
  // Blocking from here on: a log waits for its target rather than dropping bytes.
  const int flags = ::fcntl(m_fd, F_GETFL);
  if (flags >= 0) ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

bool CaptureLog::Append(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    m_error = n < 0 ? std::strerror(errno) : "the file takes no more data";
    ::close(m_fd);
    m_fd = -1;
    return false;
  }
  return true;
}

std::string CaptureLog::LineText(const std::string& received, const DelimiterSet& set,
                                 bool hzInputOff) {
  const auto* text = reinterpret_cast<const unsigned char*>(received.data());
  return m_lineStamp +
         ShownText(ShownChars(text, static_cast<int>(received.size()), set, hzInputOff));
}

bool CaptureLog::Write(const char* data, int count, const DelimiterSet& set, bool hzInputOff) {
  if (m_fd < 0 || count <= 0) return m_fd >= 0;
  if (m_options.raw) return Append(std::string(data, static_cast<size_t>(count)));

  const bool wasOpen = m_lines.Started();
  std::string out;
  std::vector<std::string> done;
  // Each line's stamp is the time its first byte came; a batch's bytes came together.
  const std::string now = m_options.timestamps ? Timestamp(m_clock()) : std::string();
  if (!wasOpen) m_lineStamp = now;
  m_set = set;
  m_hzInputOff = hzInputOff;
  m_lines.Feed(data, count, done);
  for (const std::string& line : done) {
    out += LineText(line, set, hzInputOff);
    out += '\n';
    m_lineStamp = now;
  }
  if (m_provisional > 0) {
    // The open line was written as far as it went: it is written again, whole.
    struct stat st {};
    if (::fstat(m_fd, &st) == 0 && ::ftruncate(m_fd, st.st_size - m_provisional) != 0) {
      m_error = std::strerror(errno);
      ::close(m_fd);
      m_fd = -1;
      return false;
    }
    m_provisional = 0;
  }
  std::string open;
  if (m_regular && m_lines.Started()) open = LineText(m_lines.Pending(), set, hzInputOff);
  out += open;
  if (!Append(out)) return false;
  m_provisional = static_cast<off_t>(open.size());
  return true;
}

void CaptureLog::Close() {
  if (m_fd < 0) return;
  if (!m_options.raw && m_lines.Started() && !m_regular) {
    // Whole lines only went to this target so far: the open one goes now.
    (void)Append(LineText(m_lines.Pending(), m_set, m_hzInputOff));
  }
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

}  // namespace qilfen
