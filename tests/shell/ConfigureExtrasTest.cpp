// What the Configure dialog has beside its fifteen buttons: the "Other" rate, the flow
// control and the "Device" box; their fill and apply steps, and the dialog's widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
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

using namespace qilfen;

namespace {

struct NullCloser : PortCloser {
  void ClosePort() override { ++closes; }
  int closes = 0;
};

TerminalSettings WithBaud(uint16_t code) {
  TerminalSettings s;
  s.BaudCode = code;
  return s;
}

const std::array<std::string, 4> kDevices = {"/dev/ttyS0", "/dev/ttyUSB0", "", "/tmp/link"};

// ---- fill and apply ----

TEST(ConfigureExtras, OtherStandsForEveryCodeNoButtonStandsFor) {
  struct Row {
    uint16_t code;
    bool other;
    uint32_t rate;
  } rows[] = {{12, false, 0}, {24, false, 0},       {48, false, 0},       {96, false, 0},
              {3, true, 300}, {1152, true, 115200}, {9216, true, 921600}, {65535, true, 6553500},
              {0, true, 0},   {192, true, 19200}};
  for (const Row& r : rows) {
    const ConfigureExtras e = FillConfigureExtras(WithBaud(r.code), 'x', kDevices);
    EXPECT_EQ(e.OtherRate, r.other) << r.code;
    EXPECT_EQ(e.Rate, r.rate) << r.code;
    EXPECT_EQ(e.FlowControl, 'x');
    EXPECT_EQ(e.Devices, kDevices);
  }
}

TEST(ConfigureExtras, ApplyAfterTheButtonsSetsRateFlowAndReportsChangedDevices) {
  struct Row {
    const char* name;
    bool other;
    uint32_t rate;
    uint16_t codeBefore;
    uint16_t codeAfter;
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
    TerminalSettings s = WithBaud(r.codeBefore);
    char flow = 'n';
    ConfigureExtras e = FillConfigureExtras(s, flow, kDevices);
    e.OtherRate = r.other;
    e.Rate = r.rate;
    e.FlowControl = 'h';
    EXPECT_TRUE(ApplyConfigureExtras(e, kDevices, s, flow).empty()) << r.name;
    EXPECT_EQ(s.BaudCode, r.codeAfter) << r.name;
    EXPECT_EQ(flow, 'h') << r.name;
  }

  TerminalSettings s;
  char flow = 'x';
  ConfigureExtras e = FillConfigureExtras(s, flow, kDevices);
  e.FlowControl = '?';  // nothing chosen: the flow control stays
  e.Devices[1] = "/dev/serial/by-id/usb-FTDI-if00-port0";
  e.Devices[2] = "/dev/ttyACM0";  // was empty
  e.Devices[3] = "";              // left empty: no change
  const auto changes = ApplyConfigureExtras(e, kDevices, s, flow);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].port, '2');
  EXPECT_EQ(changes[0].path, "/dev/serial/by-id/usb-FTDI-if00-port0");
  EXPECT_EQ(changes[1].port, '3');
  EXPECT_EQ(changes[1].path, "/dev/ttyACM0");
  EXPECT_EQ(flow, 'x');
}

TEST(ConfigureExtras, FillThenApplyWithTheButtonsKeepsAnyCode) {
  for (uint16_t code : {12, 24, 48, 96, 1, 3, 192, 1152, 9216, 65535}) {
    TerminalSettings s = WithBaud(code);
    char flow = 'h';
    NullCloser closer;
    const ConfigureExtras e = FillConfigureExtras(s, flow, kDevices);
    ApplyConfigureTransfer(FillConfigureTransfer(s), s, 0, closer);
    EXPECT_TRUE(ApplyConfigureExtras(e, kDevices, s, flow).empty());
    EXPECT_EQ(s.BaudCode, code);
    EXPECT_EQ(flow, 'h');
  }
}

TEST(DeviceChoices, PortsWithTheirFactsThenTheirStableNames) {
  const QList<SerialDeviceFacts> devices = {
      {"/dev/ttyS0", "", "", ""},
      {"/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A10K1234"},
      {"/dev/ttyACM0", "Pico", "Pico", ""},  // the same word twice is said once
  };
  const QList<QPair<QString, QString>> links = {
      {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "/dev/ttyUSB0"},
      {"/dev/serial/by-id/usb-gone-if00", "/dev/ttyUSB9"},
  };
  const QList<DeviceChoice> choices = BuildDeviceChoices(devices, links);
  const QStringList expected = {
      "/dev/ttyS0|/dev/ttyS0",
      "/dev/ttyUSB0|/dev/ttyUSB0 - FT232R USB UART, FTDI, A10K1234",
      "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0|/dev/serial/by-id/usb-FTDI_FT232R-if00-port0 - "
      "/dev/ttyUSB0",
      "/dev/ttyACM0|/dev/ttyACM0 - Pico",
      "/dev/serial/by-id/usb-gone-if00|/dev/serial/by-id/usb-gone-if00",
  };
  QStringList got;
  for (const DeviceChoice& c : choices) got << c.path + "|" + c.label;
  EXPECT_EQ(got, expected);
}

// ---- the dialog ----

struct DialogFixture {
  DialogFixture(uint16_t code, char flow, char port = '1') {
    TerminalSettings s = WithBaud(code);
    s.CommPort = port;
    dialog.load(FillConfigureTransfer(s));
    dialog.loadExtras(FillConfigureExtras(s, flow, kDevices));
    dialog.show();
    dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }
  template <typename T>
  T* Child(const char* name) {
    T* w = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QComboBox* Rate() { return Child<QComboBox>("otherRateCombo"); }
  QComboBox* Device() { return Child<QComboBox>("deviceCombo"); }
  QRadioButton* Other() { return Child<QRadioButton>("otherRate"); }
  std::string RateButtons() {
    std::string s;
    for (int id = 101; id <= 104; ++id) s += dialog.radio(id)->isChecked() ? '1' : '0';
    return s + (Other()->isChecked() ? " other" : "");
  }
  ConfigureExtras Stored() {
    ConfigureExtras e;
    dialog.storeExtras(e);
    return e;
  }
  ConfigureDialog dialog;
};

TEST(ConfigureDialogExtras, TextsAndTheOfferedRates) {
  DialogFixture f(24, 'n');
  const std::pair<const char*, const char*> texts[] = {{"otherRate", "Other"},
                                                       {"flowNone", "None"},
                                                       {"flowRtsCts", "RTS/CTS"},
                                                       {"flowXonXoff", "XON/XOFF"}};
  for (const auto& [name, text] : texts) {
    EXPECT_EQ(f.Child<QAbstractButton>(name)->text(), QString::fromLatin1(text)) << name;
  }
  EXPECT_EQ(f.Child<QGroupBox>("groupFlowControl")->title(), "Flow Control");
  EXPECT_EQ(f.Child<QGroupBox>("groupDevice")->title(), "Device");
  EXPECT_EQ(qobject_cast<QGroupBox*>(f.Other()->parentWidget())->title(), "Baud Rate");
  QStringList offered;
  for (int i = 0; i < f.Rate()->count(); ++i) offered << f.Rate()->itemText(i);
  EXPECT_EQ(offered, (QStringList{"300", "19200", "38400", "57600", "115200", "230400", "460800",
                                  "921600"}));
  EXPECT_TRUE(f.Rate()->isEditable());
  EXPECT_TRUE(f.Device()->isEditable());
}

TEST(ConfigureDialogExtras, OtherAndTheFourRateButtonsExcludeEachOther) {
  DialogFixture f(1152, 'n');
  EXPECT_EQ(f.RateButtons(), "0000 other");
  EXPECT_EQ(f.Rate()->currentText(), "115200");

  QTest::mouseClick(f.dialog.radio(104), Qt::LeftButton, {},
                    QPoint(4, f.dialog.radio(104)->height() / 2));
  EXPECT_EQ(f.RateButtons(), "0001");
  QTest::mouseClick(f.Other(), Qt::LeftButton, {}, QPoint(4, f.Other()->height() / 2));
  EXPECT_EQ(f.RateButtons(), "0000 other");
  f.dialog.radio(102)->click();
  EXPECT_EQ(f.RateButtons(), "0100");
  // Typing a rate chooses "Other".
  f.Rate()->lineEdit()->selectAll();
  QTest::keyClicks(f.Rate()->lineEdit(), "57600");
  EXPECT_EQ(f.RateButtons(), "0000 other");
  ConfigureTransfer t;
  f.dialog.store(t);
  EXPECT_EQ(t.Slots[0] + t.Slots[1] + t.Slots[2] + t.Slots[3], 0);
  const ConfigureExtras e = f.Stored();
  EXPECT_TRUE(e.OtherRate);
  EXPECT_EQ(e.Rate, 57600u);
  // Letters do not get in.
  QTest::keyClicks(f.Rate()->lineEdit(), "x");
  EXPECT_EQ(f.Rate()->currentText(), "57600");
}

TEST(ConfigureDialogExtras, FlowControlShowsAndStoresItsChoice) {
  for (char flow : {'n', 'h', 'x'}) {
    DialogFixture f(24, flow);
    const char* names[] = {"flowNone", "flowRtsCts", "flowXonXoff"};
    const char flows[] = {'n', 'h', 'x'};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(f.Child<QRadioButton>(names[i])->isChecked(), flows[i] == flow) << flow;
    }
    for (int i = 0; i < 3; ++i) {
      f.Child<QRadioButton>(names[i])->click();
      EXPECT_EQ(f.Stored().FlowControl, flows[i]);
    }
  }
}

TEST(ConfigureDialogExtras, DeviceBoxFollowsTheSelectedPortAndKeepsWhatWasTyped) {
  DialogFixture f(24, 'n', '2');
  EXPECT_EQ(f.Device()->currentText(), "/dev/ttyUSB0");
  f.dialog.radio(108)->click();  // Com1
  EXPECT_EQ(f.Device()->currentText(), "/dev/ttyS0");
  f.Device()->lineEdit()->selectAll();
  QTest::keyClicks(f.Device()->lineEdit(), "/dev/pts/9");
  f.dialog.radio(111)->click();  // Com4
  EXPECT_EQ(f.Device()->currentText(), "/tmp/link");
  f.dialog.radio(108)->click();
  EXPECT_EQ(f.Device()->currentText(), "/dev/pts/9");
  const ConfigureExtras e = f.Stored();
  EXPECT_EQ(e.Devices[0], "/dev/pts/9");
  EXPECT_EQ(e.Devices[1], "/dev/ttyUSB0");
  EXPECT_EQ(e.Devices[3], "/tmp/link");

  // A bare name is a device in /dev; a relative path is made whole.
  for (const auto& [typed, stored] :
       {std::pair<QString, std::string>{"ttyACM0", "/dev/ttyACM0"},
        {"./here/pty", QDir::current().absoluteFilePath("here/pty").toStdString()},
        {"  /dev/ttyS3 ", "/dev/ttyS3"}}) {
    f.Device()->setEditText(typed);
    EXPECT_EQ(f.Stored().Devices[0], stored) << typed.toStdString();
  }

  // A port outside the choices: no device to show.
  DialogFixture none(24, 'n', 'C');
  EXPECT_FALSE(none.Device()->isEnabled());
}

TEST(ConfigureDialogExtras, OkWithOtherNeedsARateItCanStandFor) {
  struct Row {
    const char* typed;
    bool ends;
  } rows[] = {{"115200", true}, {"6553500", true}, {"115250", false}, {"", false}, {"0", false}};
  for (const Row& r : rows) {
    TerminalSettings s = WithBaud(24);
    ConfigureTransfer t = FillConfigureTransfer(s);
    ConfigureExtras e = FillConfigureExtras(s, 'n', kDevices);
    bool stayedOpen = false;
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<ConfigureDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      auto* rate = d->findChild<QComboBox*>("otherRateCombo");
      d->findChild<QRadioButton*>("otherRate")->click();
      rate->setEditText(QString::fromLatin1(r.typed));
      d->findChild<QPushButton*>("id1")->click();
      stayedOpen = d->isVisible();
      if (stayedOpen) {
        EXPECT_TRUE(d->focusWidget() == rate || d->focusWidget() == rate->lineEdit()) << r.typed;
        d->reject();
      }
    });
    const bool ok = RunConfigureDialog(nullptr, t, e);
    EXPECT_EQ(ok, r.ends) << r.typed;
    EXPECT_EQ(stayedOpen, !r.ends) << r.typed;
    if (ok) {
      EXPECT_TRUE(e.OtherRate);
      EXPECT_EQ(QString::number(e.Rate), QString::fromLatin1(r.typed));
    }
  }
}

}  // namespace
