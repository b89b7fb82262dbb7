// A pseudo-terminal pair for tests that need a real serial-like device: the program
// under test opens SlavePath() as its port, the test plays the far end on the master.
// The line is raw (no echo, no CR/LF translation) so bytes pass unchanged. Every wait is
// bounded; nothing here needs Qt.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace qilfen::test {

class Pty {
 public:
  Pty() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    char name[256];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
      throw std::runtime_error("no pseudo-terminal name");
    m_slavePath = name;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    termios t{};
    ::tcgetattr(m_master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_master, TCSANOW, &t);
  }
  ~Pty() { CloseMaster(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& SlavePath() const { return m_slavePath; }
  int Master() const { return m_master; }

  // The line settings as the slave side has them (a pty's two ends share them).
  termios Settings() const {
    termios t{};
    ::tcgetattr(m_master, &t);
    return t;
  }

  // Writes everything to the far end of the line; false if it stalls for timeoutMs.
  bool Write(const std::string& bytes, int timeoutMs = 5000) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      const bool again = n == 0 || errno == EAGAIN || errno == EINTR;
      if (!again || !WaitFor(POLLOUT, timeoutMs)) return false;
    }
    return true;
  }

  // Reads until count bytes came or nothing came for timeoutMs.
  std::string Read(size_t count, int timeoutMs = 2000) {
    std::string out;
    char chunk[4096];
    while (out.size() < count) {
      ssize_t n = ::read(m_master, chunk, std::min(sizeof chunk, count - out.size()));
      if (n > 0) {
        out.append(chunk, static_cast<size_t>(n));
        continue;
      }
      const bool again = n < 0 && (errno == EAGAIN || errno == EINTR);
      if (!again || !WaitFor(POLLIN, timeoutMs)) break;
    }
    return out;
  }

  // Hangs up the far end: the slave side then reads an error, like an unplugged device.
  void CloseMaster() {
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
  }

 private:
  bool WaitFor(short events, int timeoutMs) {
    pollfd p{m_master, events, 0};
    return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & events);
  }

  int m_master = -1;
  std::string m_slavePath;
};

}  // namespace qilfen::test
