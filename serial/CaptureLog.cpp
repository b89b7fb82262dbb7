#include "serial/CaptureLog.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "core/ScreenText.h"

namespace qilfen {

namespace {

// A write that cannot raise SIGPIPE: a reader that went away is an EPIPE like any other
// error, whatever the program does with the signal.
ssize_t WriteWithoutSignal(int fd, const char* data, size_t size) {
  sigset_t pipe, old, pending;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  const ssize_t n = ::write(fd, data, size);
  const int error = errno;
  if (n < 0 && error == EPIPE && !wasPending) {
    const timespec none{};
    while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return n;
}

std::string WriteError(int error) {
  return error == EPIPE ? "no program is reading from it any more" : std::strerror(error);
}

}  // namespace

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
  m_notice.clear();
  m_path = path;
  m_options = options;
  m_lines = ReceivedLines{};
  m_lastCr = false;
  m_afterCut = false;
  m_provisional.clear();
  m_backlog.clear();
  m_backlogAt = 0;
  struct stat before {};
  const bool existed = ::stat(path.c_str(), &before) == 0;
  // Without O_NONBLOCK a FIFO nobody reads would block the open forever; it stays, so no
  // write waits for a slow reader either (a regular file does not heed it).
  m_fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
  if (m_fd < 0) {
    m_error = errno == ENXIO ? "no program is reading from it" : std::strerror(errno);
    return false;
  }
  struct stat st {};
  std::string refused;
  if (::fstat(m_fd, &st) != 0) {
    refused = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    refused = "it is a folder";
  } else if (existed && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
    refused = "the file is read-only";  // root may write it; the user said otherwise
  }
  if (!refused.empty()) {
    ::close(m_fd);
    m_fd = -1;
    m_error = refused;
    return false;
  }
  m_regular = S_ISREG(st.st_mode);
  if (m_regular) {
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    m_readFd = ::open(self.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  }
  if (m_regular && !m_options.Raw && st.st_size > 0) {
    // A line left open by an earlier writer is ended before this session's first.
    char last = '\n';
    if (::pread(m_readFd, &last, 1, st.st_size - 1) == 1 && last != '\n' && !Append("\n"))
      return false;
  }
  return true;
}

bool CaptureLog::Stop(const std::string& why) {
  m_error = why;
  if (m_notifier) {
    m_notifier->setEnabled(false);
    m_notifier.release()->deleteLater();  // this may run inside its own signal
  }
  if (m_fd >= 0) ::close(m_fd);
  if (m_readFd >= 0) ::close(m_readFd);
  m_fd = m_readFd = -1;
  m_backlog.clear();
  m_backlogAt = 0;
  return false;
}

void CaptureLog::WatchBacklog() {
  const bool waiting = Backlog() > 0;
  if (waiting && !m_notifier && QCoreApplication::instance()) {
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
      if (!Flush() && m_stopped) m_stopped();
    });
  }
  if (m_notifier) m_notifier->setEnabled(waiting);
}

bool CaptureLog::Flush() {
  if (m_fd < 0) return false;
  while (Backlog() > 0) {
    const ssize_t n = m_regular
                          ? ::write(m_fd, m_backlog.data() + m_backlogAt, Backlog())
                          : WriteWithoutSignal(m_fd, m_backlog.data() + m_backlogAt, Backlog());
    if (n > 0) {
      m_backlogAt += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    return Stop(n < 0 ? WriteError(errno) : "the file takes no more data");
  }
  if (Backlog() == 0) {
    m_backlog.clear();
    m_backlogAt = 0;
  } else if (m_backlogAt >= Backlog()) {
    m_backlog.erase(0, m_backlogAt);
    m_backlogAt = 0;
  }
  WatchBacklog();
  return true;
}

bool CaptureLog::Append(const std::string& bytes) {
  if (bytes.empty()) return true;
  size_t done = 0;
  if (Backlog() == 0) {
    // The common case, straight out: nothing waits before these bytes.
    while (done < bytes.size()) {
      const ssize_t n = m_regular
                            ? ::write(m_fd, bytes.data() + done, bytes.size() - done)
                            : WriteWithoutSignal(m_fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      return Stop(n < 0 ? WriteError(errno) : "the file takes no more data");
    }
    if (done == bytes.size()) return true;
  }
  m_backlog.append(bytes, done);
  if (Backlog() > kMaxLogBacklog) {
    return Stop("its reader does not keep up (" + std::to_string(kMaxLogBacklog >> 10) +
                " KiB waited)");
  }
  return Flush();
}

std::string CaptureLog::LineText(const std::string& received, const DelimiterSet& set,
                                 bool hzInputOff) {
  const auto* text = reinterpret_cast<const unsigned char*>(received.data());
  return m_lineStamp +
         ShownText(ShownChars(text, static_cast<int>(received.size()), set, hzInputOff));
}

void CaptureLog::FeedLines(const char* data, int count, std::vector<std::string>& done) {
  // A run of CRs is one: the screen's cursor goes to the line start once.
  std::string collapsed;
  bool run = false;
  for (const char* cr = data; !run && cr < data + count;) {
    cr = static_cast<const char*>(std::memchr(cr, '\r', static_cast<size_t>(data + count - cr)));
    if (!cr) break;
    run = (cr == data ? m_lastCr : cr[-1] == '\r');
    ++cr;
  }
  if (run) {
    collapsed.reserve(static_cast<size_t>(count));
    bool cr = m_lastCr;
    for (int i = 0; i < count; ++i) {
      if (data[i] == '\r' && cr) continue;
      cr = data[i] == '\r';
      collapsed += data[i];
    }
    data = collapsed.data();
    count = static_cast<int>(collapsed.size());
  }
  if (count > 0) m_lastCr = data[count - 1] == '\r';
  auto feed = [&](const char* bytes, int n) {
    const size_t first = done.size();
    m_lines.Feed(bytes, n, done);
    if (m_afterCut && done.size() > first) {
      m_afterCut = false;
      if (done[first].empty()) done.erase(done.begin() + static_cast<long>(first));
    }
  };
  // A byte at a time: where a piece ends must not depend on how the bytes were batched
  // (a TAB or a cursor move can lengthen the line by more than one).
  for (int at = 0; at < count; ++at) {
    feed(data + at, 1);
    // A long line ends here as a piece of its own; never right after an ESC, which the
    // cut's CR would join.
    if (m_lines.Pending().size() >= kLogPiece && data[at] != '\x1b') {
      const size_t before = done.size();
      m_lines.Feed("\r", 1, done);
      if (done.size() > before) m_afterCut = true;  // inside a sequence the CR is ignored
    }
  }
}

bool CaptureLog::Rewind(std::string& out) {
  const off_t end = m_lineStart + static_cast<off_t>(m_provisional.size());
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) return Stop(std::strerror(errno));
  bool ours = st.st_size == end;
  if (ours && m_readFd >= 0) {
    std::string there(m_provisional.size(), '\0');
    ours = ::pread(m_readFd, there.data(), there.size(), m_lineStart) ==
               static_cast<ssize_t>(there.size()) &&
           there == m_provisional;
  }
  m_provisional.clear();
  if (ours) {
    if (::ftruncate(m_fd, m_lineStart) != 0) return Stop(std::strerror(errno));
    return true;
  }
  // Someone else wrote or cut the file: what is there stays, the line starts again at
  // the end, on a line of its own.
  m_notice = "the log file was changed by another program; the log goes on at its end";
  char last = '\n';
  if (st.st_size > 0 && ::pread(m_readFd, &last, 1, st.st_size - 1) == 1 && last != '\n')
    out += '\n';
  return true;
}

bool CaptureLog::Write(const char* data, int count, const DelimiterSet& set, bool hzInputOff) {
  if (m_fd < 0 || count <= 0) return m_fd >= 0;
  if (m_options.Raw) return Append(std::string(data, static_cast<size_t>(count)));

  const bool wasOpen = m_lines.Started();
  std::string out;
  std::vector<std::string> done;
  // Each line's stamp is the time its first byte came; a batch's bytes came together.
  const std::string now = m_options.Timestamps ? Timestamp(m_clock()) : std::string();
  if (!wasOpen) m_lineStamp = now;
  m_set = set;
  m_hzInputOff = hzInputOff;
  FeedLines(data, count, done);
  // The open line was written as far as it went: it is written again, whole.
  if (!m_provisional.empty() && !Rewind(out)) return false;
  for (const std::string& line : done) {
    out += LineText(line, set, hzInputOff);
    out += '\n';
    m_lineStamp = now;
  }
  std::string open;
  if (m_regular && m_lines.Started()) open = LineText(m_lines.Pending(), set, hzInputOff);
  out += open;
  if (!Append(out)) return false;
  if (!open.empty()) {
    const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    m_lineStart = at - static_cast<off_t>(open.size());
    if (at >= 0 && m_lineStart >= 0) m_provisional = std::move(open);
  }
  return true;
}

void CaptureLog::Close() {
  if (m_fd < 0) return;
  if (!m_options.Raw &&
      ((m_lines.Started() && !m_lines.Pending().empty()) || !m_provisional.empty())) {
    // The open line goes whole, ended, so the next session begins a line of its own.
    std::string out;
    const std::string text = LineText(m_lines.Pending(), m_set, m_hzInputOff);
    if ((!text.empty() || !m_provisional.empty()) && (m_provisional.empty() || Rewind(out))) {
      out += text + '\n';
      (void)Append(out);
    }
  }
  if (m_fd >= 0) {
    (void)Flush();  // what a slow reader does not take now is dropped
    Stop(m_error);
  }
  m_lines = ReceivedLines{};
  m_provisional.clear();
}

}  // namespace qilfen
