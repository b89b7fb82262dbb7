// The session on the router, against real servers on 127.0.0.1 and a real shell on a pty:
// each address reaches its driver, the window size and terminal type reach a telnet board,
// lost lines come back with growing pauses and only after an unexpected loss, Hang Up
// closes a network line for good, and a settings file cannot make a port run a program.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include "serial/LineRouter.h"
#include "serial/LineSession.h"
#include "tests/serial/LineWait.h"

namespace qilfen {
namespace {

using test::WaitUntil;

// Telnet's command bytes: 255 starts a command, 253 asks the other side to turn an option on, and
// 250 and 240 enclose an option's data.
constexpr char kIac = '\xff', kDo = '\xfd', kSb = '\xfa', kSe = '\xf0';
// Telnet option numbers: 24 is the terminal type, 31 the window size.
constexpr char kTtype = 24, kNaws = 31;

// A server that lives in the test's own thread, so it accepts and reads only while the event loop
// turns. Socket is the newest connection, null before the first, and belongs to m_server. Received
// grows over all connections.
class Board {
 public:
  // Port 0 lets the system choose; a fixed number brings a server up where connections were
  // refused before.
  explicit Board(uint16_t port = 0) {
    m_server.listen(QHostAddress::LocalHost, port);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      Socket = m_server.nextPendingConnection();
      ++Connections;
      QObject::connect(Socket, &QTcpSocket::readyRead,
                       [this] { Received += Socket->readAll().toStdString(); });
      // Sent at the moment of connecting, so a test must set Hello before the line opens.
      Send(Hello);
    });
  }
  uint16_t Port() const { return m_server.serverPort(); }
  void Send(const std::string& bytes) {
    // Leaves before Socket is touched; with bytes to send, a connection must exist.
    if (bytes.empty()) return;
    Socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    Socket->flush();
  }
  std::string Hello;
  QTcpSocket* Socket = nullptr;
  std::string Received;
  int Connections = 0;

 private:
  QTcpServer m_server;
};

// The probe closes as the function returns, so a connection to this port is refused until a Board
// listens on it.
uint16_t FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// The window size message as the board should get it. Each size is two bytes, high one first, and
// the high byte is fixed at 0, so this serves only sizes below 255. 80 by 33 gives 255 250 31 0 80
// 0 33 255 240.
std::string Naws(uint16_t columns, uint16_t rows) {
  return std::string{kIac, kSb, kNaws, 0, static_cast<char>(columns), 0, static_cast<char>(rows),
                     kIac, kSe};
}

struct Routed : ::testing::Test {
  LineRouter Router;
  TerminalSettings Settings;
  Options Opts;
  LineSession Session{Router, Settings, Opts};
  std::vector<std::string> Said;
  QElapsedTimer Clock;
  // Runs beside Said: the same index is the same message. Clearing Said alone breaks the pairing,
  // so times are of use only in a test that does not clear it.
  std::vector<qint64> SaidAt;

  Routed() {
    QObject::connect(&Session, &LineSession::StateTold, [this](const std::string& text) {
      Said.push_back(text);
      SaidAt.push_back(Clock.elapsed());
    });
    Clock.start();
  }
  void Use(const std::string& address) { Router.SetDevicePath("Com1", address); }
  // Searches everything told so far, so a message that came before the call counts as well, and
  // the order of messages is not checked.
  bool WasTold(const std::string& start, int ms = 5000) {
    return WaitUntil(
        [&] {
          for (const std::string& t : Said)
            if (t.rfind(start, 0) == 0) return true;
          return false;
        },
        ms);
  }
  int Count(const std::string& start) const {
    int n = 0;
    for (const std::string& t : Said) n += t.rfind(start, 0) == 0;
    return n;
  }
  // Takes the bytes from the router itself, so they are gone for later calls, and each call starts
  // with an empty text. It returns all that came up to the time limit, with or without want in it.
  std::string Read(const std::string& want, int ms = 5000) {
    std::string got;
    WaitUntil(
        [&] {
          char buffer[4096];
          int n;
          while ((n = Router.ReadComm(Session.Id(), buffer, sizeof buffer)) > 0)
            got.append(buffer, n);
          return got.find(want) != std::string::npos;
        },
        ms);
    return got;
  }
};

TEST_F(Routed, ATelnetBoardHearsTheTerminalAndEveryWindowSize) {
  Board board;
  // Asks for the window size and the terminal type, then at once for the type's name: the 1 after
  // kTtype is the request to send it.
  board.Hello = std::string{kIac, kDo, kNaws, kIac, kDo, kTtype, kIac, kSb, kTtype, 1, kIac, kSe};
  Opts.TerminalType = "xterm-256color";
  // Set before the line opens, so the size is there when the board asks for it.
  Session.SetWindowSize(80, 33);
  Use("telnet://127.0.0.1:" + std::to_string(board.Port()));
  Session.Open();
  ASSERT_TRUE(Session.IsOpen());
  ASSERT_TRUE(WasTold("connected to 127.0.0.1:" + std::to_string(board.Port())));
  EXPECT_TRUE(WasTold("connecting to telnet://127.0.0.1"));
  EXPECT_TRUE(WaitUntil([&] { return board.Received.find(Naws(80, 33)) != std::string::npos; }));
  EXPECT_TRUE(WaitUntil([&] {
    // The 0 marks an answer, as the 1 in Hello marks the request.
    return board.Received.find(std::string{kTtype, 0} + "xterm-256color") != std::string::npos;
  }));
  Session.SetWindowSize(80, 60);
  EXPECT_TRUE(WaitUntil([&] { return board.Received.find(Naws(80, 60)) != std::string::npos; }));
  board.Send("login: ");
  EXPECT_NE(Read("login: ").find("login: "), std::string::npos);
  ASSERT_TRUE(Session.Send({"guest\r"}));
  EXPECT_TRUE(WaitUntil([&] { return board.Received.find("guest") != std::string::npos; }));

  // The peer's orderly close: Said, and never opened again.
  board.Socket->disconnectFromHost();
  ASSERT_TRUE(WasTold("closed by peer"));
  EXPECT_FALSE(Session.IsOpen());
  EXPECT_EQ(Session.RetryIn(), 0);
  // Longer than the first pause of 1 s, so a retry would have reached the board by now.
  test::Turn(1500);
  EXPECT_EQ(board.Connections, 1);
}

TEST_F(Routed, ARefusedLineIsTriedAgainWithGrowingPausesUntilItAnswers) {
  const uint16_t port = FreePort();
  Use("telnet://127.0.0.1:" + std::to_string(port));
  Session.Open();
  ASSERT_TRUE(WasTold("refused: Connection refused; again in 1 s"));
  ASSERT_TRUE(WasTold("refused: Connection refused; again in 2 s", 3000));
  ASSERT_TRUE(WasTold("refused: Connection refused; again in 4 s", 4000));
  // Each try waits its pause: no spin.
  std::vector<qint64> refusals;
  for (size_t i = 0; i < Said.size(); ++i)
    if (Said[i].rfind("refused", 0) == 0) refusals.push_back(SaidAt[i]);
  // The fourth try is due 4 s after the third refusal, so there are exactly three so far.
  ASSERT_EQ(refusals.size(), 3u);
  // The bounds lie 100 ms under the pauses of 1 s and 2 s, since a timer may fire a little early.
  EXPECT_GE(refusals[1] - refusals[0], 900);
  EXPECT_GE(refusals[2] - refusals[1], 1900);
  EXPECT_FALSE(Session.IsOpen());
  // The server comes up during the 4 s pause, so the next try finds it; 6 s covers what is left of
  // the pause.
  Board board(port);
  ASSERT_TRUE(WasTold("connected to", 6000));
  EXPECT_TRUE(Session.IsOpen());
  EXPECT_EQ(board.Connections, 1);
}

TEST_F(Routed, HangUpAndReconnectOffStopTheRetries) {
  const uint16_t port = FreePort();
  Use("tcp://127.0.0.1:" + std::to_string(port));
  Session.Open();
  ASSERT_TRUE(WasTold("refused"));
  EXPECT_GT(Session.RetryIn(), 0);
  // Called while a retry is pending: the pause is dropped, and 1.5 s later there is still just the
  // one refusal.
  EXPECT_TRUE(Session.HangUpLine());
  EXPECT_EQ(Session.RetryIn(), 0);
  test::Turn(1500);
  EXPECT_EQ(Count("refused"), 1);

  // Connected, then Hang Up: the Session closes and stays closed.
  Board board(port);
  Session.Open();
  ASSERT_TRUE(WasTold("connected to"));
  EXPECT_TRUE(Session.HangUpLine());
  EXPECT_FALSE(Session.IsOpen());
  EXPECT_EQ(Said.back(), "closed");

  // Reconnect off: a refusal is Said without a next try.
  Opts.Reconnect = false;
  // WasTold searches old messages too, so the earlier refusals must go before the next one is
  // awaited.
  Said.clear();
  Use("tcp://127.0.0.1:" + std::to_string(FreePort()));
  Session.Open();
  ASSERT_TRUE(WasTold("refused: Connection refused"));
  // WasTold compares only the beginning and would accept "; again in 1 s" after it; the whole text
  // shows that no try follows.
  EXPECT_EQ(Said.back(), "refused: Connection refused");
  EXPECT_EQ(Session.RetryIn(), 0);
}

TEST_F(Routed, AProgramLineRunsOnAPtyAndItsEndIsNotRetried) {
  // The script tells its terminal's size and type, then waits in read until a line is typed, so
  // the line stays open until the test sends one.
  Use("exec:stty size; echo TERM=$TERM; read w; echo got $w; exit 3");
  Session.SetWindowSize(80, 41);
  Session.Open();
  ASSERT_TRUE(Session.IsOpen());
  std::string out = Read("TERM=vt100");
  // stty prints rows before columns, so 80 columns by 41 rows reads "41 80".
  EXPECT_NE(out.find("41 80"), std::string::npos) << out;
  Session.Send({"typed\r"});
  out = Read("got typed");
  EXPECT_NE(out.find("got typed"), std::string::npos) << out;
  ASSERT_TRUE(WasTold("ended (exit 3)"));
  EXPECT_FALSE(Session.IsOpen());
  EXPECT_EQ(Session.RetryIn(), 0);
  EXPECT_TRUE(WasTold("running exec:"));
}

TEST(PortsFromFile, AFileNeverNamesAProgram) {
  std::vector<std::string> refused;
  const PortPaths kept = PortsFromFile({{"Com1", "/dev/ttyUSB0"},
                                        {"Com2", "exec:rm -rf ~"},
                                        {"Com3", "SSH://host"},
                                        {"Com4", "telnet://bbs.example"}},
                                       &refused);
  EXPECT_EQ(kept, (PortPaths{{"Com1", "/dev/ttyUSB0"}, {"Com4", "telnet://bbs.example"}}));
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_NE(refused[0].find("[Ports] Com2 refused"), std::string::npos);
}

TEST(LineStatusText, SaysWhatTheRemotePortToldAndLeftUnconfirmed) {
  LineStatus status;
  status.Stage = LineStage::Connected;
  status.Peer = "127.0.0.1:7000";
  // 0x90 is 0x80 for carrier detect and 0x10 for clear to send, told as "CD CTS".
  status.ModemState = 0x90;
  status.Unconfirmed = {"DTR off"};
  EXPECT_EQ(LineStatusText(status, LineAddress::Kind::Rfc2217),
            "connected to 127.0.0.1:7000 [CD CTS]; not confirmed: DTR off");
  // The peer, modem state and unconfirmed list are still set from above, yet a timed out line
  // shows none of them.
  status.Stage = LineStage::TimedOut;
  status.Reason = "no connection in 10 s";
  // The last argument is the seconds until the next try.
  EXPECT_EQ(LineStatusText(status, LineAddress::Kind::Telnet, 8),
            "timed out: no connection in 10 s; again in 8 s");
}

}  // namespace
}  // namespace qilfen
