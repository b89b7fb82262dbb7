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
  if (master_ >= 0) ::close(master_);
}

bool PtyPort::open(std::string& error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) {
    error = std::string("posix_openpt: ") + std::strerror(errno);
    return false;
  }
  const char* name = nullptr;
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 || (name = ptsname(master_)) == nullptr) {
    error = std::string("cannot unlock the pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  slavePath_ = name;
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  termios t{};
  if (tcgetattr(master_, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
  }
  return true;
}

long PtyPort::lineRate() const {
  termios t{};
  if (master_ < 0 || tcgetattr(master_, &t) != 0) return 0;
  return rateOf(static_cast<unsigned>(cfgetospeed(&t)));
}

bool PtyPort::slaveOpen() const {
  pollfd p{master_, POLLIN, 0};
  return poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
}

void PtyPort::discardUnread() const {
  const int slave = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) return;  // held exclusively by a new terminal already: nothing to do
  tcflush(slave, TCIFLUSH);
  ::close(slave);
}

long PtyPort::rateOf(unsigned speedCode) {
  struct Rate {
    speed_t code;
    long bits;
  };
  static constexpr Rate kRates[] = {
      {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
      {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
      {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
      {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
  };
  for (const auto& r : kRates) {
    if (r.code == speedCode) return r.bits;
  }
  return 0;
}

}  // namespace qilfen::modem
