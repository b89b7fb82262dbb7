// What the status bar says about the line, through the real window and the recording
// driver: the port and device, the rate and frame, the line's state with the reason and
// hint, the input mode, and the notice when there is no port to send to.
#include <QAbstractButton>
#include <QTest>

#include "shell/StatusLine.h"
#include "test_window_support.h"

namespace qilfen::test {
namespace {

using Kind = CommError::Kind;
using PortStatusTest = WindowTest;

// One row of the table: openError is scripted into the driver before the window starts, and vanish
// takes the port away after an open that succeeded. The expected parts are looked for separately
// as substrings, so the text around them and their order are free to change.
struct StateCase {
  const char* name;
  CommError openError;                 // kind None: the open succeeds
  bool vanish;                         // the open port goes away afterwards
  std::vector<const char*> expected;   // parts the line state shows
};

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
    // The driver is scripted before Start because the state read afterwards already carries the
    // result of the open. Each row sets the error anew, so a kind of None also clears what the row
    // before left behind.
    m_driver.SetDevicePath("Com1", "/dev/ttyUSB0");
    m_driver.SetOpenError("Com1", c.openError);
    WriteIni("[Options]\r\nReconnect=0\r\n");
    Start();
    // The test plays both halves itself: the device disappears in the driver, then the window is
    // told through PortGone. The id comes from the window, so this works only for a row whose open
    // succeeded.
    if (c.vanish) {
      m_driver.Vanish(W().ComDeviceId);
      W().PortGone();
    }
    const QString state = W().Status()->LineStateText();
    for (const char* part : c.expected)
      EXPECT_TRUE(state.contains(QString::fromLatin1(part))) << c.name << ": " << state.toStdString();
    // Looking for "open" anywhere would not tell the outcomes apart, since "not open" contains it
    // too. Only the start of the text separates success from failure.
    if (c.openError.kind != Kind::None || c.vanish)
      EXPECT_FALSE(state.startsWith("open")) << c.name;
    // Port and frame are expected in every row, failed opens included. With no terminal settings
    // in the ini the frame is 2400 8N1.
    EXPECT_EQ(W().Status()->PortText(), "Com1 /dev/ttyUSB0") << c.name;
    EXPECT_EQ(W().Status()->FrameText(), "2400 8N1") << c.name;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.name << ": no box for it";
    // The window has to be gone before the next round calls Start, so that each row opens its port
    // from scratch under its own script.
    delete m_window.data();
    FlushDeletes();
  }
}

TEST_F(PortStatusTest, FrameFollowsTheSettingsAndConfigure) {
  // The baud setting counts hundreds, so 1152 is shown as 115200. The frame is data bits, parity
  // and stop bits run together: 7, e and 2 give 7E2.
  WriteIni("[Terminal Setting]\r\nBaud=1152\r\nParity=e\r\nData Bits=7\r\nStop Bits=2\r\n"
           "[Options]\r\nFlow Control=h\r\n");
  Start();
  EXPECT_EQ(W().Status()->FrameText(), "115200 7E2 RTS/CTS");
  // Flow control is changed directly in the options, while the rest goes through the dialog. The
  // dialog leaves the stop bits alone, which is why the result is 8N2 and not 8N1.
  W().Opts.FlowControl = 'x';
  // The handler has to be set up before Dispatch, because the modal dialog holds that call until
  // id1 is clicked.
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
  // The setting is in hundreds, so 9600 asks for 960000, the rate the driver was told to refuse.
  // The dialog is then accepted unchanged.
  W().Settings.BaudCode = 9600;
  WhenModal([](QWidget* dialog) { dialog->findChild<QAbstractButton*>("id1")->click(); });
  W().Dispatch(ConfigurePortCommand);
  const QString state = W().Status()->LineStateText();
  EXPECT_TRUE(state.startsWith("open")) << state.toStdString();
  EXPECT_TRUE(state.contains("refuses")) << state.toStdString();
  EXPECT_EQ(m_driver.State(W().ComDeviceId)->BaudRate, 2400u) << "a refused rate changes nothing";
}

TEST_F(PortStatusTest, InputModeShownAsItChanges) {
  Start();
  EXPECT_EQ(W().Status()->ModeText(), "Off HZ");
  // Order matters here: HzOnCommand gives "HZ on" from the off state, but leaves "Auto HZ"
  // standing when it comes after AutoHzOnCommand, as the last step shows.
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

TEST_F(PortStatusTest, TypingOrDialingWithoutAPortSaysSo) {
  m_driver.SetOpenError("Com1", {Kind::NoDevice, "No such file or directory", ""});
  WriteIni("[Options]\r\nReconnect=0\r\n");
  Start();
  // Kept to show that the notice is a text of its own: typing adds the notice and leaves the
  // reason for the failed open as it was.
  const QString state = W().Status()->LineStateText();
  EXPECT_TRUE(W().Status()->NoticeText().isEmpty()) << "nothing typed yet";
  QTest::keyClick(&V(), Qt::Key_A);
  EXPECT_EQ(W().Status()->NoticeText(), "no port open");
  EXPECT_EQ(W().Status()->LineStateText(), state) << "the reason stays";
  delete m_window.data();
  FlushDeletes();

  // The second half starts a new window with the error cleared. The same key now gives no notice,
  // and the port is then lost while open, so dialing meets a port that once worked.
  m_driver.SetOpenError("Com1", {});
  Start();
  QTest::keyClick(&V(), Qt::Key_A);
  EXPECT_TRUE(W().Status()->NoticeText().isEmpty());
  m_driver.Vanish(W().ComDeviceId);
  W().PortGone();
  WhenModal([](QWidget* dialog) { dialog->findChild<QAbstractButton*>("id1")->click(); },
            200);
  W().Dispatch(DialCommand);
  EXPECT_EQ(W().Status()->NoticeText(), "no port open");
}

}  // namespace
}  // namespace qilfen::test
