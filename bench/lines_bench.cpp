// Throughput of the kinds of line, side by side in one run: the same 8 MiB stream (BBS
// screens) read through the local pty (QtCommDriver), a raw TCP line and a telnet line from a
// loopback server (NetCommDriver, BINARY agreed, 0xFF doubled on the wire), an RFC 2217
// line through Debian's ser2net serving a pty, and a program line (cat of the stream on a
// pty, ProgramCommDriver). The reader takes what waits in batches of at most 1024 bytes,
// as the window's pump does; the clock runs from the first byte written to the last read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "bench/Streams.h"
#include "serial/NetCommDriver.h"
#include "serial/ProgramCommDriver.h"
#include "serial/QtCommDriver.h"

namespace {

using namespace qilfen;

constexpr size_t kStreamBytes = 8 << 20;

const std::string& Stream() {
  static const std::string kStream = bench::Repeat(bench::BbsScreens(), kStreamBytes);
  return kStream;
}

const std::string& DoubledStream() {
  static const std::string kDoubled = [] {
    std::string out;
    for (char c : Stream()) {
      out.push_back(c);
      if (c == '\xff') out.push_back('\xff');
    }
    return out;
  }();
  return kDoubled;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    } else {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
    }
  }
  return true;
}

// Reads the whole stream from the line with the event loop turning; false when it stalls.
bool ReadStream(CommDriver& driver, int id, size_t count) {
  size_t got = 0;
  char buffer[kReceiveQueue];
  QElapsedTimer idle;
  idle.start();
  // One pass of the loop at a time, as the application's own loop turns; the timer only
  // wakes a stalled wait.
  QTimer wake;
  wake.start(100);
  while (got < count) {
    QCoreApplication::eventDispatcher()->processEvents(QEventLoop::WaitForMoreEvents);
    for (;;) {
      ComStat stat;
      driver.GetCommError(id, &stat);
      if (stat.cbInQue == 0) break;
      const int n = driver.ReadComm(id, buffer, stat.cbInQue);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      idle.restart();
    }
    if (idle.elapsed() > 5000) {
      std::fprintf(stderr, "stalled at %zu of %zu bytes\n", got, count);
      return false;
    }
  }
  return true;
}

int MakePty(std::string& slave) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ::grantpt(master);
  ::unlockpt(master);
  char name[256];
  ::ptsname_r(master, name, sizeof name);
  slave = name;
  termios t{};
  ::tcgetattr(master, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(master, TCSANOW, &t);
  return master;
}

template <typename Driver>
bool WaitConnected(Driver& driver, int id) {
  QElapsedTimer clock;
  clock.start();
  while (driver.Status(id).Stage != LineStage::Connected) {
    if (IsFinal(driver.Status(id).Stage) || clock.elapsed() > 5000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

void BM_LocalPty(benchmark::State& state) {
  std::string slave;
  const int master = MakePty(slave);
  QtCommDriver driver({{"Com1", slave}});
  const int id = driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue);
  if (id < 0) return state.SkipWithError("pty did not open");
  for (auto _ : state) {
    std::thread writer([&] { WriteAll(master, Stream()); });
    const bool ok = ReadStream(driver, id, Stream().size());
    writer.join();
    if (!ok) return state.SkipWithError("stream stalled");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Stream().size()));
  driver.CloseComm(id);
  ::close(master);
}
BENCHMARK(BM_LocalPty)->Unit(benchmark::kMillisecond)->UseRealTime();

// A loopback server on its own thread writing the stream (after a telnet hello) on request.
class StreamServer {
 public:
  explicit StreamServer(std::string hello) : m_hello(std::move(hello)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(m_listen, 1) != 0)
      std::perror("loopback listener");
    socklen_t length = sizeof at;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&at), &length);
    m_port = ntohs(at.sin_port);
  }
  ~StreamServer() {
    if (m_client >= 0) ::close(m_client);
    ::close(m_listen);
  }
  uint16_t Port() const { return m_port; }
  // Accepts the line's connection (on a thread, while the driver connects).
  void Accept() {
    std::thread([this] {
      m_client = ::accept(m_listen, nullptr, nullptr);
      WriteAll(m_client, m_hello);
      m_accepted = true;
    }).detach();
  }
  bool Accepted() const { return m_accepted; }
  int Client() const { return m_client; }

 private:
  std::string m_hello;
  int m_listen = -1;
  int m_client = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_accepted{false};
};

void NetStream(benchmark::State& state, const char* scheme, const std::string& hello,
               const std::string& wire) {
  StreamServer server(hello);
  server.Accept();
  NetCommDriver driver;
  const int id =
      driver.OpenComm(std::string(scheme) + "://127.0.0.1:" + std::to_string(server.Port()), 0, 0);
  if (id < 0 || !WaitConnected(driver, id)) return state.SkipWithError("no connection");
  while (!server.Accepted()) QCoreApplication::processEvents();
  // Let the negotiation settle before the clock runs.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 100) QCoreApplication::processEvents();
  char scratch[4096];
  while (driver.ReadComm(id, scratch, sizeof scratch) > 0) {
  }
  for (auto _ : state) {
    std::thread writer([&] { WriteAll(server.Client(), wire); });
    const bool ok = ReadStream(driver, id, Stream().size());
    writer.join();
    if (!ok) return state.SkipWithError("stream stalled");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Stream().size()));
  driver.CloseComm(id);
}

void BM_RawTcp(benchmark::State& state) { NetStream(state, "tcp", "", Stream()); }
BENCHMARK(BM_RawTcp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Telnet(benchmark::State& state) {
  const std::string hello("\xff\xfb\x00\xff\xfd\x00\xff\xfb\x01\xff\xfb\x03\xff\xfd\x1f", 15);
  NetStream(state, "telnet", hello, DoubledStream());
}
BENCHMARK(BM_Telnet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rfc2217Ser2net(benchmark::State& state) {
  std::string slave;
  const int master = MakePty(slave);
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const uint16_t port = probe.serverPort();
  probe.close();
  char folder[] = "/tmp/qilfen-lines-bench-XXXXXX";
  if (!::mkdtemp(folder)) return state.SkipWithError("no folder");
  const std::string config = std::string(folder) + "/ser2net.yaml";
  std::ofstream(config) << "%YAML 1.1\n---\nconnection: &line\n  accepter: telnet(rfc2217),tcp,"
                        << "127.0.0.1," << port << "\n  connector: serialdev," << slave
                        << ",115200n81,local\n"
                        // Its defaults (64-byte buffers, waits between characters) suit a
                        // real serial line; a pty can go as fast as the network.
                        << "  options:\n    dev-to-net-bufsize: 65536\n"
                        << "    net-to-dev-bufsize: 65536\n    chardelay: false\n";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("ser2net", "ser2net", "-n", "-u", "-c", config.c_str(), "-P",
             (std::string(folder) + "/pid").c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  QElapsedTimer wait;
  wait.start();
  bool up = false;
  while (!up && wait.elapsed() < 5000) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    up = s.waitForConnected(200);
    s.abort();
  }
  {
    NetCommDriver driver;
    const int id = driver.OpenComm("rfc2217://127.0.0.1:" + std::to_string(port), 0, 0);
    Dcb dcb;
    dcb.Id = static_cast<uint8_t>(id);
    dcb.BaudRate = 115200;
    if (!up || id < 0 || !WaitConnected(driver, id)) {
      state.SkipWithError("ser2net did not serve");
    } else {
      driver.SetCommState(dcb);
      QElapsedTimer settle;
      settle.start();
      while (settle.elapsed() < 300) QCoreApplication::processEvents();
      for (auto _ : state) {
        std::thread writer([&] { WriteAll(master, Stream()); });
        const bool ok = ReadStream(driver, id, Stream().size());
        writer.join();
        if (!ok) {
          state.SkipWithError("stream stalled");
          break;
        }
      }
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Stream().size()));
      driver.CloseComm(id);
    }
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ::close(master);
  std::remove(config.c_str());
  std::remove((std::string(folder) + "/pid").c_str());
  ::rmdir(folder);
}
BENCHMARK(BM_Rfc2217Ser2net)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProgramPty(benchmark::State& state) {
  char path[] = "/tmp/qilfen-lines-bench-stream-XXXXXX";
  const int fd = ::mkstemp(path);
  WriteAll(fd, Stream());
  ::close(fd);
  for (auto _ : state) {
    ProgramCommDriver driver;
    // A raw pty on the program's side, so the bytes are not translated on the way.
    const int id = driver.OpenComm(std::string("exec:stty raw -echo; cat ") + path, 0, 0);
    if (id < 0) return state.SkipWithError("no program");
    if (!ReadStream(driver, id, Stream().size())) return state.SkipWithError("stream stalled");
    driver.CloseComm(id);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Stream().size()));
  std::remove(path);
}
BENCHMARK(BM_ProgramPty)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
