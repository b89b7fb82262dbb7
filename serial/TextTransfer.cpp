#include "serial/TextTransfer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "serial/AtomicFile.h"

namespace qilfen {
namespace {

constexpr int kDumpLineLength = 80;
constexpr int kCtrlZ = 0x1A;
constexpr int kDeviceWriteTimeoutMs = 5000;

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

DumpLineReader::DumpLineReader(std::function<int()> getByte) : m_get(std::move(getByte)) {}

int DumpLineReader::Peek() {
  if (m_ended) return -1;
  if (m_peeked == -2) m_peeked = m_get();
  if (m_peeked < 0 || m_peeked == kCtrlZ) {
    m_ended = true;  // Ctrl-Z ends the file like its real end
    return -1;
  }
  return m_peeked;
}

int DumpLineReader::Next() {
  int c = Peek();
  m_peeked = -2;
  return c;
}

bool DumpLineReader::AtEnd() { return Peek() < 0; }

std::string DumpLineReader::ReadLine() {
  std::string line;
  bool full = false;
  for (;;) {
    int c = Next();
    if (c < 0) break;
    if (c == '\r') {
      if (Peek() == '\n') Next();
      break;
    }
    if (c == '\n') break;
    if (full) continue;  // the rest of a long line is skipped
    line += static_cast<char>(c);
    full = line.size() == kDumpLineLength;
  }
  return line.substr(0, line.find('\0'));
}

DumpResult DumpFile(CommDriver& driver, int16_t comDeviceId, const std::string& path) {
  // Only a regular file: opening a FIFO for reading could block forever, a device too.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return DumpResult::NotFound;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return DumpResult::NotFound;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return DumpResult::NotFound;
  }
  FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    return DumpResult::NotFound;
  }
  DumpLineReader reader([file] {
    int c = getc_unlocked(file);
    return c == EOF ? -1 : c;
  });
  while (!reader.AtEnd()) {
    const std::string line = reader.ReadLine();
    if (!line.empty()) driver.WriteComm(comDeviceId, line.data(), static_cast<int>(line.size()));
    driver.WriteComm(comDeviceId, "\r", 1);
  }
  std::fclose(file);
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
