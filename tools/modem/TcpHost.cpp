#include "tools/modem/TcpHost.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qilfen::modem {

TcpHost::TcpHost(const std::string& host, const std::string& port) {
  setConnecting();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses_) != 0) {
    addresses_ = nullptr;
    fail(Result::NoCarrier);
    return;
  }
  next_ = addresses_;
  tryNext();
}

TcpHost::~TcpHost() {
  close();
  if (addresses_) freeaddrinfo(addresses_);
}

void TcpHost::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TcpHost::tryNext() {
  while (next_) {
    const addrinfo* ai = next_;
    next_ = next_->ai_next;
    fd_ = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd_ < 0) continue;
    if (connect(fd_, ai->ai_addr, ai->ai_addrlen) == 0) {
      setConnected();
      return;
    }
    if (errno == EINPROGRESS) return;  // the outcome comes as POLLOUT
    lastFailure_ = errno == ECONNREFUSED ? Result::Busy : Result::NoCarrier;
    close();
  }
  fail(lastFailure_);
}

short TcpHost::pollEvents(bool paused) const {
  if (fd_ < 0) return 0;
  if (state() == State::Connecting) return POLLOUT;
  short events = paused ? 0 : POLLIN;
  if (!toHost_.empty()) events |= POLLOUT;
  return events;
}

void TcpHost::onEvents(short revents) {
  if (fd_ < 0) return;
  if (state() == State::Connecting) {
    if (revents & (POLLOUT | POLLERR | POLLHUP)) finishConnect();
    return;
  }
  if (state() != State::Connected) return;
  if (revents & (POLLIN | POLLERR | POLLHUP)) readHost();
  if (state() == State::Connected && (revents & POLLOUT)) flush();
}

void TcpHost::finishConnect() {
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (error == 0) {
    setConnected();
    return;
  }
  lastFailure_ = error == ECONNREFUSED ? Result::Busy : Result::NoCarrier;
  close();
  tryNext();
}

void TcpHost::readHost() {
  char buffer[4096];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    close();
    hangUp();
    return;
  }
  std::string reply;
  telnet_.fromHost(std::string_view(buffer, static_cast<size_t>(n)), output_, reply);
  if (!reply.empty()) {
    toHost_ += reply;
    flush();
  }
}

void TcpHost::receive(std::string_view bytes) {
  if (state() != State::Connected) return;
  toHost_ += TelnetFilter::toHost(bytes);
  flush();
}

void TcpHost::flush() {
  while (!toHost_.empty() && fd_ >= 0) {
    const ssize_t n = ::send(fd_, toHost_.data(), toHost_.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;  // the rest waits for POLLOUT
      close();
      hangUp();
      return;
    }
    toHost_.erase(0, static_cast<size_t>(n));
  }
}

}  // namespace qilfen::modem
