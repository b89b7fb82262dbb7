// Configure through the real dialog on the window: a typed device, the "Other" rate and
// the flow control reach the port, the device is kept in the "Ports" section only when it
// changed, and every other line of the file stays.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "WindowTestSupport.h"

namespace qilfen::test {
namespace {

using Op = FakeCommDriver::Op;
using ConfigureTest = WindowTest;

struct Choices {
  QString Device;              // typed into "Device"; empty: left as it is
  QString Rate;                // chosen with "Other"; empty: the rate buttons as they are
  const char* Flow = nullptr;  // object name of a flow button, or none
};

// Opens Configure from the menu's command and makes the choices as a user would.
void Configure(TerminalWindow& window, const Choices& c) {
  WhenModal([c](QWidget* modal) {
    ASSERT_EQ(modal->objectName(), "Configure");
    if (!c.Device.isEmpty()) {
      auto* device = modal->findChild<QComboBox*>("deviceCombo");
      device->lineEdit()->selectAll();
      QTest::keyClicks(device->lineEdit(), c.Device);
    }
    if (!c.Rate.isEmpty()) {
      modal->findChild<QRadioButton*>("otherRate")->click();
      auto* rate = modal->findChild<QComboBox*>("otherRateCombo");
      rate->lineEdit()->selectAll();
      QTest::keyClicks(rate->lineEdit(), c.Rate);
    }
    if (c.Flow) modal->findChild<QRadioButton*>(c.Flow)->click();
    modal->findChild<QPushButton*>("id1")->click();
  });
  window.Dispatch(ConfigurePortCommand);
}

TEST_F(ConfigureTest, TypedDeviceOtherRateAndFlowControlReachThePortAndTheFile) {
  const std::string before =
      "; my line\r\n[Ports]\r\nCom2=/dev/ttyUSB3\r\n[Terminal Setting]\r\nBaud=24\r\n";
  WriteIni(before);
  m_driver.SetDevicePath("Com1", "/dev/ttyS0");
  Start();
  const int firstId = W().Line().Id();
  m_driver.ClearCalls();

  Configure(W(), {.Device = "/dev/pts/42", .Rate = "115200", .Flow = "flowRtsCts"});
  EXPECT_EQ(m_driver.DevicePath("Com1"), "/dev/pts/42");
  // The open port named another device: closed, and opened again on the new one.
  ASSERT_EQ(m_driver.CallsOf(Op::Close).size(), 1u);
  EXPECT_EQ(m_driver.CallsOf(Op::Close)[0].Id, firstId);
  ASSERT_EQ(m_driver.CallsOf(Op::Open).size(), 1u);
  ASSERT_TRUE(W().Line().IsOpen());
  EXPECT_EQ(WindowInternals::Settings(W()).BaudCode, 1152);
  EXPECT_EQ(m_driver.State(W().Line().Id())->BaudRate, 115200u);
  EXPECT_EQ(m_driver.State(W().Line().Id())->Flow, FlowControl::RtsCts);
  EXPECT_EQ(WindowInternals::Opts(W()).Flow, FlowControl::RtsCts);
  EXPECT_EQ(ReadIni(),
            "; my line\r\n[Ports]\r\nCom2=/dev/ttyUSB3\r\nCom1=/dev/pts/42\r\n"
            "[Terminal Setting]\r\nBaud=24\r\n");

  // OK without changes: nothing written, the same port stays open and gets the settings.
  const std::string kept = ReadIni();
  m_driver.ClearCalls();
  Configure(W(), {});
  EXPECT_EQ(ReadIni(), kept);
  EXPECT_TRUE(m_driver.CallsOf(Op::Close).empty());
  EXPECT_TRUE(m_driver.CallsOf(Op::Open).empty());
  EXPECT_EQ(m_driver.State(W().Line().Id())->BaudRate, 115200u);

  // At the end the rate is kept in full beside the device.
  delete m_window.data();
  EXPECT_NE(ReadIni().find("Com1=/dev/pts/42"), std::string::npos);
  EXPECT_NE(ReadIni().find("Baud=1152\r\n"), std::string::npos) << ReadIni();
}

TEST_F(ConfigureTest, ACodeNoButtonStandsForOpensWithOtherShowingItsRate) {
  WriteIni("[Terminal Setting]\r\nBaud=2304\r\n");
  Start();
  QString shown;
  bool otherChecked = false;
  WhenModal([&](QWidget* modal) {
    shown = modal->findChild<QComboBox*>("otherRateCombo")->currentText();
    otherChecked = modal->findChild<QRadioButton*>("otherRate")->isChecked();
    modal->findChild<QPushButton*>("id1")->click();
  });
  W().Dispatch(ConfigurePortCommand);
  EXPECT_TRUE(otherChecked);
  EXPECT_EQ(shown, "230400");
  EXPECT_EQ(WindowInternals::Settings(W()).BaudCode, 2304);
}

}  // namespace
}  // namespace qilfen::test
