// The window on the Qt driver and a real line. Reconnect: the port is a link that socat
// makes to one end of a pty pair; socat ending removes the link and hangs up the line, a
// new socat makes it again, and the window must open it by itself and carry bytes both
// ways, using no CPU to speak of while it waits. Quit: what is queued goes out first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <thread>

#include "serial/QtCommDriver.h"
#include "shell/StatusLine.h"
#include "shell/TerminalView.h"
#include "tests/shell/WindowTestSupport.h"
#include "tests/support/PtyFixture.h"

namespace qilfen {
namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// socat joining two ptys, reachable as dir/ttyA (the window's) and dir/ttyB (the far end).
class Line {
 public:
  explicit Line(const QString& dir) : m_dir(dir) {}
  ~Line() { Stop(); }
  bool Start() {
    m_socat.start("socat", {"pty,raw,echo=0,link=" + A(), "pty,raw,echo=0,link=" + B()});
    if (!m_socat.waitForStarted(5000)) return false;
    return QTest::qWaitFor([&] { return QFile::exists(A()) && QFile::exists(B()); }, 5000);
  }
  void Stop() {
    if (m_far >= 0) ::close(m_far);
    m_far = -1;
    if (m_socat.state() == QProcess::NotRunning) return;
    m_socat.terminate();
    m_socat.waitForFinished(5000);
  }
  QString A() const { return m_dir + "/ttyA"; }
  QString B() const { return m_dir + "/ttyB"; }
  int Far() {
    if (m_far < 0)
      m_far = ::open(QFile::encodeName(B()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    return m_far;
  }
  // What reaches the far end within ms, with the event loop turning.
  std::string ReadFar(size_t count, int ms = 3000) {
    std::string got;
    (void)QTest::qWaitFor(
        [&] {
          char buf[256];
          ssize_t n = ::read(Far(), buf, sizeof buf);
          if (n > 0) got.append(buf, static_cast<size_t>(n));
          return got.size() >= count;
        },
        ms);
    return got;
  }

 private:
  QString m_dir;
  QProcess m_socat;
  int m_far = -1;
};

class RealLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_previous = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
  }
  void TearDown() override {
    delete m_window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir::setCurrent(m_previous);
  }
  std::string Row0() const { return reinterpret_cast<const char*>(m_window->Buffer()->At(0).Text); }
  // Typed in the window, seen at the far end; sent by the far end, seen on the screen.
  void ExpectBytesBothWays(Line& line, const std::string& word) {
    for (char c : word) QTest::keyClick(m_window->View(), c);
    EXPECT_EQ(line.ReadFar(word.size()), word);
    const std::string back = "<" + word + ">";
    ASSERT_EQ(::write(line.Far(), back.data(), back.size()), static_cast<ssize_t>(back.size()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Row0().find(back) != std::string::npos; }, 3000))
        << Row0();
  }

  QTemporaryDir m_dir;
  QString m_previous;
  std::unique_ptr<QtCommDriver> m_driver;
  QPointer<TerminalWindow> m_window;  // goes before the driver
};

TEST_F(RealLine, LinkRemovedAndMadeAgainIsReopened) {
  Line line(m_dir.path());
  ASSERT_TRUE(line.Start()) << "socat";
  m_driver = std::make_unique<QtCommDriver>(
      std::map<std::string, std::string>{{"Com1", line.A().toStdString()}});
  QtCommDriver& driver = *m_driver;
  {
    QFile ini(m_dir.path() + "/Qilfen.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Terminal Setting]\r\nModem Initial Sequence=\r\n");
  }
  m_window = new TerminalWindow(driver);  // the session follows the driver's signals
  m_window->Create();
  m_window->show();
  m_window->View()->setFocus();
  m_window->StartLoop();
  ASSERT_TRUE(m_window->Line().IsOpen()) << m_window->Status()->LineStateText().toStdString();
  ExpectBytesBothWays(line, "one");

  const double cpuOpenBefore = CpuSeconds();
  QTest::qWait(1000);
  const double cpuOpen = CpuSeconds() - cpuOpenBefore;  // what an idle open line costs

  line.Stop();  // the link goes and the line hangs up
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->Line().WaitingForDevice(); }, 5000))
      << m_window->Status()->LineStateText().toStdString();
  EXPECT_EQ(m_window->Status()->LineStateText().toStdString(),
            "waiting for " + line.A().toStdString());

  const double cpuBefore = CpuSeconds();
  QTest::qWait(3000);
  const double cpuWaiting = CpuSeconds() - cpuBefore;
  EXPECT_LT(cpuWaiting, 0.1) << "CPU while waiting 3 s";

  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(line.Start()) << "socat again";
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->Line().IsOpen(); }, 2000))
      << m_window->Status()->LineStateText().toStdString();
  const qint64 reopenMs = clock.elapsed();
  EXPECT_EQ(m_window->Status()->LineStateText(), "reopened");
  std::printf(
      "reopened after %lld ms; CPU while waiting 3 s: %.4f s (idle open line, 1 s: %.4f s)\n",
      static_cast<long long>(reopenMs), cpuWaiting, cpuOpen);
  ExpectBytesBothWays(line, "two");
}

// Quit with output queued on a line nobody reads: the window says that it sends what is
// left while it does, and the quit ends within the queue's time at the line's rate plus a
// second; with the far end reading, every byte arrives.
TEST_F(RealLine, QuitSendsWhatIsQueuedFirst) {
  for (bool farEndReads : {true, false}) {
    test::Pty pty;
    m_driver = std::make_unique<QtCommDriver>(
        std::map<std::string, std::string>{{"Com1", pty.SlavePath()}});
    {
      QFile ini(m_dir.path() + "/Qilfen.ini");
      ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
      ini.write("[Terminal Setting]\r\nBaud=9216\r\nModem Initial Sequence=\r\n");
    }
    m_window = new TerminalWindow(*m_driver);
    m_window->Create();
    m_window->show();
    m_window->StartLoop();
    ASSERT_TRUE(m_window->Line().IsOpen());
    std::string big;
    for (int i = 0; i < 200000; ++i) big += static_cast<char>('0' + i % 10);
    m_driver->WriteComm(m_window->Line().Id(), big.data(), static_cast<int>(big.size()));

    std::string got;
    std::thread reader;
    if (farEndReads) reader = std::thread([&] { got = pty.Read(big.size(), 3000); });
    QString shown;
    QTimer::singleShot(1500, [&] {
      if (m_window) shown = m_window->Status()->ActivityText();
    });
    QTimer::singleShot(0, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        box->button(QMessageBox::No)->click();
    });
    QElapsedTimer clock;
    clock.start();
    m_window->close();
    const qint64 ms = clock.elapsed();
    if (reader.joinable()) reader.join();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_window.isNull());
    if (farEndReads) {
      EXPECT_TRUE(got == big) << got.size() << " of " << big.size();
    } else {
      EXPECT_EQ(shown, "sending what is left ...");
      EXPECT_LE(ms, 200000LL * 10 * 1000 / 921600 + 1000 + 500);
    }
    std::printf("quit with 200 KB queued, far end %s: %lld ms\n",
                farEndReads ? "reading" : "stalled", static_cast<long long>(ms));
    m_driver.reset();
  }
}

}  // namespace
}  // namespace qilfen
