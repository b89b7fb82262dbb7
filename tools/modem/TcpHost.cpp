/*
 * Carries a call over a non-blocking socket, driven by the main loop's poll. The constructor
 * resolves the name and starts the first connect; OnEvents later settles it through FinishConnect,
 * which falls back to TryNext for the next address. Once connected, ReadHost passes bytes through
 * the telnet filter into m_output, while the terminal's bytes and the telnet replies share the
 * queue m_toHost, which Flush sends as far as the socket takes them.
 */
#include "tools/modem/TcpHost.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qilfen::modem {

TcpHost::TcpHost(const std::string& host, const std::string& port) {
  SetConnecting();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &m_addresses) != 0) {
    // After a failure there is no list to release, so the destructor must find null here.
    m_addresses = nullptr;
    Fail(Result::NoCarrier);
    return;
  }
  m_next = m_addresses;
  TryNext();
}

TcpHost::~TcpHost() {
  Close();
  if (m_addresses) freeaddrinfo(m_addresses);
}

void TcpHost::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

// m_next moves on before the attempt, so a later call resumes with the following address. The last
// failure counts: refused, then unreachable, ends as NoCarrier, not Busy.
void TcpHost::TryNext() {
  while (m_next) {
    const addrinfo* ai = m_next;
    m_next = m_next->ai_next;
    m_fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (m_fd < 0) continue;
    if (connect(m_fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      SetConnected();
      return;
    }
    if (errno == EINPROGRESS) return;  // the outcome comes as POLLOUT
    m_lastFailure = errno == ECONNREFUSED ? Result::Busy : Result::NoCarrier;
    Close();
  }
  Fail(m_lastFailure);
}

short TcpHost::PollEvents(bool paused) const {
  if (m_fd < 0) return 0;
  if (CurrentState() == State::Connecting) return POLLOUT;
  short events = paused ? 0 : POLLIN;
  if (!m_toHost.empty()) events |= POLLOUT;
  return events;
}

void TcpHost::OnEvents(short revents) {
  if (m_fd < 0) return;
  if (CurrentState() == State::Connecting) {
    if (revents & (POLLOUT | POLLERR | POLLHUP)) FinishConnect();
    return;
  }
  if (CurrentState() != State::Connected) return;
  // Errors and hang-ups are read too, so the end of the connection shows as a failed or empty
  // read.
  if (revents & (POLLIN | POLLERR | POLLHUP)) ReadHost();
  if (CurrentState() == State::Connected && (revents & POLLOUT)) Flush();
}

void TcpHost::FinishConnect() {
  int error = 0;
  socklen_t size = sizeof error;
  // A failed connect also makes the socket writable; SO_ERROR tells the two apart.
  if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (error == 0) {
    SetConnected();
    return;
  }
  m_lastFailure = error == ECONNREFUSED ? Result::Busy : Result::NoCarrier;
  Close();
  TryNext();
}

void TcpHost::ReadHost() {
  char buffer[4096];
  const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    Close();
    HangUp();
    return;
  }
  std::string reply;
  m_telnet.FromHost(std::string_view(buffer, static_cast<size_t>(n)), m_output, reply);
  if (!reply.empty()) {
    m_toHost += reply;
    Flush();
  }
}

void TcpHost::Receive(std::string_view bytes) {
  if (CurrentState() != State::Connected) return;
  m_toHost += TelnetFilter::ToHost(bytes);
  Flush();
}

void TcpHost::Flush() {
  while (!m_toHost.empty() && m_fd >= 0) {
    const ssize_t n = ::send(m_fd, m_toHost.data(), m_toHost.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;  // the rest waits for POLLOUT
      Close();
      HangUp();
      return;
    }
    m_toHost.erase(0, static_cast<size_t>(n));
  }
}

}  // namespace qilfen::modem
