// QtCommDriver on real devices: a pseudo-terminal stands for the serial port, the test
// plays the far end on its master side.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "serial/PortSetup.h"
#include "serial/QtCommDriver.h"
#include "serial/ReceivePump.h"
#include "tests/support/PtyFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace qilfen {
namespace {

using test::Pty;
using test::TempDir;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU time the process uses while the event loop runs for the given time.
double CpuWhileIdle(int ms) {
  const double before = CpuSeconds();
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return CpuSeconds() - before;
}

int Waiting(QtCommDriver& driver, int id) {
  ComStat stat;
  driver.GetCommError(id, &stat);
  return stat.cbInQue;
}

int Unsent(QtCommDriver& driver, int id) {
  ComStat stat;
  driver.GetCommError(id, &stat);
  return stat.cbOutQue;
}

std::string AllBytes() {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  return all;
}

// Reads from the far end while the event loop lets the driver send.
std::string ReceiveAtFarEnd(Pty& pty, size_t count) {
  std::string got;
  (void)QTest::qWaitFor(
      [&] {
        got += pty.Read(count - got.size(), 0);
        return got.size() >= count;
      },
      10000);
  return got;
}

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

TEST(QtCommDriver, DevicePaths) {
  QtCommDriver plain;
  QtCommDriver mapped({{"com1", "/dev/pts/9"}, {"Com3", ""}});
  const std::tuple<QtCommDriver*, std::string, std::string> cases[] = {
      {&plain, "Com1", "/dev/ttyS0"},
      {&plain, "Com4", "/dev/ttyS3"},
      {&plain, "COM2", "/dev/ttyS1"},
      {&plain, "Com5", ""},
      {&plain, "Com", ""},
      {&plain, "Com10", ""},
      {&mapped, "Com1", "/dev/pts/9"},
      {&mapped, "COM1", "/dev/pts/9"},
      {&mapped, "Com2", "/dev/ttyS1"},
      {&mapped, "Com3", "/dev/ttyS2"},
  };
  for (const auto& [driver, name, path] : cases) EXPECT_EQ(driver->DevicePath(name), path) << name;
}

TEST(QtCommDriver, OnlyTerminalDevicesAreOpenedAndFailuresSayWhy) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);  // a blocking open of it would never return
  std::filesystem::create_directory(dir.File("folder"));
  std::filesystem::create_symlink(dir.File("nowhere"), dir.File("dangling"));
  const std::pair<std::string, CommError::Kind> cases[] = {
      {dir.Write("file", "not a port"), CommError::Kind::NotATty},
      {"/dev/null", CommError::Kind::NotATty},  // a character device, but no terminal
      {fifo, CommError::Kind::NotATty},
      {dir.File("folder"), CommError::Kind::NotATty},
      {dir.File("missing"), CommError::Kind::NoDevice},
      {dir.File("dangling"), CommError::Kind::NoDevice},
      {"", CommError::Kind::NoDevice},
  };
  for (const auto& [path, kind] : cases) {
    QtCommDriver driver({{"Com1", path}});
    EXPECT_LT(driver.OpenComm(path.empty() ? "Com7" : "Com1", kReceiveQueue, kTransmitQueue), 0)
        << path;
    EXPECT_EQ(driver.LastError().Reason, kind) << path;
    EXPECT_FALSE(driver.LastError().System.empty()) << path;
  }
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(QtCommDriver, PermissionDeniedIsTold) {
  Pty pty;
  ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0600), 0);
  ASSERT_EQ(::chown(pty.SlavePath().c_str(), 0, 0), 0);
  const std::string& path = pty.SlavePath();
  // As an ordinary user the device owned by root with mode 0600 cannot be opened.
  EXPECT_TRUE(test::AsOrdinaryUser([&path] {
    QtCommDriver driver({{"Com1", path}});
    return driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue) < 0 &&
           driver.LastError().Reason == CommError::Kind::Permission &&
           driver.LastError().System == std::strerror(EACCES);
  }));
}

// Opened by its real name: a long chain of links still gives a lock file that can be named.
TEST(QtCommDriver, LongSymlinkPathOpensTheRealDevice) {
  Pty pty;
  TempDir dir;
  std::string folder = dir.File("");
  while (folder.size() < 330) {
    folder += std::string(60, 'd') + "/";
    std::filesystem::create_directory(folder);
  }
  std::string link = folder + std::string(400 - folder.size(), 'l');
  ASSERT_EQ(link.size(), 400u);
  std::filesystem::create_symlink(pty.SlavePath(), link);
  QtCommDriver driver({{"Com1", link}});
  const int id = driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue);
  ASSERT_GE(id, 0) << driver.LastError().System;
  EXPECT_EQ(driver.WriteComm(id, "hi", 2), 2);
  EXPECT_EQ(ReceiveAtFarEnd(pty, 2), "hi");
  // The same device under its own name is the same port.
  driver.SetDevicePath("Com2", pty.SlavePath());
  EXPECT_LT(driver.OpenComm("Com2", kReceiveQueue, kTransmitQueue), 0);
  EXPECT_EQ(driver.LastError().Reason, CommError::Kind::InUse);
}

struct LineCase {
  TerminalSettings Settings;
  char Flow;
  speed_t Speed;
  bool TwoStops;
  bool RtsCts, XonXoff;
};

TerminalSettings Line(uint16_t baud, char parity, char data, char stop) {
  TerminalSettings s;
  s.BaudCode = baud;
  s.Parity = parity;
  s.DataBits = data;
  s.StopBits = stop;
  return s;
}

// A pty keeps 8 data bits without parity whatever it is told (the kernel's rule), so
// only the rate, the stop bits and the flow control show at the device; the other fields
// are in the Dcb tests of the port set-up.
TEST(QtCommDriver, OpenPortRunsTheLineAsConfigured) {
  const LineCase cases[] = {
      {TerminalSettings{}, 'n', B2400, false, false, false},
      {Line(96, 'e', '7', '2'), 'n', B9600, true, false, false},
      {Line(3, 'e', '7', '2'), 'n', B300, true, false, false},
      {Line(192, 'o', '8', '1'), 'h', B19200, false, true, false},
      {Line(1152, 'n', '8', '1'), 'x', B115200, false, false, true},
      {Line(9216, 'n', '8', '2'), 'h', B921600, true, true, false},
      {Line(12, 'o', '7', '2'), 'n', B1200, true, false, false},
  };
  for (const LineCase& c : cases) {
    Pty pty;
    QtCommDriver driver({{"com1", pty.SlavePath()}});
    int16_t id = -7;
    OpenPort(driver, c.Settings, id, *FlowControlFromLetter(c.Flow));
    ASSERT_GE(id, 0) << pty.SlavePath();
    const termios t = pty.Settings();
    const std::string row = std::to_string(c.Settings.BaudCode) + " " + c.Flow;
    EXPECT_EQ(cfgetospeed(&t), c.Speed) << row;
    EXPECT_EQ(cfgetispeed(&t), c.Speed) << row;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.TwoStops) << row;
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.RtsCts) << row;
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.XonXoff) << row;
    EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.XonXoff) << row;
  }
}

// The same port given other settings while it stays open, as Configure does.
TEST(QtCommDriver, SettingsChangeOnTheOpenPort) {
  Pty pty;
  QtCommDriver driver({{"Com1", pty.SlavePath()}});
  int16_t id = -1;
  OpenPort(driver, Line(24, 'n', '8', '1'), id, FlowControl::XonXoff);
  ASSERT_EQ(id, 0);
  driver.SetCommState(LineDcb(Line(1152, 'n', '8', '2'), id, FlowControl::RtsCts));
  termios t = pty.Settings();
  EXPECT_EQ(cfgetospeed(&t), B115200);
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
  driver.SetCommState(LineDcb(Line(9216, 'n', '8', '1'), id, FlowControl::None));
  t = pty.Settings();
  EXPECT_EQ(cfgetospeed(&t), B921600);
  EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), 0u);
}

TEST(QtCommDriver, RateZeroIsNotApplied) {
  Pty pty;
  QtCommDriver driver({{"Com1", pty.SlavePath()}});
  int16_t id = 0;
  OpenPort(driver, Line(24, 'n', '8', '1'), id);
  ASSERT_EQ(id, 0);
  Dcb dcb;
  dcb.BaudRate = 0;  // would hang the line up
  driver.SetCommState(dcb);
  const termios t = pty.Settings();
  EXPECT_EQ(cfgetospeed(&t), B2400);
}

// Rates a device may refuse (100 baud, 6553500 baud): whatever it makes of them, the
// port stays open and carries bytes.
TEST(QtCommDriver, OddRatesLeaveThePortWorking) {
  for (uint16_t code : {uint16_t{1}, uint16_t{65535}}) {
    Pty pty;
    QtCommDriver driver({{"Com1", pty.SlavePath()}});
    int16_t id = -1;
    OpenPort(driver, Line(code, 'n', '8', '1'), id);
    ASSERT_EQ(id, 0) << code;
    EXPECT_EQ(driver.WriteComm(id, "ok", 2), 2);
    EXPECT_EQ(ReceiveAtFarEnd(pty, 2), "ok") << code;
  }
}

TEST(QtCommDriver, SettingsReachOnlyThePortTheIdNames) {
  Pty first, second;
  QtCommDriver driver({{"Com1", first.SlavePath()}, {"Com2", second.SlavePath()}});
  const int a = driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue);
  const int b = driver.OpenComm("Com2", kReceiveQueue, kTransmitQueue);
  ASSERT_EQ(a, 0);
  ASSERT_EQ(b, 1);
  Dcb dcb;
  dcb.Id = static_cast<uint8_t>(b);
  dcb.BaudRate = 4800;
  EXPECT_EQ(driver.SetCommState(dcb), 0);
  termios ta = first.Settings(), tb = second.Settings();
  EXPECT_EQ(cfgetospeed(&tb), B4800);
  EXPECT_NE(cfgetospeed(&ta), B4800);
}

TEST(QtCommDriver, EveryByteValuePassesBothWays) {
  Pty pty;
  QtCommDriver driver({{"Com1", pty.SlavePath()}});
  QSignalSpy waiting(&driver, &QtCommDriver::DataWaiting);
  const int id = driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue);
  ASSERT_GE(id, 0);
  const std::string all = AllBytes();

  ASSERT_TRUE(pty.Write(all));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Waiting(driver, id) == 256; }, 5000));
  EXPECT_GE(waiting.count(), 1);
  std::string got;
  char byte;
  while (driver.ReadComm(id, &byte, 1) == 1) got += byte;
  EXPECT_EQ(got, all);

  // Each write call goes out whole, in order, whatever its size: nothing is dropped.
  std::string big;
  for (int i = 0; i < 200; ++i) big += all;
  EXPECT_EQ(driver.WriteComm(id, all.data(), 256), 256);
  EXPECT_EQ(driver.WriteComm(id, big.data(), static_cast<int>(big.size())),
            static_cast<int>(big.size()));
  EXPECT_EQ(ReceiveAtFarEnd(pty, all.size() + big.size()), all + big);
  EXPECT_EQ(Unsent(driver, id), 0);
}

// 200 KB queued and the port closed at once: the close sends it all first, with the event
// loop turning, while the far end reads.
TEST(QtCommDriver, CloseSendsWhatIsQueued) {
  Pty pty;
  QtCommDriver driver({{"Com1", pty.SlavePath()}});
  int16_t id = -1;
  OpenPort(driver, Line(9216, 'n', '8', '1'), id);
  ASSERT_EQ(id, 0);
  std::string big;
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + i % 26);
  ASSERT_EQ(driver.WriteComm(id, big.data(), static_cast<int>(big.size())),
            static_cast<int>(big.size()));
  std::string got;
  std::thread reader([&] { got = pty.Read(big.size(), 3000); });
  QElapsedTimer clock;
  clock.start();
  bool turned = false;
  QTimer::singleShot(0, [&] { turned = true; });
  EXPECT_EQ(driver.CloseComm(id), 0);
  const qint64 ms = clock.elapsed();
  reader.join();
  EXPECT_TRUE(turned) << "the event loop turned during the close";
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);
  std::printf("close with 200 KB queued, far end reading: %lld ms\n", static_cast<long long>(ms));
}

// Nobody reads the far end: the close gives up when the queue's time at the line's rate and
// a second are over, and says after a second that it is sending what is left.
TEST(QtCommDriver, CloseOfAStalledLineEndsWithinItsBound) {
  Pty pty;
  QtCommDriver driver({{"Com1", pty.SlavePath()}});
  QSignalSpy sending(&driver, &QtCommDriver::SendingRest);
  int16_t id = -1;
  OpenPort(driver, Line(9216, 'n', '8', '1'), id);
  ASSERT_EQ(id, 0);
  const std::string big(200000, 'x');
  driver.WriteComm(id, big.data(), static_cast<int>(big.size()));
  // 10 bits a byte at 921600 baud, and a second.
  const qint64 boundMs = 200000LL * 10 * 1000 / 921600 + 1000;
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(driver.CloseComm(id), 0);
  const qint64 ms = clock.elapsed();
  EXPECT_LE(ms, boundMs + 500);
  EXPECT_GE(ms, 1000) << "it gave up before its time";
  ASSERT_EQ(sending.count(), 2);
  EXPECT_TRUE(sending[0][0].toBool());
  EXPECT_FALSE(sending[1][0].toBool());
  EXPECT_LT(driver.WriteComm(id, "x", 1), 0) << "closed";
  std::printf("close of a stalled line with 200 KB queued: %lld ms (bound %lld ms)\n",
              static_cast<long long>(ms), static_cast<long long>(boundMs));
}

TEST(QtCommDriver, PollTakesAtMost1024WhileMoreWaits) {
  Pty pty;
  QtCommDriver driver({{"Com1", pty.SlavePath()}});
  const int16_t id = static_cast<int16_t>(driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue));
  ASSERT_GE(id, 0);
  std::string flood;
  for (int i = 0; i < 3000; ++i) flood += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(pty.Write(flood));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Waiting(driver, id) == kReceiveQueue; }, 5000));

  ScreenBuffer buffer;
  NullView view;
  EscapeInterpreter interpreter(buffer, view);
  std::vector<int> batches;
  int total = 0;
  (void)QTest::qWaitFor(
      [&] {
        if (int n = PollPort(driver, id, interpreter, buffer, view, true)) {
          batches.push_back(n);
          total += n;
        }
        return total >= 3000;
      },
      10000);
  EXPECT_EQ(total, 3000);
  ASSERT_FALSE(batches.empty());
  EXPECT_EQ(batches.front(), kReceiveQueue);
  for (int n : batches) EXPECT_LE(n, kReceiveQueue);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.At(0).Text), 26), flood.substr(0, 26));
}

TEST(QtCommDriver, FarEndGoingAwayClosesThePortAndCostsNothing) {
  auto pty = std::make_unique<Pty>();
  QtCommDriver driver({{"Com1", pty->SlavePath()}});
  QSignalSpy gone(&driver, &QtCommDriver::PortGone);
  const int id = driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue);
  ASSERT_GE(id, 0);
  ASSERT_TRUE(pty->Write("hello"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Waiting(driver, id) == 5; }, 5000));
  EXPECT_LT(CpuWhileIdle(300), 0.2);  // an open, quiet port costs nothing either

  pty.reset();  // the far end hangs up
  ASSERT_TRUE(QTest::qWaitFor([&] { return gone.count() > 0; }, 5000));
  EXPECT_EQ(gone.count(), 1);
  EXPECT_LT(CpuWhileIdle(1000), 0.2);
  EXPECT_EQ(gone.count(), 1);

  // Afterwards the id names no port: everything does nothing.
  EXPECT_EQ(Waiting(driver, id), 0);
  char byte;
  EXPECT_EQ(driver.ReadComm(id, &byte, 1), 0);
  EXPECT_LT(driver.WriteComm(id, "x", 1), 0);
  EXPECT_LT(driver.EscapeCommFunction(id, CLRDTR), 0);
  EXPECT_LT(driver.CloseComm(id), 0);
}

// A device whose own path is too long for a lock file name is refused, and says why.
TEST(QtCommDriver, DeviceWhoseLockFileCannotBeNamedIsTold) {
  Pty pty;
  struct stat st {};
  ASSERT_EQ(::stat(pty.SlavePath().c_str(), &st), 0);
  TempDir dir;
  std::string folder = dir.File("");
  while (folder.size() < 300) {
    folder += std::string(60, 'n') + "/";
    std::filesystem::create_directory(folder);
  }
  const std::string node = folder + "tty";
  if (::mknod(node.c_str(), S_IFCHR | 0600, st.st_rdev) != 0) GTEST_SKIP() << "no mknod here";
  QtCommDriver driver({{"Com1", node}});
  EXPECT_LT(driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue), 0);
  EXPECT_EQ(driver.LastError().Reason, CommError::Kind::LockName);
  EXPECT_EQ(driver.LastError().Path, node);
}

TEST(QtCommDriver, PortHeldElsewhereFailsToOpen) {
  Pty pty;
  {
    QSerialPort other(QString::fromStdString(pty.SlavePath()));
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    QtCommDriver driver({{"Com1", pty.SlavePath()}});
    EXPECT_LT(driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue), 0);
    EXPECT_EQ(driver.LastError().Reason, CommError::Kind::InUse);
    EXPECT_NE(driver.LastError().Path.find(QtCommDriver::LockFileName(pty.SlavePath())),
              std::string::npos)
        << driver.LastError().Path;
    EXPECT_TRUE(other.isOpen());
  }
  QtCommDriver first({{"Com1", pty.SlavePath()}, {"Com2", pty.SlavePath()}});
  QtCommDriver second({{"Com1", pty.SlavePath()}});
  const int id = first.OpenComm("Com1", kReceiveQueue, kTransmitQueue);
  ASSERT_GE(id, 0);
  EXPECT_LT(first.OpenComm("Com1", kReceiveQueue, kTransmitQueue), 0);  // already open
  EXPECT_LT(first.OpenComm("Com2", kReceiveQueue, kTransmitQueue), 0);  // same device
  EXPECT_LT(second.OpenComm("Com1", kReceiveQueue, kTransmitQueue), 0);
  EXPECT_EQ(first.CloseComm(id), 0);
  EXPECT_GE(second.OpenComm("Com1", kReceiveQueue, kTransmitQueue), 0);  // released
}

// A lock file that cannot be removed (here a folder in its place) is named in the reason.
TEST(QtCommDriver, StaleLockThatCannotBeRemovedIsNamed) {
  Pty pty;
  const std::string lock = "/var/lock/" + QtCommDriver::LockFileName(pty.SlavePath());
  if (!std::filesystem::is_directory("/var/lock") || ::access("/var/lock", W_OK) != 0)
    GTEST_SKIP() << "no writable /var/lock";
  // The pty is ours: a lock of its name was left by a process killed earlier.
  std::error_code ignored;
  std::filesystem::remove(lock, ignored);
  ASSERT_TRUE(std::filesystem::create_directory(lock));
  QtCommDriver driver({{"Com1", pty.SlavePath()}});
  const int id = driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue);
  std::filesystem::remove(lock);
  EXPECT_LT(id, 0);
  EXPECT_EQ(driver.LastError().Reason, CommError::Kind::StaleLock);
  EXPECT_EQ(driver.LastError().Path, lock);
}

TEST(QtCommDriver, DtrChangesOnAPtyLeaveThePortWorking) {
  Pty pty;
  QtCommDriver driver({{"Com1", pty.SlavePath()}});
  QSignalSpy gone(&driver, &QtCommDriver::PortGone);
  const int id = driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue);
  ASSERT_GE(id, 0);
  driver.EscapeCommFunction(id, CLRDTR);
  driver.EscapeCommFunction(id, SETDTR);
  EXPECT_EQ(driver.WriteComm(id, "ATZ\r", 4), 4);
  EXPECT_EQ(ReceiveAtFarEnd(pty, 4), "ATZ\r");
  EXPECT_EQ(gone.count(), 0);
}

TEST(QtCommDriver, WithoutAPortEveryOperationIsQuiet) {
  Pty pty;
  QtCommDriver driver({{"Com1", pty.SlavePath()}});
  const int id = driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue);
  ASSERT_EQ(id, 0);
  ASSERT_EQ(driver.CloseComm(id), 0);
  for (int unknown : {id, 1, -1, 4096}) {
    ComStat stat;
    stat.cbInQue = 7;
    EXPECT_LT(driver.GetCommError(unknown, &stat), 0);
    EXPECT_EQ(stat.cbInQue, 0);
    char byte = 'q';
    EXPECT_EQ(driver.ReadComm(unknown, &byte, 1), 0);
    EXPECT_LT(driver.WriteComm(unknown, "x", 1), 0);
    EXPECT_LT(driver.EscapeCommFunction(unknown, SETDTR), 0);
    EXPECT_LT(driver.CloseComm(unknown), 0);
    Dcb dcb;
    dcb.Id = static_cast<uint8_t>(unknown);
    EXPECT_LT(driver.SetCommState(dcb), 0);
  }
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A process that lives until it is killed: execs sleep, so /proc names it "sleep".
pid_t Sleeper() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("sleep", "sleep", "60", nullptr);
    ::_exit(127);
  }
  return pid;
}

void Reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Another program's lock file naming a live process (HDB's ten ASCII characters and a
// newline, as minicom writes it, or a binary int) is never taken, and says who holds the
// port; a dead owner's lock is taken, and Qilfen's own names its PID in ASCII first.
TEST(QtCommDriver, LiveLockFileOfAnotherProgramIsHonoured) {
  if (::access("/var/lock", W_OK) != 0) GTEST_SKIP() << "no writable /var/lock";
  Pty pty;
  const std::string lock = "/var/lock/" + QtCommDriver::LockFileName(pty.SlavePath());
  const pid_t owner = Sleeper();
  ASSERT_GT(owner, 0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return TempDir::Read("/proc/" + std::to_string(owner) + "/comm") == "sleep\n"; },
      5000));
  char hdb[16];
  std::snprintf(hdb, sizeof hdb, "%10d\n", static_cast<int>(owner));
  const int32_t binary = owner;
  for (const std::string& content :
       {std::string(hdb), std::string(reinterpret_cast<const char*>(&binary), 4)}) {
    WriteFile(lock, content);
    QtCommDriver driver({{"Com1", pty.SlavePath()}});
    EXPECT_LT(driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue), 0);
    EXPECT_EQ(driver.LastError().Reason, CommError::Kind::InUse);
    EXPECT_EQ(driver.LastError().System, "in use by " + std::to_string(owner) + " (sleep)");
    EXPECT_EQ(driver.LastError().Path, lock);
    EXPECT_EQ(TempDir::Read(lock), content);  // neither removed nor overwritten
  }
  Reap(owner);
  WriteFile(lock, hdb);  // its owner is gone now
  QtCommDriver driver({{"Com1", pty.SlavePath()}});
  const int id = driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue);
  ASSERT_GE(id, 0) << driver.LastError().System;
  EXPECT_EQ(std::strtol(TempDir::Read(lock).c_str(), nullptr, 10), ::getpid());
  driver.CloseComm(id);
  EXPECT_FALSE(TempDir::Exists(lock));
}

// flock(LOCK_EX | LOCK_NB) on the device, as Debian's picocom locks: another process's
// lock keeps the port closed and is named; while Qilfen has the port it holds the lock.
TEST(QtCommDriver, DeviceFlockIsHonouredAndTaken) {
  Pty pty;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    (void)!::write(ready[1], locked ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(answer, 'y');
  QtCommDriver driver({{"Com1", pty.SlavePath()}});
  EXPECT_LT(driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue), 0);
  EXPECT_EQ(driver.LastError().Reason, CommError::Kind::InUse);
  EXPECT_EQ(driver.LastError().System.rfind("in use by " + std::to_string(holder) + " (", 0), 0u)
      << driver.LastError().System;
  Reap(holder);
  const int id = driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue);
  ASSERT_GE(id, 0) << driver.LastError().System;
  auto othersMayLock = [&] {
    const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return ok;
  };
  EXPECT_FALSE(othersMayLock());
  driver.CloseComm(id);
  EXPECT_TRUE(othersMayLock());
}

// A port whose link leads to /dev/tty or to the program's controlling terminal would read
// the user's own keys: refused, with the reason.
TEST(QtCommDriver, OwnTerminalIsNeverOpened) {
  TempDir dir;
  const std::string link = dir.File("ttyLINK");
  std::filesystem::create_symlink("/dev/tty", link);
  QtCommDriver driver({{"Com1", link}});
  EXPECT_LT(driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue), 0);
  EXPECT_EQ(driver.LastError().System, "it is the terminal this program runs in");
  Pty pty;
  const pid_t child = ::fork();
  if (child == 0) {
    // A session of its own whose controlling terminal is the pty.
    const bool owns = ::setsid() > 0 && ::open(pty.SlavePath().c_str(), O_RDWR) >= 0 &&
                      ::tcgetsid(::open("/dev/tty", O_RDWR | O_NOCTTY)) == ::getpid();
    QtCommDriver inChild({{"Com1", pty.SlavePath()}});
    const bool refused = inChild.OpenComm("Com1", kReceiveQueue, kTransmitQueue) < 0 &&
                         inChild.LastError().System == "it is the terminal this program runs in";
    ::_exit(owns && refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  QtCommDriver other({{"Com1", pty.SlavePath()}});  // not this program's terminal
  EXPECT_GE(other.OpenComm("Com1", kReceiveQueue, kTransmitQueue), 0) << other.LastError().System;
}

}  // namespace
}  // namespace qilfen
