#include "serial/TextTransfer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "settings/AtomicFile.h"

namespace qilfen {
namespace {

constexpr size_t kReadBlock = size_t{64} * 1024;
constexpr size_t kUnboundedBlock = 1024;  // a source of no known size (tests, tools)
constexpr int kCtrlZ = 0x1A;
constexpr int kDeviceWriteTimeoutMs = 5000;

// "Permission denied" as a word in a sentence.
std::string Lowered(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z')))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string Reason(const std::string& path, const std::string& why) {
  return "The screen could not be saved to \"" + path + "\": " + why + ".";
}

std::string LineText(const ScreenLine& line) {
  const char* text = reinterpret_cast<const char*>(line.Text);
  return std::string(text, strnlen(text, sizeof line.Text)) + "\r\n";
}

// Writes everything to a device opened without blocking, waiting a bounded time whenever
// it does not take more; an empty string or the reason it stopped.
std::string WriteAllToDevice(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return std::strerror(errno);
    pollfd p{fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, kDeviceWriteTimeoutMs);
    if (ready == 0) return "the device does not accept any more data";
    if (ready < 0 && errno != EINTR) return std::strerror(errno);
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT))
      return "the device is gone";
  }
  return {};
}

SaveResult SaveToDevice(const ScreenBuffer& buffer, const std::string& path) {
  // Without O_NONBLOCK a FIFO nobody reads would block the open forever.
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO) return {false, Reason(path, "no program is reading from it")};
    return {false, Reason(path, std::strerror(errno))};
  }
  for (int i = 0; i < buffer.Count(); ++i) {
    std::string why = WriteAllToDevice(fd, LineText(buffer.At(i)));
    if (!why.empty()) {
      ::close(fd);
      return {false, Reason(path, why)};
    }
  }
  if (::close(fd) != 0) return {false, Reason(path, std::strerror(errno))};
  return {};
}

SaveResult SaveToFile(const ScreenBuffer& buffer, const std::string& path) {
  AtomicFile file(path);
  for (int i = 0; i < buffer.Count() && file.Ok(); ++i) file.Write(LineText(buffer.At(i)));
  if (!file.Commit()) return {false, Reason(path, file.Error())};
  return {};
}

}  // namespace

DumpFileSource::DumpFileSource(Reader read, long long totalBytes)
    : m_read(std::move(read)), m_left(totalBytes) {
  m_count.TotalBytes = totalBytes;
}

DumpFileSource::~DumpFileSource() {
  if (m_fd >= 0) ::close(m_fd);
}

std::unique_ptr<DumpFileSource> DumpFileSource::Open(const std::string& path, std::string* reason) {
  auto fail = [reason](const std::string& why) {
    if (reason) *reason = why;
    return nullptr;
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(Lowered(std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  // Without blocking: the file may have been swapped for a FIFO since the look above.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(Lowered(std::strerror(errno)));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  auto source = std::make_unique<DumpFileSource>(
      [fd](char* buffer, size_t max) -> long {
        for (;;) {
          ssize_t n = ::read(fd, buffer, max);
          if (n < 0 && errno == EINTR) continue;
          return static_cast<long>(n);
        }
      },
      static_cast<long long>(st.st_size));
  source->m_fd = fd;
  char probe = 0;
  if (st.st_size == 0 && ::pread(fd, &probe, 1, 0) == 1)
    source->m_endedEarly = "ended early: the file says it is empty";
  return source;
}

void DumpFileSource::Fill() {
  m_pos = m_len = 0;
  if (m_inputEnded) return;
  if (!m_buffer) {
    // Not cleared: only what a read brings is ever looked at.
    m_capacity = m_left >= 0 ? static_cast<size_t>(std::clamp<long long>(m_left, 1, kReadBlock))
                             : kUnboundedBlock;
    m_buffer.reset(new char[m_capacity]);
  }
  size_t want = m_capacity;
  if (m_left >= 0 && static_cast<long long>(want) > m_left) want = static_cast<size_t>(m_left);
  errno = 0;
  long n = want > 0 ? m_read(m_buffer.get(), want) : 0;
  if (n <= 0) {
    m_inputEnded = true;  // a read error ends the file where it happened
    if (m_left > 0 && m_endedEarly.empty()) {
      m_endedEarly = n == 0 || errno == 0 ? std::string("ended early: the file shrank")
                                          : "ended early: " + Lowered(std::strerror(errno));
    }
    return;
  }
  m_len = static_cast<size_t>(n);
  m_next.fill(0);
  if (m_left >= 0) m_left -= n;
}

size_t DumpFileSource::NextSpecial(size_t from) {
  // Each special byte's next place is looked up only once it is passed: the block is
  // searched once per byte value, however many runs it holds.
  static constexpr char kSpecials[] = {'\r', '\n', '\0', static_cast<char>(kCtrlZ)};
  size_t nearest = m_len;
  for (size_t k = 0; k < m_next.size(); ++k) {
    if (m_next[k] < from) {
      const void* at = std::memchr(m_buffer.get() + from, kSpecials[k], m_len - from);
      m_next[k] = at ? static_cast<size_t>(static_cast<const char*>(at) - m_buffer.get()) : m_len;
    }
    nearest = std::min(nearest, m_next[k]);
  }
  return nearest;
}

int DumpFileSource::Peek() {
  if (m_pos == m_len) Fill();
  if (m_pos == m_len) return -1;
  const int c = static_cast<unsigned char>(m_buffer[m_pos]);
  if (c == kCtrlZ) {
    m_inputEnded = true;  // Ctrl-Z ends the file like its real end
    m_pos = m_len = 0;
    return -1;
  }
  return c;
}

bool DumpFileSource::Next(std::string& out, size_t maxBytes) {
  out.clear();
  if (m_ended) return false;
  if (m_crPending) {
    m_crPending = false;
    m_lineStart = true;
    ++m_count.Units;
    out = "\r";
    return true;
  }
  if (m_lineStart) {
    if (Peek() < 0) {
      m_ended = true;
      return false;
    }
    m_lineStart = false;
    m_skipping = false;
  }
  long long scanned = 0;
  while (out.size() < maxBytes && scanned < static_cast<long long>(kReadBlock)) {
    const int c = Peek();
    if (c < 0) {
      m_crPending = true;  // the last line without an end still gets its CR
      break;
    }
    ++m_pos;
    ++scanned;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && Peek() == '\n') {
        ++m_pos;
        ++scanned;
      }
      m_crPending = true;
      break;
    }
    if (c == 0) m_skipping = true;
    if (m_skipping) continue;
    // The run of ordinary bytes up to the next special one, at once.
    const char* run = m_buffer.get() + m_pos - 1;
    const size_t n = std::min(maxBytes - out.size(), NextSpecial(m_pos) - m_pos + 1);
    m_pos += n - 1;
    out.append(run, n);
    scanned += static_cast<long long>(n) - 1;
  }
  m_count.Bytes += scanned;
  return true;
}

std::string DumpFileSource::CutUnit() {
  if (m_lineStart || m_ended) return {};
  m_crPending = false;
  m_lineStart = true;
  ++m_count.Units;
  return "\r";
}

DumpLineReader::DumpLineReader(std::function<int()> getByte)
    : m_source(
          [get = std::move(getByte)](char* buffer, size_t) -> long {
            const int c = get();
            if (c < 0) return -1;
            buffer[0] = static_cast<char>(c);
            return 1;
          },
          -1) {}

DumpLineReader::DumpLineReader(DumpFileSource::Reader read) : m_source(std::move(read), -1) {}

bool DumpLineReader::AtEnd() {
  if (!m_havePeek) {
    m_more = m_source.Next(m_write, SIZE_MAX);
    m_havePeek = true;
  }
  return !m_more;
}

std::string DumpLineReader::ReadLine() {
  std::string line;
  if (AtEnd()) return line;
  m_havePeek = false;
  // Writes until the lone CR that ends the line (a line's own bytes never hold a CR).
  while (m_write != "\r") {
    line += m_write;
    if (!m_source.Next(m_write, SIZE_MAX)) break;
  }
  return line;
}

DumpResult DumpFile(CommDriver& driver, int16_t comDeviceId, const std::string& path) {
  std::unique_ptr<DumpFileSource> source = DumpFileSource::Open(path, nullptr);
  if (!source) return DumpResult::NotFound;
  Transmitter sender(driver, comDeviceId, std::move(source));
  sender.RunToEnd();
  return DumpResult::Sent;
}

SaveResult SaveScreen(const ScreenBuffer& buffer, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return {false, Reason(path, "it is a folder")};
    // A device or FIFO is written in place: it must never be replaced by a file.
    return SaveToDevice(buffer, path);
  }
  if (AtomicFile::IsReadOnly(path)) return {false, Reason(path, "the file is read-only")};
  return SaveToFile(buffer, path);
}

}  // namespace qilfen
