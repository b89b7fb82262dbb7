// qilfen-board: the modem emulator's demo board served on a TCP port, so that a terminal
// reaches it as a telnet board ("qilfen telnet://127.0.0.1:2323"). One caller at a time
// (the next waits in the listen queue); telnet options the caller offers are refused, IAC
// is doubled and undoubled, and the NUL a telnet client sends after CR is dropped. The
// first line on standard output is "qilfen-board: 127.0.0.1:PORT"; it runs until a signal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/modem/DemoHost.h"
#include "tools/modem/TelnetFilter.h"

using namespace qilfen::modem;

namespace {

volatile sig_atomic_t g_stop = 0;
void Stop(int) { g_stop = 1; }

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One call: the board's screens out, the caller's keys in, until either side ends it.
void Serve(int fd) {
  DemoHost board;
  TelnetFilter filter;
  bool afterCr = false;
  if (!SendAll(fd, TelnetFilter::ToHost(board.TakeOutput()))) return;
  char buffer[4096];
  while (!g_stop && board.CurrentState() != CalledParty::State::HungUp) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::string data, reply;
    filter.FromHost(std::string_view(buffer, static_cast<size_t>(n)), data, reply);
    std::string typed;
    for (char c : data) {
      if (!(afterCr && c == '\0')) typed.push_back(c);
      afterCr = c == '\r';
    }
    if (!typed.empty()) board.Receive(typed);
    if (!SendAll(fd, reply + TelnetFilter::ToHost(board.TakeOutput()))) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int port = 2323;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (word == "-h" || word == "--help") {
      std::printf(
          "Usage: qilfen-board [--port PORT]\n"
          "Serves the demo board on 127.0.0.1:PORT (2323; 0: any free port) for telnet.\n");
      return 0;
    } else {
      std::fprintf(stderr, "qilfen-board: unknown argument %s\n", word.c_str());
      return 2;
    }
  }
  struct sigaction action {};
  action.sa_handler = Stop;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) < 0 ||
      ::listen(listener, 4) < 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
    std::fprintf(stderr, "qilfen-board: port %d: %s\n", port, std::strerror(errno));
    return 1;
  }
  std::printf("qilfen-board: 127.0.0.1:%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  while (!g_stop) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) continue;
    const int call = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (call < 0) continue;
    Serve(call);
    ::close(call);
  }
  ::close(listener);
  return 0;
}
