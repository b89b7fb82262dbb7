// A file's rate through Qilfen's receive (the far end's sz on a pty, rz a child of the
// session) beside sz piped straight to rz over the same kind of pty pair, in one run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/EscapeInterpreter.h"
#include "serial/FileTransfer.h"
#include "serial/LineSession.h"
#include "serial/QtCommDriver.h"
#include "tests/support/PtyFixture.h"
#include "tests/support/TempDir.h"

namespace qilfen {
namespace {

namespace fs = std::filesystem;
// 8 MiB, or 8388608 bytes; both benchmarks multiply it by their iterations to get the rate.
constexpr std::size_t kFileSize = 8 << 20;

// Takes the screen calls of the interpreter and the line and does nothing, so no painting enters
// the receive figure.
class NullView : public PumpView, public TerminalDisplay {
 public:
  void HideTerminalCaret() override {}
  void ShowTerminalCaret() override {}
  void RepaintDirty() override {}
  void ScrollCursorIntoView() override {}
  void ScrollUpOneLine() override {}
  void RepaintErased() override {}
  void Beep() override {}
};

// The fixed seed gives the same bytes on each run, so the two benchmarks send equal files. The
// unnamed ofstream is destroyed at the end of its statement, so the file is flushed and closed
// before sz opens it.
fs::path MakeFile(const test::TempDir& dir) {
  const fs::path path = fs::path(dir.Path()) / "f.bin";
  std::mt19937 random(7);
  std::string bytes(kFileSize, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Starts a program with in and out as its stdin and stdout, and returns its pid, which the caller
// must reap. O_NONBLOCK is a flag of the open file description, which fork shares, so clearing it
// in the child also clears it for the parent's descriptor. Exit code 126 means the folder could
// not be entered, 127 that the program could not be run.
pid_t Run(int in, int out, const fs::path& folder, std::vector<std::string> args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    ::dup2(in, 0);
    ::dup2(out, 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    if (::chdir(folder.c_str()) < 0) ::_exit(126);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

void ThroughQilfen(benchmark::State& state) {
  ::signal(SIGPIPE, SIG_IGN);
  test::TempDir dir;
  const fs::path file = MakeFile(dir);
  for (auto _ : state) {
    // Built anew for each transfer, inside the timed loop. Destruction runs in reverse, so the
    // transfer and the line go before the driver and the pty they use.
    test::Pty pty;
    QtCommDriver driver({{"com1", pty.SlavePath()}});
    TerminalSettings settings;
    Options options;
    options.Reconnect = false;
    ScreenBuffer buffer;
    NullView view;
    EscapeInterpreter interpreter(buffer, view);
    LineSession line(driver, settings, options);
    FileTransfer transfer(line);
    line.SetScreen(&interpreter, &buffer, &view);
    line.SetTap(&transfer);
    line.Open();
    line.StartReceiving();
    bool done = false;
    bool ok = false;
    QObject::connect(&transfer, &FileTransfer::Finished, [&](bool good, const QString&) {
      done = true;
      ok = good;
    });
    const fs::path into = fs::path(dir.Path()) / "in";
    fs::remove_all(into);
    transfer.SetAutoStart(true, into.string());
    const pid_t sz = Run(pty.Master(), pty.Master(), dir.Path(), {"sz", "-q", "f.bin"});
    QElapsedTimer limit;
    limit.start();
    // The receive needs this thread's event loop, so events are pumped until Finished sets done.
    // After 120 s the loop gives up with ok still false, which is reported as an error.
    while (!done && limit.elapsed() < 120000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ::waitpid(sz, nullptr, 0);
    if (!ok) state.SkipWithError("the transfer failed");
    ::fcntl(pty.Master(), F_SETFL, ::fcntl(pty.Master(), F_GETFL) | O_NONBLOCK);
    // The master is non-blocking again here, after Run cleared the flag, so these rounds can take
    // what is left on it without hanging.
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents();
      pty.Read(1 << 26, 5);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void PipedOverPty(benchmark::State& state) {
  test::TempDir dir;
  MakeFile(dir);
  const fs::path into = fs::path(dir.Path()) / "in";
  for (auto _ : state) {
    test::Pty pty;
    const int slave = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    // Raw mode is set before either child starts: a cooked terminal would echo, translate line
    // ends and act on control bytes, which would ruin a binary transfer.
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    fs::remove_all(into);
    // The folder must exist before Run, since the child changes into it and rz writes to its
    // current directory.
    fs::create_directories(into);
    const pid_t rz = Run(slave, slave, into, {"rz", "-q", "-b"});
    const pid_t sz = Run(pty.Master(), pty.Master(), dir.Path(), {"sz", "-q", "f.bin"});
    int status = 0;
    ::waitpid(sz, nullptr, 0);
    ::waitpid(rz, &status, 0);
    ::close(slave);
    // Only the status of rz counts; it is also nonzero if the child ended with 126 or 127.
    if (status != 0) state.SkipWithError("rz failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// Wall time is used because much of the work is done in child processes, whose CPU time is not
// counted for this one.
BENCHMARK(ThroughQilfen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PipedOverPty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace qilfen

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
