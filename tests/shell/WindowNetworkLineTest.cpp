// The window on the router with its port named by address in Qilfen.ini: the status bar's
// words for a refused line and its next try, a peer that closes in the middle of a line
// (what it sent stays on the screen), Hang Up closing a network line, and a planted
// Qilfen.ini that names a program, which is refused and never run.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/ScreenBuffer.h"
#include "serial/LineRouter.h"
#include "serial/LineSession.h"
#include "shell/MenuTable.h"
#include "shell/StatusLine.h"
#include "shell/StoredSettings.h"
#include "shell/TerminalView.h"
#include "shell/TerminalWindow.h"

namespace qilfen {
namespace {

// Port 0 lets the system pick an unused port. The probe stops listening when it goes out of scope
// on return, so a connection to the returned number is refused until a test listens on it itself.
uint16_t FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

class NetworkWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_previous = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
  }
  // The window was built on a reference to the router, so it goes first, then the deletions it
  // left posted, and only then the router. Deleting through the null QPointer does nothing when a
  // test failed before making a window.
  void TearDown() override {
    delete m_window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_router.reset();
    QDir::setCurrent(m_previous);
  }
  // Takes the port setting the way a user's file gives it: written to Qilfen.ini, read back, then
  // handed to the router and the window. With init left empty the modem key is still present, but
  // with no string.
  void Start(const std::string& com1, const std::string& init = "") {
    QFile ini(m_dir.path() + "/Qilfen.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[Ports]\r\nCom1=" + com1 +
               "\r\n[Terminal Setting]\r\nModem Initial Sequence=" + init + "\r\n")
                  .c_str());
    ini.close();
    StoredSettings stored = StoredSettings::Read((m_dir.path() + "/Qilfen.ini").toStdString());
    // The router takes its ports from the settings before the next line moves them into the
    // window; the other way round it would read a moved-from object.
    m_router = std::make_unique<LineRouter>(stored.Ports());
    m_window = new TerminalWindow(*m_router, std::move(stored));
    m_window->Create();
    m_window->show();
    m_window->StartLoop();
  }
  std::string State() const { return m_window->Status()->LineStateText().toStdString(); }
  // Matches only the beginning of the text: rfind with position 0 can find start nowhere else. The
  // event loop turns during the wait, so sockets and retry timers make progress.
  bool StateIs(const std::string& start, int ms = 5000) {
    return QTest::qWaitFor([&] { return State().rfind(start, 0) == 0; }, ms);
  }
  std::string Row(int y) const {
    return reinterpret_cast<const char*>(m_window->Buffer()->At(y).Text);
  }

  QTemporaryDir m_dir;
  QString m_previous;
  std::unique_ptr<LineRouter> m_router;
  QPointer<TerminalWindow> m_window;
};

// Nothing listens on the port at first, so the first try is refused and the next one, a second
// later, is refused too and doubles the announced delay to 2 s. The server then takes the same
// port, and the pending retry connects without any help from the test.
TEST_F(NetworkWindow, ARefusedLineSaysSoAndWhenItTriesAgain) {
  const uint16_t port = FreePort();
  Start("tcp://127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(StateIs("refused: Connection refused; again in 1 s")) << State();
  EXPECT_TRUE(StateIs("refused: Connection refused; again in 2 s", 3000)) << State();
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
  ASSERT_TRUE(StateIs("connected to 127.0.0.1:" + std::to_string(port), 5000)) << State();
  m_window->Dispatch(HangUpCommand);
  EXPECT_EQ(State(), "closed");
  EXPECT_FALSE(m_window->Line().IsOpen());
}

TEST_F(NetworkWindow, APeerClosingMidLineLeavesItsTextAndIsNotCalledAgain) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  int calls = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    ++calls;
    QTcpSocket* socket = server.nextPendingConnection();
    // What the client sends is read, so that the close is an orderly one, not a reset.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    socket->write("half a li");
    // The delay keeps the line up for a moment before the close, and disconnectFromHost still
    // sends what is waiting to be written. With socket as the context, the timer's call is dropped
    // if the socket is gone by then.
    QTimer::singleShot(300, socket, [socket] { socket->disconnectFromHost(); });
  });
  Start("telnet://127.0.0.1:" + std::to_string(server.serverPort()));
  ASSERT_TRUE(StateIs("closed by peer")) << State();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Row(0).find("half a li") != std::string::npos; }, 3000))
      << Row(0);
  // Longer than the 1 s that a refused line waits before its first retry, so a window that called
  // again on that schedule would have raised calls to 2.
  QTest::qWait(1500);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(State(), "closed by peer");
}

TEST_F(NetworkWindow, ATelnetBoardIsNotSentTheModemsInitString) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  std::string heard;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    QTcpSocket* socket = server.nextPendingConnection();
    QObject::connect(socket, &QTcpSocket::readyRead, socket,
                     [&heard, socket] { heard += socket->readAll().toStdString(); });
  });
  Start("tcp://127.0.0.1:" + std::to_string(server.serverPort()), "ATZ");
  ASSERT_TRUE(StateIs("connected to")) << State();
  // The typed x is a marker. TCP keeps the order of bytes, so an ATZ sent on connecting would
  // arrive before it, and heard would be "ATZ" and more instead of exactly "x".
  QTest::keyClick(m_window->View(), 'x');
  ASSERT_TRUE(QTest::qWaitFor([&] { return heard.find('x') != std::string::npos; }, 3000));
  EXPECT_EQ(heard, "x");
}

// The setting names a touch command whose only effect would be the file "ran". After half a second
// for it to run, the missing file shows that it did not, the notice must name the refused entry,
// and the line state must not speak of a running program.
TEST_F(NetworkWindow, APlantedSettingsFileCannotRunAProgram) {
  const QString planted = m_dir.path() + "/ran";
  Start("exec:touch " + planted.toStdString());
  QTest::qWait(500);
  EXPECT_FALSE(QFile::exists(planted));
  EXPECT_NE(m_window->Status()->NoticeText().toStdString().find("[Ports] Com1 refused"),
            std::string::npos)
      << m_window->Status()->NoticeText().toStdString();
  EXPECT_EQ(State().find("running"), std::string::npos) << State();
}

}  // namespace
}  // namespace qilfen
