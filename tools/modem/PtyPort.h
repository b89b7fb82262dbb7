// The modem's end of a pseudo-terminal. The terminal opens the other end (the slave,
// /dev/pts/N) as its serial port. The line is put into raw mode so bytes pass unchanged.
// On Linux the line settings live with the slave and the master's tcgetattr/tcsetattr
// reach them, so the modem reads the rate the terminal set without opening the slave
// itself (which an exclusive open by the terminal would forbid).
// While nobody has the slave open, the master reports POLLHUP and reads fail with EIO;
// the main loop then probes it now and then instead of polling it (see main.cpp).
#pragma once

#include <string>

namespace qilfen::modem {

class PtyPort {
 public:
  PtyPort() = default;
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  // False with `error` set when no pseudo-terminal can be made.
  bool Open(std::string& error);
  int Master() const { return m_master; }
  const std::string& SlavePath() const { return m_slavePath; }
  // The rate set on the line in bit/s; 0 when unknown.
  long LineRate() const;
  // True while some process has the slave open (the master shows no hang-up).
  bool SlaveOpen() const;
  // Drops what was written to the line and never read, so that the next process to open
  // the port does not get the last one's leftovers. Flushing on the master does not reach
  // that queue on Linux, so the slave is opened for a moment.
  void DiscardUnread() const;

  static long RateOf(unsigned speedCode);

 private:
  int m_master = -1;
  std::string m_slavePath;
};

}  // namespace qilfen::modem
