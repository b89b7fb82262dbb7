// qilfen-modem: a Hayes-compatible modem on a pseudo-terminal, for trying the terminal
// without a modem. One thread, one poll() loop over the self-pipe for signals, the pty
// master and the called party's socket; it sleeps in poll() until something happens or
// the next guard-time or dial deadline. While no process has the slave open the master
// reports POLLHUP at once, so it is left out of the poll and probed every 100 ms.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tools/modem/HayesModem.h"
#include "tools/modem/PhoneBook.h"
#include "tools/modem/PtyPort.h"

using namespace qilfen::modem;

namespace {

constexpr const char* kName = "qilfen-modem";
constexpr int kProbeMs = 100;

constexpr const char* kHelp = R"(Usage: qilfen-modem [OPTION]...
A Hayes-compatible modem emulator on a pseudo-terminal, with a built-in demo board
that writes Chinese in HZ. Point the terminal's serial port at the device it prints.

Output: the first line on standard output is
    qilfen-modem: /dev/pts/N
(with --print-path-only just "/dev/pts/N"), then standard output is flushed and
nothing more is written to it. Messages go to standard error.

Options:
  --dial NUMBER=TARGET  add a phone book entry (repeatable). TARGET is one of
                          demo         the built-in HZ board
                          HOST:PORT    a TCP host, raw TCP with telnet options refused
                                       ([ADDR]:PORT for IPv6); refused gives BUSY
                          busy, no-answer, no-dialtone   that result, always
                        Numbers match by their digits, * and # only: "555-0100",
                        "555 0100" and "5550100" are the same number. Unknown
                        numbers give NO ANSWER. Without any --dial the book holds
                        555-0100=demo.
  --link PATH           also make PATH a symbolic link to the device; removed on exit
                        (an old symbolic link there is replaced, anything else is an error)
  --log FILE            append every byte the terminal sends, in command and data mode,
                        to FILE, raw and unchanged, written as it arrives
  --log-sent FILE       append every byte sent to the terminal (echo, results and the
                        called party's data) to FILE, raw, as it goes out
  --print-path-only     print the device path alone on the first line
  -v, --verbose         report calls and the terminal opening or closing the port
  -h, --help            show this text and exit

Commands (case-insensitive, several on one line, S3 ends a line, S5 or DEL edits it,
a LF right after the CR is ignored, anything before "AT" is ignored):
  A/         repeat the last command line (no CR needed)
  D<number>  dial; T P W , ; @ ! - ( ) and spaces do not count. A key pressed while
             a TCP call connects abandons it (NO CARRIER)
  E0 E1      echo off/on (on)               V0 V1  numeric/verbose results (verbose)
  Q0 Q1      results on/off (on)            H H0   hang up
  O          back online with the held call Z &F   reset to the defaults
  I I0       identification                 I1     the phone book
  A          answer: nothing rings, NO CARRIER
  Sn=v Sn?   set or show an S-register (Sn alone selects it for ? and =v):
             S2 escape character (43 '+'), S3 line end (13), S4 line feed (10),
             S5 backspace (8), S7 seconds to wait for a TCP connection (50),
             S12 escape guard time in 1/50 s (50); the others are only stored
  L M X B &C &D &K &W   accepted without effect
Results: OK 0, CONNECT 1, RING 2, NO CARRIER 3, ERROR 4, NO DIALTONE 6, BUSY 7,
NO ANSWER 8; verbose as CR LF TEXT CR LF, numeric as N CR. CONNECT carries the rate
the terminal set on the line ("CONNECT 2400"), or none when it is unknown.
Online, S2 three times with S12 of silence before and after returns to command mode
with the call held (OK); the three are not passed on. ATH then hangs up, ATO resumes.

The demo board (choose 1-4, then Enter): 1 two Tang poems, 2 an echo room that sends
back every byte as it came (adding a LF after each CR; a line "/quit" or Ctrl-] leaves
it), 3 the time, 4 goodbye (it hangs up: NO CARRIER).

A pseudo-terminal carries no modem control lines: the modem cannot see the terminal
drop DTR, so a hang-up by DTR does not end the call. Use +++ and ATH. When the
terminal closes the port the call ends, as on a DTR drop.

Exit status: 0 after SIGINT, SIGTERM or SIGHUP; 1 when no pseudo-terminal, link or
log file can be made; 2 on a usage error.
)";

int gSignalPipe[2] = {-1, -1};

void onSignal(int signo) {
  const int saved = errno;
  const char byte = static_cast<char>(signo);
  [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

struct Options {
  std::vector<std::string> dials;
  std::string link;
  std::string log;
  std::string logSent;
  bool pathOnly = false;
  bool verbose = false;
};

int usageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kName, message.c_str(), kName);
  return 2;
}

// Gives -1 when the options are good, else the exit status.
int parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0) {
      const auto eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasValue = true;
      }
    }
    auto takeValue = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "-v" || arg == "--verbose") {
      o.verbose = true;
    } else if (arg == "--print-path-only") {
      o.pathOnly = true;
    } else if (arg == "--dial" || arg == "--link" || arg == "--log" || arg == "--log-sent") {
      if (!takeValue()) return usageError("option " + arg + " needs a value");
      if (arg == "--dial") {
        o.dials.push_back(value);
      } else {
        (arg == "--link" ? o.link : arg == "--log" ? o.log : o.logSent) = value;
      }
    } else {
      return usageError("unknown option " + std::string(argv[i]));
    }
    if (hasValue && (arg == "-v" || arg == "--verbose" || arg == "--print-path-only")) {
      return usageError("option " + arg + " takes no value");
    }
  }
  return -1;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

const char* modeName(HayesModem::Mode mode) {
  switch (mode) {
    case HayesModem::Mode::Command:
      return "command mode";
    case HayesModem::Mode::Dialing:
      return "dialling";
    case HayesModem::Mode::Online:
      return "online";
    case HayesModem::Mode::OnlineCommand:
      return "command mode, call held";
  }
  return "";
}

class ModemLoop {
 public:
  ModemLoop(PtyPort& pty, HayesModem& modem, int logFd, int sentFd, bool verbose)
      : pty_(pty), modem_(modem), logFd_(logFd), sentFd_(sentFd), verbose_(verbose) {}

  void run();

 private:
  void readTerminal();
  void flushOutput();
  void portClosed();
  void report(const char* what) {
    if (verbose_) std::fprintf(stderr, "%s: %s\n", kName, what);
  }

  PtyPort& pty_;
  HayesModem& modem_;
  int logFd_;
  int sentFd_;
  bool verbose_;
  // Until the first hang-up the slave may never have been opened, which Linux does not
  // report as a hang-up: then the master is polled as usual.
  bool present_ = true;
};

void ModemLoop::portClosed() {
  const bool inCall = modem_.mode() != HayesModem::Mode::Command;
  modem_.terminalClosed();
  pty_.discardUnread();
  present_ = false;
  report(inCall ? "the terminal closed the port: call ended" : "the terminal closed the port");
}

void ModemLoop::readTerminal() {
  char buffer[4096];
  for (int round = 0; round < 16; ++round) {
    const ssize_t n = read(pty_.master(), buffer, sizeof buffer);
    if (n > 0) {
      if (logFd_ >= 0 && !writeAll(logFd_, buffer, static_cast<size_t>(n))) {
        std::fprintf(stderr, "%s: writing the log: %s\n", kName, std::strerror(errno));
        logFd_ = -1;
      }
      modem_.fromTerminal(std::string_view(buffer, static_cast<size_t>(n)),
                          HayesModem::Clock::now());
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    portClosed();  // EIO (or end of file): no process holds the slave any more
    return;
  }
}

void ModemLoop::flushOutput() {
  if (!present_) {
    modem_.takeOutput();  // nobody to hear it; it must not wait for the next caller
    return;
  }
  while (!modem_.output().empty()) {
    const std::string& out = modem_.output();
    const ssize_t n = write(pty_.master(), out.data(), out.size());
    if (n > 0) {
      // Only what the terminal can read: output dropped while nobody listens is not sent.
      if (sentFd_ >= 0 && !writeAll(sentFd_, out.data(), static_cast<size_t>(n))) {
        std::fprintf(stderr, "%s: writing the sent log: %s\n", kName, std::strerror(errno));
        sentFd_ = -1;
      }
      modem_.consumeOutput(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;  // the rest goes with POLLOUT
    portClosed();
    return;
  }
}

void ModemLoop::run() {
  auto lastMode = modem_.mode();
  for (;;) {
    auto now = HayesModem::Clock::now();
    modem_.tick(now);
    flushOutput();
    if (modem_.mode() != lastMode) {
      lastMode = modem_.mode();
      report(modeName(lastMode));
    }

    pollfd fds[3] = {{gSignalPipe[0], POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
    if (present_) {
      fds[1].fd = pty_.master();
      fds[1].events = static_cast<short>(POLLIN | (modem_.output().empty() ? 0 : POLLOUT));
    }
    CalledParty* party = modem_.party();
    if (party && party->pollFd() >= 0) {
      fds[2].fd = party->pollFd();
      fds[2].events = party->pollEvents(modem_.partyPaused());
    }
    int timeout = -1;
    if (auto deadline = modem_.nextDeadline()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }
    if (!present_) timeout = timeout < 0 ? kProbeMs : std::min(timeout, kProbeMs);

    if (poll(fds, 3, timeout) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "%s: poll: %s\n", kName, std::strerror(errno));
      return;
    }
    if (fds[0].revents) return;  // SIGINT, SIGTERM or SIGHUP
    // The party first: terminal input may end this call and start another.
    if (fds[2].fd >= 0 && fds[2].revents) party->onEvents(fds[2].revents);
    if (!present_ && pty_.slaveOpen()) {
      present_ = true;
      report("the terminal opened the port");
      readTerminal();
    } else if (present_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      readTerminal();
      // A hang-up with nothing left to read: without this the loop would spin on it.
      if (present_ && (fds[1].revents & POLLHUP) && !pty_.slaveOpen()) portClosed();
    }
  }
}

bool makeLink(const std::string& link, const std::string& target) {
  struct stat st {};
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      std::fprintf(stderr, "%s: --link %s: exists and is not a symbolic link\n", kName,
                   link.c_str());
      return false;
    }
    unlink(link.c_str());
  }
  if (symlink(target.c_str(), link.c_str()) != 0) {
    std::fprintf(stderr, "%s: --link %s: %s\n", kName, link.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

void removeLink(const std::string& link, const std::string& target) {
  char buffer[4096];
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  // Only our own link: another instance may have taken the name since.
  if (n >= 0 && std::string_view(buffer, static_cast<size_t>(n)) == target) unlink(link.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = parseOptions(argc, argv, options); status >= 0) return status;

  PhoneBook book;
  if (options.dials.empty()) options.dials.push_back("555-0100=demo");
  for (const auto& entry : options.dials) {
    if (const std::string error = book.add(entry); !error.empty()) {
      return usageError("--dial " + error);
    }
  }

  if (pipe(gSignalPipe) != 0) {
    std::fprintf(stderr, "%s: pipe: %s\n", kName, std::strerror(errno));
    return 1;
  }
  for (int fd : gSignalPipe) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaction(signo, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  PtyPort pty;
  std::string error;
  if (!pty.open(error)) {
    std::fprintf(stderr, "%s: cannot create a pseudo-terminal: %s\n", kName, error.c_str());
    return 1;
  }
  auto openLog = [](const char* option, const std::string& path, int& fd) {
    if (path.empty()) return true;
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) return true;
    std::fprintf(stderr, "%s: %s %s: %s\n", kName, option, path.c_str(), std::strerror(errno));
    return false;
  };
  int logFd = -1;
  int sentFd = -1;
  if (!openLog("--log", options.log, logFd) || !openLog("--log-sent", options.logSent, sentFd)) {
    return 1;
  }
  if (!options.link.empty() && !makeLink(options.link, pty.slavePath())) return 1;

  if (options.pathOnly) {
    std::printf("%s\n", pty.slavePath().c_str());
  } else {
    std::printf("%s: %s\n", kName, pty.slavePath().c_str());
  }
  std::fflush(stdout);
  if (options.verbose) {
    for (const auto& line : book.describe())
      std::fprintf(stderr, "%s: dial %s\n", kName, line.c_str());
  }

  HayesModem modem([&book](std::string_view dialString,
                           Result& refusal) { return book.dial(dialString, refusal); },
                   [&pty] { return pty.lineRate(); },
                   "qilfen-modem 1.0, Hayes-compatible modem on a pseudo-terminal",
                   book.describe());
  ModemLoop(pty, modem, logFd, sentFd, options.verbose).run();

  if (!options.link.empty()) removeLink(options.link, pty.slavePath());
  if (logFd >= 0) close(logFd);
  if (sentFd >= 0) close(sentFd);
  return 0;
}
