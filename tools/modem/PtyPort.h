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
  bool open(std::string& error);
  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }
  // The rate set on the line in bit/s; 0 when unknown.
  long lineRate() const;
  // True while some process has the slave open (the master shows no hang-up).
  bool slaveOpen() const;
  // Drops what was written to the line and never read, so that the next process to open
  // the port does not get the last one's leftovers. Flushing on the master does not reach
  // that queue on Linux, so the slave is opened for a moment.
  void discardUnread() const;

  static long rateOf(unsigned speedCode);

 private:
  int master_ = -1;
  std::string slavePath_;
};

}  // namespace qilfen::modem
