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
// Caps the poll timeout while the slave is closed, so an opening is noticed within about this
// time.
constexpr int kProbeMs = 100;

// Printed with fputs, so a percent sign needs no doubling. The default entry it names,
// 555-0100=demo, is set in main and must stay in step.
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
                          colour       a colour board in GBK or Big5 (ANSI profile)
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

// A global, since a signal handler gets no context: OnSignal writes to [1] and Run polls [0]. The
// bytes are never read back, because the first one already ends the loop.
int gSignalPipe[2] = {-1, -1};

// Keeps to write, which is allowed in a signal handler. errno is put back because the signal may
// land between a failed call and the check of its errno. If the pipe is full the write fails
// without loss: a byte is waiting already.
void OnSignal(int signo) {
  const int saved = errno;
  const char byte = static_cast<char>(signo);
  [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

// An empty Link, Log or LogSent leaves that feature off.
struct Options {
  std::vector<std::string> Dials;
  std::string Link;
  std::string Log;
  std::string LogSent;
  bool PathOnly = false;
  bool Verbose = false;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kName, message.c_str(), kName);
  return 2;
}

// Gives -1 when the options are good, else the exit status.
int ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    // Only long options are split, and at the first '=': "--dial=555-0100=demo" gives the option
    // "--dial" and the value "555-0100=demo". A short "-v=1" stays whole and is reported as
    // unknown.
    if (arg.rfind("--", 0) == 0) {
      const auto eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasValue = true;
      }
    }
    // Takes the part after '=' or else the next argument, whatever it looks like; moving i on
    // keeps that argument from being parsed as an option.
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
      o.Verbose = true;
    } else if (arg == "--print-path-only") {
      o.PathOnly = true;
    } else if (arg == "--dial" || arg == "--link" || arg == "--log" || arg == "--log-sent") {
      if (!takeValue()) return UsageError("option " + arg + " needs a value");
      if (arg == "--dial") {
        o.Dials.push_back(value);
      } else {
        (arg == "--link" ? o.Link : arg == "--log" ? o.Log : o.LogSent) = value;
      }
    } else {
      return UsageError("unknown option " + std::string(argv[i]));
    }
    if (hasValue && (arg == "-v" || arg == "--verbose" || arg == "--print-path-only")) {
      return UsageError("option " + arg + " takes no value");
    }
  }
  return -1;
}

// A write may take only part of the data, so the rest is offered again. On false, errno still
// holds the cause for the caller's message.
bool WriteAll(int fd, const char* data, size_t size) {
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

const char* ModeName(HayesModem::Mode mode) {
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

// Joins the pty, the modem and the called party in one loop. It borrows everything: pty and modem
// must outlive it, and main closes the log descriptors. A descriptor of -1 means no log, and a
// failed log write sets the member to -1, so logging stops while the call goes on.
class ModemLoop {
 public:
  ModemLoop(PtyPort& pty, HayesModem& modem, int logFd, int sentFd, bool verbose)
      : m_pty(pty), m_modem(modem), m_logFd(logFd), m_sentFd(sentFd), m_verbose(verbose) {}

  void Run();

 private:
  void ReadTerminal();
  void FlushOutput();
  void PortClosed();
  void Report(const char* what) {
    if (m_verbose) std::fprintf(stderr, "%s: %s\n", kName, what);
  }

  PtyPort& m_pty;
  HayesModem& m_modem;
  int m_logFd;
  int m_sentFd;
  bool m_verbose;
  // Until the first hang-up the slave may never have been opened, which Linux does not
  // report as a hang-up: then the master is polled as usual.
  bool m_present = true;
};

// Ends the call and turns to probing. The mode is read first, because TerminalClosed may change
// it; dialling and a held call count as a call too. With m_present false, FlushOutput discards
// output and Run leaves the master out of its poll.
void ModemLoop::PortClosed() {
  const bool inCall = m_modem.CurrentMode() != HayesModem::Mode::Command;
  m_modem.TerminalClosed();
  m_pty.DiscardUnread();
  m_present = false;
  Report(inCall ? "the terminal closed the port: call ended" : "the terminal closed the port");
}

void ModemLoop::ReadTerminal() {
  char buffer[4096];
  // At most 16 reads of 4096 bytes, 64 KiB, before the loop gets round to output, signals and the
  // party again. What is left keeps the master readable, so the next poll returns at once.
  for (int round = 0; round < 16; ++round) {
    const ssize_t n = read(m_pty.Master(), buffer, sizeof buffer);
    if (n > 0) {
      if (m_logFd >= 0 && !WriteAll(m_logFd, buffer, static_cast<size_t>(n))) {
        std::fprintf(stderr, "%s: writing the log: %s\n", kName, std::strerror(errno));
        m_logFd = -1;
      }
      m_modem.FromTerminal(std::string_view(buffer, static_cast<size_t>(n)),
                           HayesModem::Clock::now());
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    PortClosed();  // EIO (or end of file): no process holds the slave any more
    return;
  }
}

// Writes until the modem has nothing more or the pty is full. Only what write accepted is logged
// and consumed: of 100 bytes with 60 taken, 40 stay for the next round.
void ModemLoop::FlushOutput() {
  if (!m_present) {
    m_modem.TakeOutput();  // nobody to hear it; it must not wait for the next caller
    return;
  }
  while (!m_modem.Output().empty()) {
    const std::string& out = m_modem.Output();
    const ssize_t n = write(m_pty.Master(), out.data(), out.size());
    if (n > 0) {
      // Only what the terminal can read: output dropped while nobody listens is not sent.
      if (m_sentFd >= 0 && !WriteAll(m_sentFd, out.data(), static_cast<size_t>(n))) {
        std::fprintf(stderr, "%s: writing the sent log: %s\n", kName, std::strerror(errno));
        m_sentFd = -1;
      }
      m_modem.ConsumeOutput(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;  // the rest goes with POLLOUT
    PortClosed();
    return;
  }
}

// Each pass lets the modem act on the time, sends what it has, then sleeps in poll until there is
// work. It returns on a signal or when poll fails, and main then cleans up.
void ModemLoop::Run() {
  auto lastMode = m_modem.CurrentMode();
  for (;;) {
    auto now = HayesModem::Clock::now();
    // Tick comes before the flush, so output it produces can go out in this pass.
    m_modem.Tick(now);
    FlushOutput();
    if (m_modem.CurrentMode() != lastMode) {
      lastMode = m_modem.CurrentMode();
      Report(ModeName(lastMode));
    }

    // The slots have fixed meanings: signals, pty, party. poll skips a negative descriptor and
    // sets its revents to 0, so an unused slot needs no special case.
    pollfd fds[3] = {{gSignalPipe[0], POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
    if (m_present) {
      fds[1].fd = m_pty.Master();
      // POLLOUT only with output waiting: a pty with room is writable at once, and poll would
      // return every time.
      fds[1].events = static_cast<short>(POLLIN | (m_modem.Output().empty() ? 0 : POLLOUT));
    }
    CalledParty* party = m_modem.Party();
    if (party && party->PollFd() >= 0) {
      fds[2].fd = party->PollFd();
      fds[2].events = party->PollEvents(m_modem.PartyPaused());
    }
    int timeout = -1;
    if (auto deadline = m_modem.NextDeadline()) {
      // Rounded up: with 0.4 ms left, a timeout of 0 would spin until the deadline, while 1 sleeps
      // past it. A deadline already past gives 0.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }
    // No deadline becomes 100 ms, 5000 becomes 100, and 30 stays 30.
    if (!m_present) timeout = timeout < 0 ? kProbeMs : std::min(timeout, kProbeMs);

    if (poll(fds, 3, timeout) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "%s: poll: %s\n", kName, std::strerror(errno));
      return;
    }
    if (fds[0].revents) return;  // SIGINT, SIGTERM or SIGHUP
    // The party first: terminal input may end this call and start another.
    if (fds[2].fd >= 0 && fds[2].revents) party->OnEvents(fds[2].revents);
    // The master was not in this poll, so fds[1] tells nothing; the terminal may have written
    // already, hence the read straight away.
    if (!m_present && m_pty.SlaveOpen()) {
      m_present = true;
      Report("the terminal opened the port");
      ReadTerminal();
    } else if (m_present && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ReadTerminal();
      // A hang-up with nothing left to read: without this the loop would spin on it.
      if (m_present && (fds[1].revents & POLLHUP) && !m_pty.SlaveOpen()) PortClosed();
    }
  }
}

// lstat looks at the name itself, so a link whose old device is gone is still found and replaced.
// symlink will not overwrite a name, so the old link has to go first; if it could not be removed,
// symlink fails and gives the message.
bool MakeLink(const std::string& link, const std::string& target) {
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

// readlink adds no terminating zero, so the comparison goes by the length n. If the name is gone
// or is no link, n is -1 and nothing is removed.
void RemoveLink(const std::string& link, const std::string& target) {
  char buffer[4096];
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  // Only our own link: another instance may have taken the name since.
  if (n >= 0 && std::string_view(buffer, static_cast<size_t>(n)) == target) unlink(link.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = ParseOptions(argc, argv, options); status >= 0) return status;

  PhoneBook book;
  if (options.Dials.empty()) options.Dials.push_back("555-0100=demo");
  for (const auto& entry : options.Dials) {
    if (const std::string error = book.Add(entry); !error.empty()) {
      return UsageError("--dial " + error);
    }
  }

  // The pipe has to exist before the handlers are installed, as OnSignal writes to it. A signal
  // that comes before Run starts waits there and ends the loop at its first poll.
  if (pipe(gSignalPipe) != 0) {
    std::fprintf(stderr, "%s: pipe: %s\n", kName, std::strerror(errno));
    return 1;
  }
  for (int fd : gSignalPipe) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaction(signo, &sa, nullptr);
  // Writing to a pipe that nobody reads, such as a log or standard error, then fails with EPIPE
  // instead of killing the process before the link is removed.
  signal(SIGPIPE, SIG_IGN);

  PtyPort pty;
  std::string error;
  if (!pty.Open(error)) {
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
  if (!openLog("--log", options.Log, logFd) || !openLog("--log-sent", options.LogSent, sentFd)) {
    return 1;
  }
  // Made after the other steps that can end in an error exit, so none of them leaves a link
  // behind, and before the path is printed, so a reader of that line finds it in place.
  if (!options.Link.empty() && !MakeLink(options.Link, pty.SlavePath())) return 1;

  if (options.PathOnly) {
    std::printf("%s\n", pty.SlavePath().c_str());
  } else {
    std::printf("%s: %s\n", kName, pty.SlavePath().c_str());
  }
  // Standard output into a pipe is fully buffered; without the flush a reader would wait for the
  // path until exit.
  std::fflush(stdout);
  if (options.Verbose) {
    for (const auto& line : book.Describe())
      std::fprintf(stderr, "%s: dial %s\n", kName, line.c_str());
  }

  // The callbacks hold book and pty by reference; both are declared earlier and so outlive the
  // modem. The rate is a callback because the terminal can change it at any time.
  HayesModem modem([&book](std::string_view dialString,
                           Result& refusal) { return book.Dial(dialString, refusal); },
                   [&pty] { return pty.LineRate(); },
                   "qilfen-modem 1.0, Hayes-compatible modem on a pseudo-terminal",
                   book.Describe());
  ModemLoop(pty, modem, logFd, sentFd, options.Verbose).Run();

  // Reached after a signal as well, since the handler only wakes the loop.
  if (!options.Link.empty()) RemoveLink(options.Link, pty.SlavePath());
  if (logFd >= 0) close(logFd);
  if (sentFd >= 0) close(sentFd);
  return 0;
}
