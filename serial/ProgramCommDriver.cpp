/*
 * Runs a program on a pseudo-terminal and serves the master side as a line. Open forks and returns
 * the line, Begin sets a watch on the program's end and starts the I/O, and the watch leads to
 * Exited, which drains the pty, reaps the child and ends the line. Release stops and reaps a child
 * that is still unreaped. Pid ties these together: it goes to -1 once the child is reaped, because
 * the system may then give the number to another process.
 */
#include "serial/ProgramCommDriver.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace qilfen {
namespace {

// Gives -1 where the kernel lacks the call; Begin then polls with a timer.
int OpenPidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The program's path as execvp would find it, looked up before the fork.
std::string FindProgram(const std::string& name) {
  // A name with a slash skips the search, as "/bin/sh" does.
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string folders = path && *path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The "<=" lets a trailing empty entry count: for "/bin:" the second round starts at 5, the
  // size, and looks in ".".
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

std::string ExitText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
  return "ended";
}

}  // namespace

std::vector<std::string> ProgramArguments(const LineAddress& address) {
  if (address.Type == LineAddress::Kind::Exec) return {"/bin/sh", "-c", address.Command};
  std::vector<std::string> args = {"ssh"};
  if (address.Port) args.insert(args.end(), {"-p", std::to_string(address.Port)});
  if (!address.User.empty()) args.insert(args.end(), {"-l", address.User});
  args.insert(args.end(), {"--", address.Host});
  return args;
}

struct ProgramCommDriver::ProgramLine : Line {
  std::vector<std::string> Args;
  std::string Program;
  pid_t Pid = -1;
  // Becomes readable when the program ends. Begin makes ExitWatch if this is open, otherwise
  // ExitPoll, never both.
  int PidFd = -1;
  QSocketNotifier* ExitWatch = nullptr;
  QTimer* ExitPoll = nullptr;  // where pidfd_open is not there
};

ProgramCommDriver::ProgramCommDriver(QObject* parent) : LineDriver(parent) {}

// Called here because virtual calls from the base destructor would no longer reach this class's
// Release.
ProgramCommDriver::~ProgramCommDriver() { CloseAll(); }

std::unique_ptr<LineDriver::Line> ProgramCommDriver::Open(const LineAddress& address,
                                                          std::string& why) {
  auto line = std::make_unique<ProgramLine>();
  line->Args = ProgramArguments(address);
  line->Program = FindProgram(line->Args[0]);
  if (line->Program.empty()) {
    why = "no program \"" + line->Args[0] + "\" on the PATH";
    return nullptr;
  }
  // Everything the child needs is made before the fork: after it only exec-safe calls.
  std::vector<char*> argv;
  for (std::string& a : line->Args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    // COLUMNS and LINES would override the pty's own size in many programs and would not follow a
    // later resize.
    if (entry.rfind("TERM=", 0) == 0 || entry.rfind("COLUMNS=", 0) == 0 ||
        entry.rfind("LINES=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  env.push_back("TERM=" + m_terminalType);
  // Pointers are taken only now that env is complete, since a growing vector moves its strings.
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  winsize size{};
  size.ws_col = m_columns;
  size.ws_row = m_rows;
  int master = -1;
  // The child leads a new session and process group with the pty as its terminal, so its pid also
  // names the group that Release signals.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  if (pid == 0) {
    // The signal mask and ignored signals survive execve, so both are reset or the program would
    // inherit this process's choices. If execve fails, the child leaves with 127, as a shell does
    // for a command it cannot find, and _exit skips the parent's exit handlers.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) ::signal(s, SIG_DFL);
    ::close_range(3, ~0U, 0);
    ::execve(line->Program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  line->Fd = master;
  line->Pid = pid;
  line->Status.ProcessId = pid;
  line->Status.Peer = address.Type == LineAddress::Kind::Ssh ? address.Host : line->Program;
  line->PidFd = OpenPidFd(pid);
  return line;
}

void ProgramCommDriver::Begin(Line& base) {
  auto& line = static_cast<ProgramLine&>(base);
  const int id = line.Id;
  const int master = line.Fd;
  line.Fd = -1;
  line.Status.Stage = LineStage::Connected;
  if (line.PidFd >= 0) {
    line.ExitWatch = new QSocketNotifier(line.PidFd, QSocketNotifier::Read, this);
    // The id is captured, not the line, which may be gone when the signal comes.
    connect(line.ExitWatch, &QSocketNotifier::activated, this, [this, id] {
      if (auto* l = static_cast<ProgramLine*>(Find(id))) Exited(*l);
    });
  } else {
    line.ExitPoll = new QTimer(this);
    connect(line.ExitPoll, &QTimer::timeout, this, [this, id] {
      auto* l = static_cast<ProgramLine*>(Find(id));
      siginfo_t info{};
      // WNOWAIT leaves the child unreaped so that Exited can still collect its status. With
      // WNOHANG a running child also returns 0, and only si_pid tells the two apart.
      if (l && ::waitid(P_PID, l->Pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid)
        Exited(*l);
    });
    line.ExitPoll->start(200);
  }
  StartIo(line, master, false);
  // Looked up again in case StartIo has already ended the line.
  if (Line* still = Find(id)) Tell(*still);
}

void ProgramCommDriver::ReadEnded(Line&, int) {
  // EIO: every holder of the pty's far side has gone. The program's own end, seen on its
  // pidfd, ends the line and tells its status.
}

void ProgramCommDriver::Exited(ProgramLine& line) {
  // What the program wrote before it went is still in the pty: take it first.
  line.Eof = false;
  char chunk[16384];
  const size_t before = line.Waiting();
  // The descriptor is non-blocking, so an empty pty ends the loop. The bound stops it when a
  // process left behind keeps writing.
  while (line.Fd >= 0 && line.Waiting() < kHeldIn * 4) {
    const ssize_t n = ::read(line.Fd, chunk, sizeof chunk);
    if (n > 0) {
      line.Decode(chunk, static_cast<size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  int status = 0;
  // WNOHANG keeps this from blocking; a child not yet ready to be reaped leaves the line open.
  if (::waitpid(line.Pid, &status, WNOHANG) != line.Pid) return;
  line.Pid = -1;
  line.Status.ProcessId = 0;
  // Follows the shell's rule: exit 3 gives 3, death by signal 9 gives 137.
  line.Status.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // A receiver of DataWaiting may close the line, so the id is kept and looked up afterwards.
  const int id = line.Id;
  if (line.Waiting() > before) emit DataWaiting();
  if (auto* still = static_cast<ProgramLine*>(Find(id)))
    End(*still, LineStage::Ended, ExitText(status));
}

void ProgramCommDriver::SetWindowSize(int id, uint16_t columns, uint16_t rows) {
  Line* line = Find(id);
  // An unknown id or a line without a descriptor is ignored.
  if (!line || line->Fd < 0) return;
  winsize size{};
  size.ws_col = columns;
  size.ws_row = rows;
  ::ioctl(line->Fd, TIOCSWINSZ, &size);
}

void ProgramCommDriver::Release(Line& base) {
  auto& line = static_cast<ProgramLine&>(base);
  delete line.ExitWatch;
  line.ExitWatch = nullptr;
  delete line.ExitPoll;
  line.ExitPoll = nullptr;
  // Still positive only if Exited has not reaped the child.
  if (line.Pid > 0) {
    // The pty is closed already, which hangs up its session; a program that stays gets a
    // second before it is killed, and is reaped either way.
    ::kill(-line.Pid, SIGHUP);
    ::kill(line.Pid, SIGHUP);
    // The negative pid reached the whole group, so a shell's own children are told too. The wait
    // below blocks the caller for up to about a second, by one poll or by 100 rounds of 10 ms.
    bool gone = false;
    if (line.PidFd >= 0) {
      pollfd p{line.PidFd, POLLIN, 0};
      gone = ::poll(&p, 1, 1000) > 0;
    } else {
      for (int i = 0; i < 100 && !gone; ++i) {
        siginfo_t info{};
        gone = ::waitid(P_PID, line.Pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid;
        if (!gone) ::usleep(10000);
      }
    }
    if (!gone) {
      ::kill(-line.Pid, SIGKILL);
      ::kill(line.Pid, SIGKILL);
    }
    // SIGKILL cannot be caught, so a blocking wait is used, repeated only when a signal interrupts
    // it.
    while (::waitpid(line.Pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    line.Pid = -1;
  }
  // Closed last, after its notifier is deleted and the poll above is done with it.
  if (line.PidFd >= 0) ::close(line.PidFd);
  line.PidFd = -1;
}

}  // namespace qilfen
