/*
 * Makes the master side of a pseudo-terminal and answers for the line's rate and whether the slave
 * is open. Open has to succeed first, since it stores the descriptor and slave path that the other
 * calls work from. The destructor closes the descriptor, also after an Open that failed halfway.
 */
#include "tools/modem/PtyPort.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qilfen::modem {

PtyPort::~PtyPort() {
  if (m_master >= 0) ::close(m_master);
}

bool PtyPort::Open(std::string& error) {
  m_master = posix_openpt(O_RDWR | O_NOCTTY);
  if (m_master < 0) {
    error = std::string("posix_openpt: ") + std::strerror(errno);
    return false;
  }
  const char* name = nullptr;
  if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 || (name = ptsname(m_master)) == nullptr) {
    error = std::string("cannot unlock the pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  // ptsname hands out a static buffer that its next call may overwrite, so the path is copied at
  // once.
  m_slavePath = name;
  fcntl(m_master, F_SETFD, FD_CLOEXEC);
  // The main loop reads and writes the master until EAGAIN, which only a non-blocking descriptor
  // gives.
  fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
  termios t{};
  if (tcgetattr(m_master, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(m_master, TCSANOW, &t);
  }
  return true;
}

long PtyPort::LineRate() const {
  termios t{};
  if (m_master < 0 || tcgetattr(m_master, &t) != 0) return 0;
  return RateOf(static_cast<unsigned>(cfgetospeed(&t)));
}

bool PtyPort::SlaveOpen() const {
  // poll reports POLLHUP whether asked for or not, and the zero timeout makes this a plain probe.
  pollfd p{m_master, POLLIN, 0};
  return poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
}

void PtyPort::DiscardUnread() const {
  const int slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) return;  // held exclusively by a new terminal already: nothing to do
  tcflush(slave, TCIFLUSH);
  ::close(slave);
}

long PtyPort::RateOf(unsigned speedCode) {
  struct Rate {
    speed_t Code;
    long Bits;
  };
  static constexpr Rate kRates[] = {
      {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
      {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
      {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
      {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
  };
  // A code such as B9600 need not equal the rate; one not in the table, B0 included, gives 0.
  for (const auto& r : kRates) {
    if (r.Code == speedCode) return r.Bits;
  }
  return 0;
}

}  // namespace qilfen::modem
