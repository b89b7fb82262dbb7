// Network lines against real servers on 127.0.0.1: a telnet server written here (a board's
// negotiation, bytes both ways, a close in the middle of a sequence), a COM-PORT-OPTION server
// that never answers, Debian's ser2net serving a pty made here, and the failures an open can
// meet. Every wait is bounded.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <cerrno>
#include <fstream>

#include "serial/ComPortControl.h"
#include "serial/NetCommDriver.h"
#include "tests/serial/LineWait.h"
#include "tests/support/PtyFixture.h"
#include "tests/support/TempDir.h"

namespace qilfen {
namespace {

using test::ReadLine;
using test::StageIs;
using test::WaitUntil;

constexpr char kIac = '\xff', kDont = '\xfe', kDo = '\xfd', kWont = '\xfc', kWill = '\xfb',
               kSb = '\xfa', kSe = '\xf0';
constexpr char kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31, kComPortOpt = 44;

std::string S(std::initializer_list<char> bytes) { return std::string(bytes); }

std::string AllBytes() {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  return all;
}

std::string Doubled(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    out.push_back(c);
    if (c == kIac) out.push_back(kIac);
  }
  return out;
}

// What a client sent, read the way a telnet server reads it.
struct Heard {
  std::string Data;
  std::vector<std::string> Commands;         // "IAC verb option"
  std::vector<std::string> Subnegotiations;  // option and payload, IACs undone
  bool Has(const std::string& command) const {
    return std::find(Commands.begin(), Commands.end(), command) != Commands.end();
  }
  bool HasSub(const std::string& sub) const {
    return std::find(Subnegotiations.begin(), Subnegotiations.end(), sub) != Subnegotiations.end();
  }
};

Heard Hear(const std::string& wire) {
  Heard heard;
  for (size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] != kIac) {
      heard.Data.push_back(wire[i]);
      continue;
    }
    if (++i >= wire.size()) break;
    const char verb = wire[i];
    if (verb == kIac) {
      heard.Data.push_back(kIac);
    } else if ((verb == kWill || verb == kWont || verb == kDo || verb == kDont) &&
               i + 1 < wire.size()) {
      heard.Commands.push_back(S({kIac, verb, wire[++i]}));
    } else if (verb == kSb) {
      std::string sub;
      for (++i; i < wire.size(); ++i) {
        if (wire[i] == kIac && i + 1 < wire.size() && wire[i + 1] == kSe) {
          ++i;
          break;
        }
        if (wire[i] == kIac) ++i;
        if (i < wire.size()) sub.push_back(wire[i]);
      }
      heard.Subnegotiations.push_back(sub);
    }
  }
  return heard;
}

// One connection at a time on a free loopback port; what the client sent piles up.
class Server {
 public:
  Server() {
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      Socket = m_server.nextPendingConnection();
      QObject::connect(Socket, &QTcpSocket::readyRead,
                       [this] { Received += Socket->readAll().toStdString(); });
      if (!Hello.empty()) Send(Hello);
    });
  }
  uint16_t Port() const { return m_server.serverPort(); }
  std::string Address(const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(Port());
  }
  void Send(const std::string& bytes) {
    Socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    Socket->flush();
  }
  bool HeardThat(const std::function<bool(const Heard&)>& check, int ms = 5000) {
    return WaitUntil([&] { return check(Hear(Received)); }, ms);
  }

  std::string Hello;  // sent to each client at once
  QTcpSocket* Socket = nullptr;
  std::string Received;

 private:
  QTcpServer m_server;
};

uint16_t FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

int Write(CommDriver& driver, int id, const std::string& bytes) {
  return driver.WriteComm(id, bytes.data(), static_cast<int>(bytes.size()));
}

const std::string kBoardHello =
    S({kIac, kDo, kNaws,   kIac, kWill, kEcho,   kIac, kWill, kSga,   kIac, kDo,  kTtype,
       kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kSb,   kTtype, 1,    kIac, kSe});

TEST(NetCommDriver, TelnetBoardNegotiatesAndPassesEveryByte) {
  Server server;
  server.Hello = kBoardHello;
  NetCommDriver driver;
  driver.SetTerminal("vt100", 80, 25);
  QSignalSpy told(&driver, &LineDriver::StatusChanged);
  const int id = driver.OpenComm(server.Address("TELNET"), 0, 0);
  ASSERT_GE(id, 0);
  ASSERT_TRUE(StageIs(driver, id, LineStage::Connected));
  EXPECT_EQ(driver.Status(id).Peer, "127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_GE(told.count(), 3);  // resolving, connecting, connected

  ASSERT_TRUE(server.HeardThat([](const Heard& h) {
    return h.HasSub(S({kNaws, 0, 80, 0, 25})) && h.HasSub(S({kTtype, 0}) + "vt100") &&
           h.Has(S({kIac, kDo, kBinary})) && h.Has(S({kIac, kWill, kBinary})) &&
           h.Has(S({kIac, kDo, kEcho}));
  })) << Hear(server.Received).Subnegotiations.size();

  EXPECT_TRUE(WaitUntil([&] {
    const LineStatus s = driver.Status(id);
    return s.BinaryIn && s.BinaryOut && s.ServerEchoes;
  }));

  // Every byte value from the board, 0xFF doubled on the wire, arrives once and intact.
  server.Send(Doubled(AllBytes()) + "end");
  EXPECT_EQ(ReadLine(driver, id, "end"), AllBytes() + "end");
  // And the other way, CR included, only 0xFF doubled.
  server.Received.clear();
  Write(driver, id, AllBytes());
  ASSERT_TRUE(server.HeardThat([](const Heard& h) { return h.Data.size() >= 256; }));
  EXPECT_EQ(server.Received, Doubled(AllBytes()));

  server.Received.clear();
  driver.SetWindowSize(id, 132, 43);
  EXPECT_TRUE(server.HeardThat([](const Heard& h) {
    return h.HasSub(S({kNaws, 0, (char)132, 0, 43}));
  }));

  // The board goes in the middle of a sequence: what came before is kept, the close told.
  QSignalSpy gone(&driver, &LineDriver::PortGone);
  server.Send("bye" + S({kIac, kSb, kTtype}));
  server.Socket->disconnectFromHost();
  ASSERT_TRUE(StageIs(driver, id, LineStage::ClosedByPeer));
  EXPECT_EQ(gone.count(), 1);
  EXPECT_EQ(driver.LastError().Reason, CommError::Kind::Gone);
  EXPECT_EQ(ReadLine(driver, id, "bye", 1000), "bye");
  EXPECT_EQ(Write(driver, id, "x"), -1);
  EXPECT_EQ(driver.CloseComm(id), 0);
}

TEST(NetCommDriver, RawTcpPassesBytesUntouched) {
  Server server;
  NetCommDriver driver;
  const int id = driver.OpenComm(server.Address("tcp"), 0, 0);
  ASSERT_TRUE(StageIs(driver, id, LineStage::Connected));
  Write(driver, id, AllBytes() + "\r");
  ASSERT_TRUE(WaitUntil([&] { return server.Received.size() >= 257; }));
  EXPECT_EQ(server.Received, AllBytes() + "\r");
  server.Send(S({kIac, kDo, kNaws}) + AllBytes());
  EXPECT_EQ(ReadLine(driver, id, "", 5000, 259), S({kIac, kDo, kNaws}) + AllBytes());
  EXPECT_EQ(server.Received.size(), 257u);  // nothing answered
}

TEST(NetCommDriver, NamesAreLookedUpAndEachAddressTried) {
  // localhost may stand for ::1 first, where nothing listens: the next address is tried.
  Server server;
  NetCommDriver driver;
  const int id = driver.OpenComm("tcp://localhost:" + std::to_string(server.Port()), 0, 0);
  ASSERT_TRUE(StageIs(driver, id, LineStage::Connected)) << driver.Status(id).Reason;
  EXPECT_EQ(driver.Status(id).Peer, "127.0.0.1:" + std::to_string(server.Port()));

  // An IPv6 host in brackets, where this machine has IPv6 loopback.
  QTcpServer v6;
  if (!v6.listen(QHostAddress::LocalHostIPv6, 0)) GTEST_SKIP() << "no IPv6 loopback here";
  const int six = driver.OpenComm("tcp://[::1]:" + std::to_string(v6.serverPort()), 0, 0);
  ASSERT_TRUE(StageIs(driver, six, LineStage::Connected)) << driver.Status(six).Reason;
  EXPECT_EQ(driver.Status(six).Peer, "[::1]:" + std::to_string(v6.serverPort()));
}

TEST(NetCommDriver, FailedOpensSayWhyAndHowLongTheyWaited) {
  NetCommDriver driver;
  QSignalSpy gone(&driver, &LineDriver::PortGone);

  // Nobody listens.
  const int refused = driver.OpenComm("telnet://127.0.0.1:" + std::to_string(FreePort()), 0, 0);
  ASSERT_GE(refused, 0);
  ASSERT_TRUE(StageIs(driver, refused, LineStage::Refused));
  EXPECT_EQ(driver.Status(refused).Reason, std::strerror(ECONNREFUSED));
  EXPECT_EQ(gone.count(), 1);
  EXPECT_NE(driver.LastError().System.find("refused"), std::string::npos);
  driver.CloseComm(refused);

  // A listener whose queue is full never answers: the open gives up at its bound.
  const int full = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ::listen(full, 0);
  ::getsockname(full, reinterpret_cast<sockaddr*>(&at), &length);
  const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  driver.SetConnectTimeout(400);
  const int silent = driver.OpenComm("tcp://127.0.0.1:" + std::to_string(ntohs(at.sin_port)), 0, 0);
  ASSERT_TRUE(StageIs(driver, silent, LineStage::TimedOut, 5000));
  EXPECT_EQ(driver.Status(silent).TimeoutMs, 400);
  EXPECT_EQ(driver.Status(silent).Reason, "no connection in 0.4 s");
  driver.CloseComm(silent);
  ::close(filler);
  ::close(full);

  // A reset is not an orderly close.
  Server server;
  NetCommDriver second;
  const int reset = second.OpenComm(server.Address("tcp"), 0, 0);
  ASSERT_TRUE(StageIs(second, reset, LineStage::Connected));
  const linger abrupt{1, 0};
  ::setsockopt(static_cast<int>(server.Socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abrupt,
               sizeof abrupt);
  server.Socket->abort();
  ASSERT_TRUE(StageIs(second, reset, LineStage::Reset));
  EXPECT_EQ(second.Status(reset).Reason, std::strerror(ECONNRESET));

  // Addresses it does not serve, or cannot read, open nothing.
  EXPECT_EQ(driver.OpenComm("exec:true", 0, 0), -1);
  EXPECT_EQ(driver.OpenComm("rfc2217://127.0.0.1", 0, 0), -1);
  EXPECT_NE(driver.LastError().System.find("no port"), std::string::npos);
}

TEST(NetCommDriver, AFloodWaitsInTheKernelUntilRead) {
  Server server;
  NetCommDriver driver;
  const int id = driver.OpenComm(server.Address("tcp"), 0, 0);
  ASSERT_TRUE(StageIs(driver, id, LineStage::Connected));
  // The server writes as fast as the connection takes while nobody reads the line.
  const int fd = static_cast<int>(server.Socket->socketDescriptor());
  const std::string block(size_t{64} << 10, 'f');
  size_t sent = 0;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 1500 && sent < (size_t{256} << 20)) {
    const ssize_t n = ::send(fd, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<size_t>(n);
    QCoreApplication::processEvents();
  }
  // The line took at most its own bound; the rest stayed with the kernel and the server.
  EXPECT_LT(sent, size_t{64} << 20) << sent;
  // Once read, everything comes, in order.
  size_t got = 0;
  bool clean = true;
  WaitUntil([&] {
    char buffer[4096];
    int n;
    while ((n = driver.ReadComm(id, buffer, sizeof buffer)) > 0) {
      got += static_cast<size_t>(n);
      clean = clean && std::string(buffer, n).find_first_not_of('f') == std::string::npos;
    }
    return got >= sent;
  });
  EXPECT_EQ(got, sent);
  EXPECT_TRUE(clean);
}

TEST(NetCommDriver, UnansweredComPortRequestsAreToldAndNeverHoldTheLine) {
  Server server;
  server.Hello = S({kIac, kDo, kComPortOpt, kIac, kWill, kBinary, kIac, kDo, kBinary});
  NetCommDriver driver;
  driver.SetAnswerTime(std::chrono::milliseconds(300));
  const int id = driver.OpenComm(server.Address("rfc2217"), 0, 0);
  ASSERT_GE(id, 0);
  Dcb dcb;
  dcb.Id = static_cast<uint8_t>(id);
  dcb.BaudRate = 115200;
  EXPECT_EQ(driver.SetCommState(dcb), 0);
  ASSERT_TRUE(server.HeardThat([](const Heard& h) {
    return h.Has(S({kIac, kWill, kComPortOpt})) &&
           h.HasSub(S({kComPortOpt, 1, 0, 1, (char)0xc2, 0}));
  }));
  EXPECT_TRUE(WaitUntil([&] { return driver.Status(id).Unconfirmed.size() == 5; }, 3000));
  EXPECT_EQ(driver.Status(id).Unconfirmed.front(), "rate 115200");
  EXPECT_EQ(driver.Status(id).Stage, LineStage::Connected);
  driver.ClearUnconfirmed(id);
  EXPECT_TRUE(driver.Status(id).Unconfirmed.empty());
  server.Send("still here");
  EXPECT_EQ(ReadLine(driver, id, "still here"), "still here");

  // Modem state as the server notifies it.
  server.Send(S({kIac, kSb, kComPortOpt, 107, (char)0x90, kIac, kSe}));
  EXPECT_TRUE(WaitUntil([&] { return driver.Status(id).ModemState == 0x90; }));

  // A hang-up is a DTR request; the close asks the server to purge what it holds.
  server.Received.clear();
  EXPECT_EQ(driver.EscapeCommFunction(id, CLRDTR), 0);
  driver.CloseComm(id);
  EXPECT_TRUE(server.HeardThat([](const Heard& h) {
    return h.HasSub(S({kComPortOpt, 5, 9})) && h.HasSub(S({kComPortOpt, 12, 1}));
  }));
}

// Debian's ser2net serving a pty made here over RFC 2217 on a free port.
class Ser2net {
 public:
  explicit Ser2net(const std::string& device) : m_port(FreePort()) {
    const std::string config = m_dir.Write(
        "ser2net.yaml",
        "%YAML 1.1\n---\nconnection: &line\n  accepter: telnet(rfc2217),tcp,127.0.0.1," +
            std::to_string(m_port) + "\n  connector: serialdev," + device + ",9600n81,local\n");
    const std::string log = m_dir.File("log");
    const std::string pidFile = m_dir.File("pid");
    m_pid = ::fork();
    if (m_pid == 0) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execlp("ser2net", "ser2net", "-n", "-u", "-c", config.c_str(), "-P", pidFile.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Ready when its port takes a connection.
    m_ready = WaitUntil(
        [&] {
          QTcpSocket probe;
          probe.connectToHost(QHostAddress::LocalHost, m_port);
          const bool up = probe.waitForConnected(200);
          probe.abort();
          return up || ::waitpid(m_pid, nullptr, WNOHANG) == m_pid;
        },
        5000);
    m_ready = m_ready && ::kill(m_pid, 0) == 0;
  }
  ~Ser2net() {
    ::kill(m_pid, SIGTERM);
    for (int i = 0; i < 200 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i) ::usleep(10000);
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  bool Ready() const { return m_ready; }
  std::string Log() const { return test::TempDir::Read(m_dir.File("log")); }
  std::string Address() const { return "rfc2217://127.0.0.1:" + std::to_string(m_port); }

 private:
  test::TempDir m_dir;
  uint16_t m_port;
  pid_t m_pid = -1;
  bool m_ready = false;
};

// What of a frame a pty keeps: the rate, the stop bits and odd or even (Linux holds a pty at
// 8 data bits and clears PARENB, whatever is asked).
bool FrameIs(const test::Pty& pty, speed_t speed, bool twoStops, bool odd) {
  const termios t = pty.Settings();
  return ::cfgetospeed(&t) == speed && static_cast<bool>(t.c_cflag & CSTOPB) == twoStops &&
         static_cast<bool>(t.c_cflag & PARODD) == odd;
}

TEST(NetCommDriver, Ser2netRemotePortTakesTheLineSettings) {
  test::Pty pty;
  Ser2net server(pty.SlavePath());
  ASSERT_TRUE(server.Ready()) << "ser2net did not start: " << server.Log();
  NetCommDriver driver;
  driver.SetAnswerTime(std::chrono::milliseconds(500));
  QSignalSpy gone(&driver, &LineDriver::PortGone);
  const int id = driver.OpenComm(server.Address(), 0, 0);
  ASSERT_GE(id, 0);
  Dcb dcb;
  dcb.Id = static_cast<uint8_t>(id);
  dcb.BaudRate = 115200;
  dcb.ByteSize = 8;
  dcb.Parity = 'n';
  dcb.StopBits = 1;
  driver.SetCommState(dcb);
  ASSERT_TRUE(StageIs(driver, id, LineStage::Connected));
  ASSERT_TRUE(WaitUntil([&] { return FrameIs(pty, B115200, false, false); }))
      << std::hex << pty.Settings().c_cflag;
  // ser2net confirms each setting.
  test::Turn(700);
  EXPECT_TRUE(driver.Status(id).Unconfirmed.empty()) << driver.Status(id).Unconfirmed.front();

  // All 256 values each way through the far port.
  ASSERT_TRUE(pty.Write(AllBytes()));
  EXPECT_EQ(ReadLine(driver, id, "", 5000, 256), AllBytes());
  Write(driver, id, AllBytes());
  EXPECT_EQ(pty.Read(256, 5000), AllBytes());

  // A new rate and frame reach the pty.
  dcb.BaudRate = 9600;
  dcb.ByteSize = 7;
  dcb.Parity = 'o';
  dcb.StopBits = 2;
  driver.SetCommState(dcb);
  EXPECT_TRUE(WaitUntil([&] { return FrameIs(pty, B9600, true, true); }))
      << std::hex << pty.Settings().c_cflag;

  // Hang-up: a pty has no DTR, so ser2net leaves the request unanswered. It is told, and
  // the line goes on meanwhile.
  EXPECT_EQ(driver.EscapeCommFunction(id, CLRDTR), 0);
  ASSERT_TRUE(pty.Write("after"));
  EXPECT_EQ(ReadLine(driver, id, "after"), "after");
  EXPECT_TRUE(WaitUntil([&] { return !driver.Status(id).Unconfirmed.empty(); }, 3000));
  EXPECT_EQ(driver.Status(id).Unconfirmed, std::vector<std::string>{"DTR off"});
  EXPECT_EQ(driver.Status(id).Stage, LineStage::Connected);
  EXPECT_EQ(gone.count(), 0);
  EXPECT_EQ(driver.CloseComm(id), 0);
}

}  // namespace
}  // namespace qilfen
