// What the Configure dialog has beside its fifteen buttons: the "Other" rate, the flow
// control and the "Device" box; their fill and apply steps, and the dialog's widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "shell/Dialogs.h"
#include "shell/Transfers.h"
#include "shell/dialogs/ConfigureDialog.h"
#include "shell/dialogs/DeviceList.h"
#include "shell/dialogs/PathText.h"

using namespace qilfen;

namespace {

// Follows the Configure dialog's values on their whole way: settings are turned into a button
// transfer and an extras record, loaded into the dialog, stored back and applied to the settings.
// The extras carry what the numbered buttons cannot, such as a free rate, the flow control and the
// device paths. Where both are applied, the buttons go first and the extras second, since both
// bear on BaudCode. The first tests call the fill, apply and text functions without widgets; the
// later ones drive a real dialog, either shown by a fixture or run modally with a queued callback.
// NullCloser counts requests to close the port, so a test can show that an unchanged OK makes
// none.
struct NullCloser : PortCloser {
  void ClosePort() override { ++Closes; }
  int Closes = 0;
};

// Only the rate differs from the default settings. The code is in hundreds of baud, so 96 stands
// for 9600.
TerminalSettings WithBaud(uint16_t code) {
  TerminalSettings s;
  s.BaudCode = code;
  return s;
}

// The index is the port number less one: [0] belongs to Com1 and [3] to Com4. The empty third
// entry is a port with no device. The tests also pass this list as the "before" state that
// ApplyConfigureExtras compares with.
const std::array<std::string, 4> kDevices = {"/dev/ttyS0", "/dev/ttyUSB0", "", "/tmp/link"};

// ---- fill and apply ----

TEST(ConfigureExtras, OtherStandsForEveryCodeNoButtonStandsFor) {
  // Codes 12, 24, 48 and 96 have their own buttons, so "Other" is off and Rate is 0. Any other
  // code turns it on with code times 100, as 3 gives 300. Code 0 also turns it on, but with Rate
  // 0, meaning no rate.
  struct Row {
    uint16_t Code;
    bool Other;
    // In baud, so it needs more than 16 bits: code 65535 is 6553500.
    uint32_t Rate;
  } rows[] = {{12, false, 0}, {24, false, 0},       {48, false, 0},       {96, false, 0},
              {3, true, 300}, {1152, true, 115200}, {9216, true, 921600}, {65535, true, 6553500},
              {0, true, 0},   {192, true, 19200}};
  for (const Row& r : rows) {
    const ConfigureExtras e = FillConfigureExtras(WithBaud(r.Code), FlowControl::XonXoff, kDevices);
    EXPECT_EQ(e.OtherRate, r.Other) << r.Code;
    EXPECT_EQ(e.Rate, r.Rate) << r.Code;
    EXPECT_EQ(e.Flow, FlowControl::XonXoff);
    EXPECT_EQ(e.Devices, kDevices);
  }
}

TEST(ConfigureExtras, ApplyAfterTheButtonsSetsRateFlowAndReportsChangedDevices) {
  // 6553600 is the first multiple of 100 past the range: its code would be 65536, which wraps to 0
  // in 16 bits, so the old 24 must stay. A rate typed while "Other" is off is ignored too.
  struct Row {
    const char* Name;
    bool Other;
    uint32_t Rate;
    uint16_t CodeBefore;
    uint16_t CodeAfter;
  } rows[] = {
      {"other_115200", true, 115200, 24, 1152},
      {"other_lowest", true, 100, 24, 1},
      {"other_highest", true, 6553500, 24, 65535},
      {"other_not_a_multiple_keeps_code", true, 115250, 1152, 1152},
      {"other_too_high_keeps_code", true, 6553600, 24, 24},
      {"other_zero_keeps_code", true, 0, 24, 24},
      {"rate_typed_but_other_off", false, 115200, 24, 24},
  };
  for (const Row& r : rows) {
    TerminalSettings s = WithBaud(r.CodeBefore);
    FlowControl flow = FlowControl::None;
    ConfigureExtras e = FillConfigureExtras(s, flow, kDevices);
    e.OtherRate = r.Other;
    e.Rate = r.Rate;
    // Flow control is applied on its own: it must change even in the rows whose rate is refused.
    e.Flow = FlowControl::RtsCts;
    EXPECT_TRUE(ApplyConfigureExtras(e, kDevices, s, flow).empty()) << r.Name;
    EXPECT_EQ(s.BaudCode, r.CodeAfter) << r.Name;
    EXPECT_EQ(flow, FlowControl::RtsCts) << r.Name;
  }

  // The second half covers the devices. Changed paths are handed back to the caller as a list, one
  // entry for each port with a new path.
  TerminalSettings s;
  FlowControl flow = FlowControl::XonXoff;
  ConfigureExtras e = FillConfigureExtras(s, flow, kDevices);
  e.Flow.reset();  // nothing chosen: the flow control stays
  e.Devices[1] = "/dev/serial/by-id/usb-FTDI-if00-port0";
  e.Devices[2] = "/dev/ttyACM0";  // was empty
  e.Devices[3] = "";              // left empty: no change
  const auto changes = ApplyConfigureExtras(e, kDevices, s, flow);
  // ASSERT rather than EXPECT, because the next lines index the list. Entry 1 of the array is
  // reported as port '2' and entry 2 as '3'; the emptied fourth gives nothing.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].Port, '2');
  EXPECT_EQ(changes[0].Path, "/dev/serial/by-id/usb-FTDI-if00-port0");
  EXPECT_EQ(changes[1].Port, '3');
  EXPECT_EQ(changes[1].Path, "/dev/ttyACM0");
  EXPECT_EQ(flow, FlowControl::XonXoff);
}

TEST(ConfigureExtras, FillThenApplyWithTheButtonsKeepsAnyCode) {
  for (uint16_t code : {12, 24, 48, 96, 1, 3, 192, 1152, 9216, 65535}) {
    TerminalSettings s = WithBaud(code);
    FlowControl flow = FlowControl::RtsCts;
    NullCloser closer;
    const ConfigureExtras e = FillConfigureExtras(s, flow, kDevices);
    // Buttons first, then extras, so a rate held under "Other" has the last word: 1152 travels as
    // 115200 and comes back as 1152. For 96 "Other" is off, and the button's code must survive the
    // second step.
    ApplyConfigureTransfer(FillConfigureTransfer(s), s, 0, closer);
    EXPECT_TRUE(ApplyConfigureExtras(e, kDevices, s, flow).empty());
    EXPECT_EQ(s.BaudCode, code);
    EXPECT_EQ(flow, FlowControl::RtsCts);
  }
}

// Each port is followed by the stable link that points to it, and links whose target is not among
// the ports come last. Path is what gets used and Label what is shown: the path, then " - " and
// the facts that are not empty.
TEST(DeviceChoices, PortsWithTheirFactsThenTheirStableNames) {
  const QList<SerialDeviceFacts> devices = {
      {"/dev/ttyS0", "", "", ""},
      {"/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A10K1234"},
      {"/dev/ttyACM0", "Pico", "Pico", ""},  // the same word twice is said once
  };
  // Each pair is a link and its target. No listed port is /dev/ttyUSB9, so the second link's label
  // is the bare path, without a target.
  const QList<QPair<QString, QString>> links = {
      {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "/dev/ttyUSB0"},
      {"/dev/serial/by-id/usb-gone-if00", "/dev/ttyUSB9"},
  };
  const QList<DeviceChoice> choices = BuildDeviceChoices(devices, links);
  const QStringList expected = {
      "/dev/ttyS0|/dev/ttyS0",
      "/dev/ttyUSB0|/dev/ttyUSB0 - FT232R USB UART, FTDI, A10K1234",
      ("/dev/serial/by-id/usb-FTDI_FT232R-if00-port0|/dev/serial/by-id/usb-FTDI_FT232R-if00-port0 "
       "- "
       "/dev/ttyUSB0"),
      "/dev/ttyACM0|/dev/ttyACM0 - Pico",
      "/dev/serial/by-id/usb-gone-if00|/dev/serial/by-id/usb-gone-if00",
  };
  QStringList got;
  for (const DeviceChoice& c : choices) got << c.Path + "|" + c.Label;
  EXPECT_EQ(got, expected);
}

// Valid UTF-8 is decoded as usual. Each byte that is not part of a valid sequence becomes one lone
// low surrogate, 0xDC00 plus the byte, so 0xff shows as U+DCFF. Valid UTF-8 never decodes to a
// lone surrogate, so the way back is unambiguous and restores the exact bytes.
TEST(PathText, UnicodeShowsAsItselfOtherBytesComeBackExactly) {
  struct Row {
    std::string Path;
    std::u16string Shown;
  } rows[] = {
      {"/dev/ttyUSB0", u"/dev/ttyUSB0"},
      {"/dev/t\xc3\xa9", u"/dev/t\u00e9"},
      {"/dev/\xf0\x9f\x98\x80", u"/dev/\U0001F600"},
      {"/dev/\xff\xfe name", u"/dev/\xdcff\xdcfe name"},
      {"\xc0\xaf", u"\xdcc0\xdcaf"},                      // an overlong '/'
      {"\xed\xa0\x80", u"\xdced\xdca0\xdc80"},            // an encoded surrogate
      {"\xe2\x82", u"\xdce2\xdc82"},                      // cut short
      {"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"},  // past U+10FFFF
  };
  for (const Row& r : rows) {
    EXPECT_EQ(PathToText(r.Path), r.Shown) << r.Path;
    EXPECT_EQ(TextToPath(PathToText(r.Path)), r.Path) << r.Path;
  }
  // A lone high surrogate stands for no byte and turns into U+FFFD, which is EF BF BD in UTF-8.
  // The literals are split before "b" because it is a hex digit and would be read as part of the
  // escape.
  EXPECT_EQ(TextToPath(u"a\xd800"
                       u"b"),
            "a\xef\xbf\xbd"
            "b");  // a lone surrogate no path gives
}

// ---- the dialog ----

struct DialogFixture {
  // Loads the buttons and then the extras, and waits until the window is active, since simulated
  // typing and focus depend on it. The port is a character, as in the settings.
  DialogFixture(uint16_t code, FlowControl flow, char port = '1') {
    TerminalSettings s = WithBaud(code);
    s.CommPort = port;
    Dialog.Load(FillConfigureTransfer(s));
    Dialog.LoadExtras(FillConfigureExtras(s, flow, kDevices));
    Dialog.show();
    Dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Dialog));
  }
  // Finds a widget by its object name, so those names are part of what the tests fix. ASSERT
  // cannot be used in a function that returns a value; a missing widget is therefore reported by
  // name and null is returned.
  template <typename T>
  T* Child(const char* name) {
    T* w = Dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QComboBox* Rate() { return Child<QComboBox>("otherRateCombo"); }
  QComboBox* Device() { return Child<QComboBox>("deviceCombo"); }
  QRadioButton* Other() { return Child<QRadioButton>("otherRate"); }
  // Shows the whole rate group as one text: a digit each for ids 101 to 104, then " other" if that
  // is checked. "0100" is the second button alone, so a second checked button would show in the
  // same comparison.
  std::string RateButtons() {
    std::string s;
    for (int id = 101; id <= 104; ++id) s += Dialog.Radio(id)->isChecked() ? '1' : '0';
    return s + (Other()->isChecked() ? " other" : "");
  }
  // Starts from an empty record, so what a test reads here was put in by the dialog and not left
  // over from loading.
  ConfigureExtras Stored() {
    ConfigureExtras e;
    Dialog.StoreExtras(e);
    return e;
  }
  ConfigureDialog Dialog;
};

TEST(ConfigureDialogExtras, TextsAndTheOfferedRates) {
  DialogFixture f(24, FlowControl::None);
  const std::pair<const char*, const char*> texts[] = {{"otherRate", "Other"},
                                                       {"flowNone", "None"},
                                                       {"flowRtsCts", "RTS/CTS"},
                                                       {"flowXonXoff", "XON/XOFF"}};
  for (const auto& [name, text] : texts) {
    EXPECT_EQ(f.Child<QAbstractButton>(name)->text(), QString::fromLatin1(text)) << name;
  }
  EXPECT_EQ(f.Child<QGroupBox>("groupFlowControl")->title(), "Flow Control");
  EXPECT_EQ(f.Child<QGroupBox>("groupDevice")->title(), "Device");
  // "Other" must sit in the same group box as the rate buttons. The cast gives null if its parent
  // is some other widget.
  EXPECT_EQ(qobject_cast<QGroupBox*>(f.Other()->parentWidget())->title(), "Baud Rate");
  QStringList offered;
  // The list holds only rates without a button of their own; 1200, 2400, 4800 and 9600 are left
  // out.
  for (int i = 0; i < f.Rate()->count(); ++i) offered << f.Rate()->itemText(i);
  EXPECT_EQ(offered, (QStringList{"300", "19200", "38400", "57600", "115200", "230400", "460800",
                                  "921600"}));
  EXPECT_TRUE(f.Rate()->isEditable());
  EXPECT_TRUE(f.Device()->isEditable());
}

TEST(ConfigureDialogExtras, OtherAndTheFourRateButtonsExcludeEachOther) {
  DialogFixture f(1152, FlowControl::None);
  EXPECT_EQ(f.RateButtons(), "0000 other");
  EXPECT_EQ(f.Rate()->currentText(), "115200");

  // A radio button reacts only over its indicator and text, and the default click position is the
  // widget's centre. The click is put near the left edge, so it hits however wide the layout makes
  // the button.
  QTest::mouseClick(f.Dialog.Radio(104), Qt::LeftButton, {},
                    QPoint(4, f.Dialog.Radio(104)->height() / 2));
  EXPECT_EQ(f.RateButtons(), "0001");
  QTest::mouseClick(f.Other(), Qt::LeftButton, {}, QPoint(4, f.Other()->height() / 2));
  EXPECT_EQ(f.RateButtons(), "0000 other");
  f.Dialog.Radio(102)->click();
  EXPECT_EQ(f.RateButtons(), "0100");
  // Typing a rate chooses "Other".
  f.Rate()->lineEdit()->selectAll();
  // The old text was selected first, so these keys replace it instead of adding to it.
  QTest::keyClicks(f.Rate()->lineEdit(), "57600");
  EXPECT_EQ(f.RateButtons(), "0000 other");
  ConfigureTransfer t;
  f.Dialog.Store(t);
  // The first four slots are the rate buttons. With "Other" chosen the button transfer carries no
  // rate at all, and the extras record alone holds it.
  EXPECT_EQ(t.Slots[0] + t.Slots[1] + t.Slots[2] + t.Slots[3], 0);
  const ConfigureExtras e = f.Stored();
  EXPECT_TRUE(e.OtherRate);
  EXPECT_EQ(e.Rate, 57600u);
  // Letters do not get in.
  QTest::keyClicks(f.Rate()->lineEdit(), "x");
  EXPECT_EQ(f.Rate()->currentText(), "57600");
}

TEST(ConfigureDialogExtras, FlowControlShowsAndStoresItsChoice) {
  const FlowControl flows[] = {FlowControl::None, FlowControl::RtsCts, FlowControl::XonXoff};
  for (FlowControl flow : flows) {
    DialogFixture f(24, flow);
    const char* names[] = {"flowNone", "flowRtsCts", "flowXonXoff"};
    // names and flows are in the same order, so one index pairs a button with its value. A new
    // dialog for each starting value checks the loading; the clicks after it check the storing.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(f.Child<QRadioButton>(names[i])->isChecked(), flows[i] == flow)
          << FlowControlLetter(flow);
    }
    for (int i = 0; i < 3; ++i) {
      f.Child<QRadioButton>(names[i])->click();
      EXPECT_EQ(f.Stored().Flow, flows[i]);
    }
  }
}

TEST(ConfigureDialogExtras, DeviceBoxFollowsTheSelectedPortAndKeepsWhatWasTyped) {
  // Port '2' shows the second entry of kDevices. Ids 108 to 111 are Com1 to Com4.
  DialogFixture f(24, FlowControl::None, '2');
  EXPECT_EQ(f.Device()->currentText(), "/dev/ttyUSB0");
  f.Dialog.Radio(108)->click();  // Com1
  EXPECT_EQ(f.Device()->currentText(), "/dev/ttyS0");
  f.Device()->lineEdit()->selectAll();
  QTest::keyClicks(f.Device()->lineEdit(), "/dev/pts/9");
  f.Dialog.Radio(111)->click();  // Com4
  EXPECT_EQ(f.Device()->currentText(), "/tmp/link");
  // The typed path has not been applied anywhere yet. The dialog itself must remember it for Com1
  // while another port's path is in the box.
  f.Dialog.Radio(108)->click();
  EXPECT_EQ(f.Device()->currentText(), "/dev/pts/9");
  const ConfigureExtras e = f.Stored();
  EXPECT_EQ(e.Devices[0], "/dev/pts/9");
  // Com2 was left without an edit, so its path must come back as loaded.
  EXPECT_EQ(e.Devices[1], "/dev/ttyUSB0");
  EXPECT_EQ(e.Devices[3], "/tmp/link");

  // A bare name is a device in /dev; a relative path is made whole.
  for (const auto& [typed, stored] :
       {std::pair<QString, std::string>{"ttyACM0", "/dev/ttyACM0"},
        {"./here/pty", QDir::current().absoluteFilePath("here/pty").toStdString()},
        {"  /dev/ttyS3 ", "/dev/ttyS3"}}) {
    // Com1 is still selected, so the text lands in Devices[0]. Spaces around the path are dropped,
    // and the path need not exist.
    f.Device()->setEditText(typed);
    EXPECT_EQ(f.Stored().Devices[0], stored) << typed.toStdString();
  }

  // A port outside the choices: no device to show.
  DialogFixture none(24, FlowControl::None, 'C');
  EXPECT_FALSE(none.Device()->isEnabled());
}

// "Other" with no rate typed is no choice of rate: OK ends and the code stays. A rate it
// cannot stand for keeps the dialog open and says why beside the field.
TEST(ConfigureDialogExtras, OkWithOtherNeedsARateItCanStandFor) {
  struct Row {
    const char* Typed;
    bool Ends;
    uint16_t Code;  // BaudCode after OK
  } rows[] = {{"115200", true, 1152}, {"6553500", true, 65535}, {"115250", false, 24},
              {"74880", false, 24},   {"", true, 24},           {"0", false, 24}};
  // An empty field and "0" differ. Empty ends the dialog with Rate 0, which the apply step
  // ignores, so 24 stays; a typed "0" is refused like 115250.
  for (const Row& r : rows) {
    TerminalSettings s = WithBaud(24);
    ConfigureTransfer t = FillConfigureTransfer(s);
    ConfigureExtras e = FillConfigureExtras(s, FlowControl::None, kDevices);
    bool stayedOpen = false;
    QString problem;
    // RunConfigureDialog blocks until the dialog ends, so the user's steps are queued beforehand
    // and run inside its event loop. The captured locals are still alive then.
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<ConfigureDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      auto* rate = d->findChild<QComboBox*>("otherRateCombo");
      auto* said = d->findChild<QLabel*>("otherRateProblem");
      ASSERT_NE(said, nullptr);
      EXPECT_FALSE(said->isVisible());
      d->findChild<QRadioButton*>("otherRate")->click();
      rate->setEditText(QString::fromLatin1(r.Typed));
      d->findChild<QPushButton*>("id1")->click();
      // An accepted dialog is hidden at once, so its visibility right after the click tells
      // whether OK was refused.
      stayedOpen = d->isVisible();
      if (stayedOpen) {
        // An editable combo box may report the focus on itself or on its inner line edit; both
        // count as the rate field.
        EXPECT_TRUE(d->focusWidget() == rate || d->focusWidget() == rate->lineEdit()) << r.Typed;
        EXPECT_TRUE(said->isVisible()) << r.Typed;
        problem = said->text();
        // Ends the refused dialog; without it the modal call would not return.
        d->reject();
      }
    });
    const bool ok = RunConfigureDialog(nullptr, t, e);
    EXPECT_EQ(ok, r.Ends) << r.Typed;
    EXPECT_EQ(stayedOpen, !r.Ends) << r.Typed;
    if (!ok) {
      EXPECT_TRUE(problem.contains(QString::fromLatin1(r.Typed)) &&
                  problem.contains("hundreds of baud"))
          << problem.toStdString();
      continue;
    }
    EXPECT_TRUE(e.OtherRate);
    // The empty case is split off because std::stoul throws on an empty string.
    EXPECT_EQ(e.Rate, std::string(r.Typed).empty() ? 0u : std::stoul(r.Typed)) << r.Typed;
    NullCloser closer;
    FlowControl flow = FlowControl::None;
    ApplyConfigureTransfer(t, s, 0, closer);
    ApplyConfigureExtras(e, kDevices, s, flow);
    EXPECT_EQ(s.BaudCode, r.Code) << r.Typed;
  }
}

// A file without a valid rate (Baud= empty or not a number gives the code 0) opens the
// dialog on "Other" with no rate; OK without changes ends and stores the same values.
TEST(ConfigureDialogExtras, OkWithoutChangesKeepsACodeNoRateStandsFor) {
  // 0 is no rate, 5 is 500 baud, which is valid but not in the list, and 1152 is a listed one.
  // None has a button, so all three open on "Other".
  for (uint16_t code : {0, 5, 1152}) {
    const TerminalSettings before = WithBaud(code);
    ConfigureTransfer t = FillConfigureTransfer(before);
    ConfigureExtras e = FillConfigureExtras(before, FlowControl::None, kDevices);
    bool refused = false;
    QTimer::singleShot(0, [&refused] {
      auto* d = qobject_cast<ConfigureDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      d->findChild<QPushButton*>("id1")->click();
      refused = d->isVisible();
      if (refused) d->reject();
    });
    ASSERT_TRUE(RunConfigureDialog(nullptr, t, e)) << code;
    EXPECT_FALSE(refused) << code;
    TerminalSettings after = before;
    NullCloser closer;
    FlowControl flow = FlowControl::None;
    ApplyConfigureTransfer(t, after, 0, closer);
    EXPECT_TRUE(ApplyConfigureExtras(e, kDevices, after, flow).empty()) << code;
    // Compares the whole settings, so damage to a field other than the rate would show as well.
    EXPECT_EQ(after, before) << code;
    EXPECT_EQ(closer.Closes, 0);
  }
}

// Typing a rate digit by digit keeps what was typed: no completion to a listed rate.
TEST(ConfigureDialogExtras, TypedRateIsNotCompletedToAListedOne) {
  DialogFixture f(24, FlowControl::None);
  f.Rate()->lineEdit()->setFocus();
  f.Rate()->lineEdit()->selectAll();
  // An editable combo box completes inline by default, which would turn "1" into a listed rate
  // such as 19200.
  QTest::keyClicks(f.Rate()->lineEdit(), "1");
  EXPECT_EQ(f.Rate()->currentText(), "1");
  QTest::keyClicks(f.Rate()->lineEdit(), "92");
  EXPECT_EQ(f.Rate()->currentText(), "192");
  // Storing does not judge the rate: 192 is no multiple of 100 and still comes through. The
  // refusal belongs to OK.
  EXPECT_EQ(f.Stored().Rate, 192u);
}

// A device path is bytes: one that is not UTF-8 comes back from the dialog as it went in,
// so OK without changes changes no device.
TEST(ConfigureDialogExtras, DevicePathThatIsNotUtf8SurvivesTheDialog) {
  // Three ways to break UTF-8: bytes that never occur in it, a sequence cut short, and an encoded
  // surrogate after a valid letter. The fourth path is empty.
  const std::array<std::string, 4> odd = {std::string("/dev/\xff\xfe name"),
                                          std::string("/dev/ttyS\xe9\x80"),
                                          std::string("/dev/\xc3\xa9t\xed\xa0\x80"), ""};
  for (char port : {'1', '2', '3'}) {
    TerminalSettings s = WithBaud(24);
    s.CommPort = port;
    ConfigureDialog dialog;
    dialog.Load(FillConfigureTransfer(s));
    dialog.LoadExtras(FillConfigureExtras(s, FlowControl::None, odd));
    dialog.Radio(108)->click();  // every port's field is shown once, and left as it was
    dialog.Radio(110)->click();
    dialog.Radio(109)->click();
    ConfigureExtras e;
    dialog.StoreExtras(e);
    EXPECT_EQ(e.Devices, odd) << port;
    FlowControl flow = FlowControl::None;
    // The comparison is by bytes, so one byte lost in the trip through the widget's text would be
    // reported as a changed device.
    EXPECT_TRUE(ApplyConfigureExtras(e, odd, s, flow).empty()) << port;
  }
}

// The profile and the encoding: shown, stored, and UTF-8 refused while Classic is chosen.
TEST(ConfigureDialogExtras, ProfileAndEncodingWithUtf8OnlyInAnsi) {
  struct Row {
    int Profile;  // combo index: 0 Classic, 1 ANSI
    const char* Encoding;
    bool Ends;
  } rows[] = {{1, "UTF-8", true}, {0, "Big5", true}, {0, "UTF-8", false}, {1, "GBK", true}};
  for (const Row& r : rows) {
    TerminalSettings s = WithBaud(24);
    ConfigureTransfer t = FillConfigureTransfer(s);
    ConfigureExtras e = FillConfigureExtras(s, FlowControl::None, kDevices);
    // Both combos start from known values, which the callback checks before it changes them. The
    // last row then chooses the same pair again, and OK must keep it.
    e.Profile = TerminalProfile::Ansi;
    e.TextEncoding = Encoding::Gbk;
    bool stayedOpen = false;
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<ConfigureDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      auto* profile = d->findChild<QComboBox*>("profileCombo");
      auto* encoding = d->findChild<QComboBox*>("encodingCombo");
      EXPECT_EQ(profile->currentText(), QStringLiteral("ANSI"));
      EXPECT_EQ(encoding->currentText(), QStringLiteral("GBK"));
      profile->setCurrentIndex(r.Profile);
      encoding->setCurrentText(QString::fromLatin1(r.Encoding));
      // The pair is put to the test by OK: Classic with UTF-8 leaves the dialog open with a
      // message, while Classic with Big5 ends it.
      d->findChild<QPushButton*>("id1")->click();
      stayedOpen = d->isVisible();
      if (stayedOpen) {
        auto* said = d->findChild<QLabel*>("encodingProblem");
        EXPECT_TRUE(said->isVisible());
        EXPECT_EQ(said->text(), QStringLiteral("UTF-8 needs the ANSI profile."));
        d->reject();
      }
    });
    EXPECT_EQ(RunConfigureDialog(nullptr, t, e), r.Ends) << r.Encoding;
    EXPECT_EQ(stayedOpen, !r.Ends) << r.Encoding;
    if (r.Ends) {
      EXPECT_EQ(e.Profile, r.Profile == 1 ? TerminalProfile::Ansi : TerminalProfile::Classic);
      // The record holds an enum, and its name must be spelled as in the combo box.
      EXPECT_EQ(EncodingName(e.TextEncoding), r.Encoding);
    }
  }
}

}  // namespace
