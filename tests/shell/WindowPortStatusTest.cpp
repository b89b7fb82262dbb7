// What the status bar says about the line, through the real window and the recording
// driver: the port and device, the rate and frame, the line's state with the reason and
// hint, the input mode, and the notice when there is no port to send to.
#include <QAbstractButton>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "WindowTestSupport.h"
#include "shell/StatusLine.h"

namespace qilfen::test {
namespace {

using Kind = CommError::Kind;
using PortStatusTest = WindowTest;

// One way for the port to open, fail or disappear, with the pieces of text that must all occur in
// the line state. Pieces are compared rather than the whole text, so their order and the words
// between them are left open.
struct StateCase {
  const char* Name;
  CommError OpenError;                // kind None: the open succeeds
  bool Vanish;                        // the open port goes away afterwards
  std::vector<const char*> Expected;  // parts the line state shows
};

// Each case gets a new window on the same fake driver, whose open error is set before Start
// because the port is opened there. Reconnect=0 matters for the missing device: with waiting on,
// the state would read "waiting for ..." instead of "not open" and the reason.
TEST_F(PortStatusTest, LineStateSaysWhatHappenedAndWhatToDo) {
  const StateCase cases[] = {
      {"opened", {}, false, {"open"}},
      {"permission denied",
       {Kind::Permission, "Permission denied", "/dev/ttyUSB0"},
       false,
       {"not open", "Permission denied", "add your user to the dialout group"}},
      {"missing",
       {Kind::NoDevice, "No such file or directory", "/dev/ttyUSB0"},
       false,
       {"not open", "No such file or directory", "no such device"}},
      {"in use",
       {Kind::InUse, "lock file of process 4242", "/run/lock/LCK..ttyUSB0"},
       false,
       {"not open", "lock file of process 4242", "in use", "/run/lock/LCK..ttyUSB0"}},
      {"not a tty",
       {Kind::NotATty, "Inappropriate ioctl for device", "/dev/ttyUSB0"},
       false,
       {"not open", "Inappropriate ioctl for device", "not a serial port"}},
      {"stale lock",
       {Kind::StaleLock, "stale lock file cannot be removed", "/run/lock/LCK..ttyUSB0"},
       false,
       {"not open", "stale lock file /run/lock/LCK..ttyUSB0 cannot be removed"}},
      {"gone", {}, true, {"gone", "Input/output error"}},
  };
  for (const StateCase& c : cases) {
    m_driver.SetDevicePath("Com1", "/dev/ttyUSB0");
    m_driver.SetOpenError("Com1", c.OpenError);
    WriteIni("[Options]\r\nReconnect=0\r\n");
    Start();
    if (c.Vanish) {
      // Vanish takes the port away in the fake, and PortGone then tells the session directly, so
      // the state can be read at once without waiting for the window to notice.
      m_driver.Vanish(W().Line().Id());
      W().Line().PortGone();
    }
    const QString state = W().Status()->LineStateText();
    for (const char* part : c.Expected)
      EXPECT_TRUE(state.contains(QString::fromLatin1(part)))
          << c.Name << ": " << state.toStdString();
    // "not open" contains "open" as well, so the search for parts cannot tell the two apart; the
    // beginning of the text does.
    if (c.OpenError.Reason != Kind::None || c.Vanish) {
      EXPECT_FALSE(state.startsWith("open")) << c.Name;
    }
    EXPECT_EQ(W().Status()->PortText(), "Com1 /dev/ttyUSB0") << c.Name;
    EXPECT_EQ(W().Status()->FrameText(), "2400 8N1") << c.Name;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.Name << ": no box for it";
    // The window has to be gone before the next round writes a new Qilfen.ini and starts another
    // window on the same driver.
    delete m_window.data();
    FlushDeletes();
  }
}

// The stored rate is in hundreds, so Baud=1152 shows as 115200; parity e, 7 data bits and 2 stop
// bits make "7E2", and flow h adds RTS/CTS. The dialog then changes rate, parity and data bits
// only, so the 2 stop bits stay and the result is 8N2.
TEST_F(PortStatusTest, FrameFollowsTheSettingsAndConfigure) {
  WriteIni(
      "[Terminal Setting]\r\nBaud=1152\r\nParity=e\r\nData Bits=7\r\nStop Bits=2\r\n"
      "[Options]\r\nFlow Control=h\r\n");
  Start();
  EXPECT_EQ(W().Status()->FrameText(), "115200 7E2 RTS/CTS");
  // Changed behind the window's back, in its options; the status bar is checked for it after
  // Configure has been accepted.
  WindowInternals::Opts(W()).Flow = FlowControl::XonXoff;
  // Set up before Dispatch, because the modal dialog keeps control inside that call until a button
  // closes it. The clicks run from a timer in the dialog's own event loop, with id1 last to accept
  // the choices.
  WhenModal([](QWidget* dialog) {
    dialog->findChild<QAbstractButton*>("id104")->click();  // 9600
    dialog->findChild<QAbstractButton*>("id107")->click();  // no parity
    dialog->findChild<QAbstractButton*>("id113")->click();  // 8 bits
    dialog->findChild<QAbstractButton*>("id1")->click();
  });
  W().Dispatch(ConfigurePortCommand);
  EXPECT_EQ(W().Status()->FrameText(), "9600 8N2 XON/XOFF");
  EXPECT_EQ(W().Status()->LineStateText(), "open");
}

TEST_F(PortStatusTest, RefusedRateIsToldAndTheLineStaysOpen) {
  m_driver.RefuseRate(960000);
  Start();
  // The code counts hundreds, so 9600 asks for 960000 baud, the very rate the driver was told to
  // refuse. Accepting the dialog unchanged applies it.
  WindowInternals::Settings(W()).BaudCode = 9600;
  WhenModal([](QWidget* dialog) { dialog->findChild<QAbstractButton*>("id1")->click(); });
  W().Dispatch(ConfigurePortCommand);
  const QString state = W().Status()->LineStateText();
  EXPECT_TRUE(state.startsWith("open")) << state.toStdString();
  EXPECT_TRUE(state.contains("refuses")) << state.toStdString();
  EXPECT_EQ(m_driver.State(W().Line().Id())->BaudRate, 2400u) << "a refused rate changes nothing";
}

// The steps depend on their order. HZ on works from Off, but the last step sends it while Auto HZ
// is active and the text must stay "Auto HZ". Going to Off first then gives the toggle a known
// start, from which it must reach "HZ on".
TEST_F(PortStatusTest, InputModeShownAsItChanges) {
  Start();
  EXPECT_EQ(W().Status()->ModeText(), "Off HZ");
  const std::pair<int, const char*> steps[] = {{HzOnCommand, "HZ on"},
                                               {AutoHzOnCommand, "Auto HZ"},
                                               {HzOffCommand, "Off HZ"},
                                               {AutoHzOnCommand, "Auto HZ"},
                                               {HzOnCommand, "Auto HZ"}};
  for (const auto& [command, text] : steps) {
    W().Dispatch(command);
    EXPECT_EQ(W().Status()->ModeText(), text) << command;
  }
  W().Dispatch(HzOffCommand);
  W().ToggleInputMode();  // the right mouse button
  EXPECT_EQ(W().Status()->ModeText(), "HZ on");
}

// Covers a port that never opened and then one that opened and vanished. The notice and the line
// state are separate texts: trying to send sets the notice, while the state keeps the reason for
// the failure.
TEST_F(PortStatusTest, TypingOrDialingWithoutAPortSaysSo) {
  m_driver.SetOpenError("Com1", {Kind::NoDevice, "No such file or directory", ""});
  WriteIni("[Options]\r\nReconnect=0\r\n");
  Start();
  const QString state = W().Status()->LineStateText();
  EXPECT_TRUE(W().Status()->NoticeText().isEmpty()) << "nothing typed yet";
  QTest::keyClick(&V(), Qt::Key_A);
  EXPECT_EQ(W().Status()->NoticeText(), "no port open");
  EXPECT_EQ(W().Status()->LineStateText(), state) << "the reason stays";
  // A paste, short or long, says the same and starts nothing.
  for (const QString& text : {QString("abc"), QString(5000, 'x')}) {
    // Cleared for each paste, so that the notice has to come from this paste and not from the key
    // or the paste before it.
    W().Status()->SetNotice(QString());
    QApplication::clipboard()->setText(text);
    W().Dispatch(PasteCommand);
    EXPECT_EQ(W().Status()->NoticeText(), "no port open") << text.size();
    EXPECT_EQ(W().Line().Running(), Transmission::None);
  }
  delete m_window.data();
  FlushDeletes();

  // An empty error lets the open succeed, so the same key now leaves no notice. The port is then
  // taken away again to try dialing without one.
  m_driver.SetOpenError("Com1", {});
  Start();
  QTest::keyClick(&V(), Qt::Key_A);
  EXPECT_TRUE(W().Status()->NoticeText().isEmpty());
  m_driver.Vanish(W().Line().Id());
  W().Line().PortGone();
  // The dial dialog is accepted as it stands; the missing port is reported through the notice
  // afterwards.
  WhenModal([](QWidget* dialog) { dialog->findChild<QAbstractButton*>("id1")->click(); }, 200);
  W().Dispatch(DialCommand);
  EXPECT_EQ(W().Status()->NoticeText(), "no port open");
}

// ---- reconnect ----

class ReconnectTest : public WindowTest {
 protected:
  // The device path lies in the temporary folder, so an ordinary file can play the device and come
  // and go at will. The base SetUp runs first because it checks that folder. The dev subfolder is
  // made here, since creating a file does not create its parent.
  void SetUp() override {
    WindowTest::SetUp();
    m_device = (m_dir.path() + "/dev/ttyUSB0").toStdString();
    QDir(m_dir.path()).mkdir("dev");
    m_driver.SetDevicePath("Com1", m_device);
  }
  // Keeps the two signs of a device in step: the file in the folder and the result of opening the
  // port in the fake driver. Both change before the event loop turns again, so a window reacting
  // to the file finds the matching open result.
  void Plug(bool in) {
    if (in) {
      QFile f(QString::fromStdString(m_device));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    } else {
      QFile::remove(QString::fromStdString(m_device));
    }
    m_driver.SetOpenError(
        "Com1",
        in ? CommError{} : CommError{Kind::NoDevice, "No such file or directory", m_device});
  }
  // The whole text must match, so "reopened" is not satisfied by a state that merely contains it.
  bool WaitForState(const QString& state, int ms = 3000) {
    return QTest::qWaitFor([&] { return W().Status()->LineStateText() == state; }, ms);
  }
  QString Waiting() const { return QString::fromStdString("waiting for " + m_device); }
  std::string m_device;
};

// No settings file is written, so waiting is on by default and the port opens at the default 2400
// baud. The state must pass from "waiting for" the device to "reopened" through the event loop
// alone.
TEST_F(ReconnectTest, MissingDeviceIsWaitedForAndOpenedWhenItComes) {
  Plug(false);
  Start();
  EXPECT_FALSE(W().Line().IsOpen());
  EXPECT_TRUE(W().Line().WaitingForDevice());
  EXPECT_EQ(W().Status()->LineStateText(), Waiting());
  Plug(true);
  ASSERT_TRUE(WaitForState("reopened")) << W().Status()->LineStateText().toStdString();
  EXPECT_TRUE(W().Line().IsOpen());
  EXPECT_FALSE(W().Line().WaitingForDevice());
  ASSERT_NE(m_driver.State(W().Line().Id()), nullptr) << "opened with the settings";
  EXPECT_EQ(m_driver.State(W().Line().Id())->BaudRate, 2400u);
}

// Uses a rate, stop bits and flow control that differ from the defaults, so a reopen that fell
// back to the defaults would show up in the driver's state.
TEST_F(ReconnectTest, VanishedPortIsReopenedWithTheSameSettings) {
  WriteIni("[Terminal Setting]\r\nBaud=1152\r\nStop Bits=2\r\n[Options]\r\nFlow Control=h\r\n");
  Plug(true);
  Start();
  ASSERT_TRUE(W().Line().IsOpen());
  Plug(false);
  m_driver.Vanish(W().Line().Id());
  W().Line().PortGone();
  EXPECT_EQ(W().Status()->LineStateText(), Waiting());
  // Something else changing in the folder is no reason to try.
  m_driver.ClearCalls();
  QFile other(m_dir.path() + "/dev/ttyUSB1");
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  QTest::qWait(200);
  EXPECT_TRUE(m_driver.CallsOf(FakeCommDriver::Op::Open).empty());
  Plug(true);
  ASSERT_TRUE(WaitForState("reopened"));
  // The line's Id is asked for again after the reopen, not kept from before the port vanished.
  const Dcb* dcb = m_driver.State(W().Line().Id());
  ASSERT_NE(dcb, nullptr);
  EXPECT_EQ(dcb->BaudRate, 115200u);
  EXPECT_EQ(dcb->StopBits, 2);
  EXPECT_EQ(dcb->Flow, FlowControl::RtsCts);
  QTest::keyClick(&V(), Qt::Key_A);
  EXPECT_EQ(Writes().back(), "a");
}

TEST_F(ReconnectTest, TurnedOffNothingIsWaitedFor) {
  WriteIni("[Options]\r\nReconnect=0\r\n");
  Plug(false);
  Start();
  EXPECT_FALSE(W().Line().WaitingForDevice());
  EXPECT_TRUE(W().Status()->LineStateText().startsWith("not open"))
      << W().Status()->LineStateText().toStdString();
  QAction* item = nullptr;
  // The menu item is found by the command number stored in its property, so the test does not
  // depend on its label or its place in the first menu.
  for (QAction* a : W().menuBar()->actions().first()->menu()->actions())
    if (a->property("command").toInt() == ReconnectCommand) item = a;
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->isChecked());
  item->trigger();  // on: the missing device is waited for
  EXPECT_TRUE(item->isChecked());
  EXPECT_TRUE(WindowInternals::Opts(W()).Reconnect);
  EXPECT_EQ(W().Status()->LineStateText(), Waiting());
  item->trigger();  // off again
  EXPECT_FALSE(W().Line().WaitingForDevice());
  EXPECT_TRUE(W().Status()->LineStateText().startsWith("not open"));
  Plug(true);
  // The device is back by now and the wait gives the window time to react; since waiting was
  // switched off again, the line must stay closed.
  QTest::qWait(1300);
  EXPECT_FALSE(W().Line().IsOpen());
  // The file is read once the window is gone; after switching on and off again it must hold
  // Reconnect=0.
  delete m_window.data();
  FlushDeletes();
  EXPECT_NE(ReadIni().find("Reconnect=0"), std::string::npos);
}

// Another program soon has a vanished pty's number: a pty named directly is not waited for.
TEST_F(ReconnectTest, APtyNamedDirectlyIsNotWaitedFor) {
  // Waiting is left at its default, on, and the error is the same NoDevice as for a missing serial
  // device. Only the path under /dev/pts differs, so that alone must keep the session from
  // waiting.
  m_driver.SetDevicePath("Com1", "/dev/pts/4095");
  m_driver.SetOpenError("Com1", {Kind::NoDevice, "No such file or directory", "/dev/pts/4095"});
  Start();
  EXPECT_FALSE(W().Line().WaitingForDevice());
  EXPECT_TRUE(W().Status()->LineStateText().startsWith("not open: No such file"))
      << W().Status()->LineStateText().toStdString();
}

// Com2 has no open error set, so choosing it in the dialog opens it at once. When the device of
// Com1 then appears, no further open may be recorded, and the line must still be Com2; a wait left
// running would try Com1 here.
TEST_F(ReconnectTest, ConfiguringAnotherPortEndsTheWait) {
  Plug(false);
  Start();
  ASSERT_TRUE(W().Line().WaitingForDevice());
  WhenModal([](QWidget* dialog) {
    dialog->findChild<QAbstractButton*>("id109")->click();  // Com2
    dialog->findChild<QAbstractButton*>("id1")->click();
  });
  W().Dispatch(ConfigurePortCommand);
  EXPECT_TRUE(W().Line().IsOpen());
  EXPECT_FALSE(W().Line().WaitingForDevice());
  m_driver.ClearCalls();
  Plug(true);
  QTest::qWait(1300);
  EXPECT_TRUE(m_driver.CallsOf(FakeCommDriver::Op::Open).empty());
  EXPECT_EQ(m_driver.NameOf(W().Line().Id()), "Com2");
}

}  // namespace
}  // namespace qilfen::test
