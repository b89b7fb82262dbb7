// Opening the configured port: device name, control string, line settings, and the
// state without a port, on the recording driver.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

#include "serial/PortSetup.h"
#include "serial/PortStatus.h"
#include "tests/support/FakeCommDriver.h"
#include "tests/support/TempDir.h"

namespace qilfen {
namespace {

using Op = FakeCommDriver::Op;

TerminalSettings Line(char port, uint16_t baud, char parity, char data, char stop) {
  TerminalSettings s;
  s.CommPort = port;
  s.BaudCode = baud;
  s.Parity = parity;
  s.DataBits = data;
  s.StopBits = stop;
  return s;
}

struct NameCase {
  TerminalSettings Settings;
  std::string Device, Control;
};

TEST(PortSetup, DeviceNameAndControlString) {
  const NameCase cases[] = {
      {TerminalSettings{}, "Com1", "com1:24,n,8,1"},
      {Line('3', 96, 'e', '7', '2'), "Com3", "com3:96,e,7,2"},
      {Line('1', 192, 'n', '8', '1'), "Com1", "com1:19,n,8,1"},
      {Line('1', 0, 'n', '8', '1'), "Com1", "com1:0"},
      {Line('2', 5, 'o', '8', '1'), "Com2", "com2:5"},
      {Line('4', 1152, 'o', '8', '2'), "Com4", "com4:11,o,8,2"},
      {Line('1', 65535, 'n', '8', '1'), "Com1", "com1:65,n,8,1"},
      {Line('1', 12, '\0', '8', '1'), "Com1", "com1:12,"},  // an empty setting ends the text
      {Line('\0', 24, 'n', '8', '1'), "Com", "com"},
      {Line('1', 24, 'n', '7', '\0'), "Com1", "com1:24,n,7,"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(DeviceName(c.Settings), c.Device);
    EXPECT_EQ(ControlString(c.Settings), c.Control);
    EXPECT_LE(ControlString(c.Settings).size(), 13u);
  }
}

struct OpenCase {
  TerminalSettings Settings;
  FlowControl Flow;  // the flow control asked for
  int PortId;        // the id the driver hands out
  uint8_t DcbId;
  uint32_t Rate;
  char Parity;
  int Bits, Stop;
};

// The frame comes from the settings record even where the control string is cut short
// ("com1:3" for a code of one digit); a field outside its values reaches the driver as
// "leave the device's setting" (a parity letter as it is, 0 bits).
TEST(PortSetup, OpenPortAppliesTheLineSettingsToTheNewPort) {
  const OpenCase cases[] = {
      {TerminalSettings{}, FlowControl::None, 0, 0, 2400, 'n', 8, 1},
      {Line('3', 96, 'e', '7', '2'), FlowControl::None, 2, 2, 9600, 'e', 7, 2},
      {Line('1', 3, 'e', '7', '2'), FlowControl::None, 0, 0, 300, 'e', 7, 2},
      {Line('1', 0, 'o', '7', '2'), FlowControl::None, 0, 0, 0, 'o', 7, 2},
      {Line('1', 1152, 'o', '8', '1'), FlowControl::RtsCts, 1, 1, 115200, 'o', 8, 1},
      {Line('1', 9216, 'n', '8', '1'), FlowControl::XonXoff, 0, 0, 921600, 'n', 8, 1},
      {Line('1', 192, 'n', '8', '1'), FlowControl::None, 0, 0, 19200, 'n', 8, 1},
      {Line('1', 12, '\0', '8', '1'), FlowControl::None, 0, 0, 1200, '\0', 8, 1},
      {Line('1', 24, 'm', '9', '\0'), FlowControl::None, 0, 0, 2400, 'm', 0, 0},
      {Line('1', 24, 'E', '5', '1'), FlowControl::None, 0, 0, 2400, 'e', 5, 1},
      {Line('2', 24, 'n', '8', '1'), FlowControl::None, 258, 2, 2400, 'n', 8,
       1},  // Id is the low byte
  };
  for (const OpenCase& c : cases) {
    const std::string row = ControlString(c.Settings) + " flow " + FlowControlLetter(c.Flow);
    FakeCommDriver driver;
    driver.SetNextId(c.PortId);
    int16_t comDeviceId = 0;
    OpenPort(driver, c.Settings, comDeviceId, c.Flow);
    EXPECT_EQ(comDeviceId, c.PortId) << row;
    ASSERT_EQ(driver.Calls().size(), 2u) << row;
    const auto& open = driver.Calls()[0];
    EXPECT_EQ(open.What, Op::Open);
    EXPECT_EQ(open.Bytes, DeviceName(c.Settings)) << row;
    const auto& set = driver.Calls()[1];
    EXPECT_EQ(set.What, Op::SetState) << row;
    EXPECT_EQ(set.State.Id, c.DcbId) << row;
    EXPECT_EQ(set.State.BaudRate, c.Rate) << row;
    EXPECT_EQ(set.State.Parity, c.Parity) << row;
    EXPECT_EQ(set.State.ByteSize, c.Bits) << row;
    EXPECT_EQ(set.State.StopBits, c.Stop) << row;
    EXPECT_EQ(set.State.Flow, c.Flow) << row;
    // The control string is built and handed over; the frame above is the record's.
    EXPECT_EQ(set.State.Control, ControlString(c.Settings)) << row;
    ASSERT_NE(driver.State(c.PortId), nullptr) << row;  // it reached the port just opened
    EXPECT_EQ(driver.State(c.PortId)->BaudRate, c.Rate) << row;
    // The block an open port is given again (Configure with the same port) is the same.
    const Dcb again = LineDcb(c.Settings, comDeviceId, c.Flow);
    EXPECT_EQ(std::tie(again.Id, again.BaudRate, again.Parity, again.ByteSize, again.StopBits,
                       again.Flow, again.Control),
              std::tie(set.State.Id, set.State.BaudRate, set.State.Parity, set.State.ByteSize,
                       set.State.StopBits, set.State.Flow, set.State.Control))
        << row;
  }
}

TEST(PortSetup, RefusedOpenKeepsTheIdAndAppliesNothing) {
  for (int16_t preset : {int16_t{0}, int16_t{3}, int16_t{-1}}) {
    FakeCommDriver driver;
    driver.SetRefuseOpen(true);
    int16_t comDeviceId = preset;
    OpenPort(driver, TerminalSettings{}, comDeviceId);
    EXPECT_EQ(comDeviceId, preset);
    ASSERT_EQ(driver.Calls().size(), 1u);
    EXPECT_EQ(driver.Calls()[0].What, Op::Open);
    EXPECT_TRUE(driver.OpenIds().empty());
  }
}

TEST(PortSetup, IdOutlivesCloseAndAFailedReopen) {
  FakeCommDriver driver;
  driver.SetNextId(2);
  int16_t comDeviceId = 0;
  OpenPort(driver, Line('3', 96, 'e', '7', '2'), comDeviceId);
  ASSERT_EQ(comDeviceId, 2);
  driver.CloseComm(comDeviceId);
  driver.RefuseName("Com4");
  OpenPort(driver, Line('4', 96, 'e', '7', '2'), comDeviceId);
  EXPECT_EQ(comDeviceId, 2);
  EXPECT_TRUE(driver.OpenIds().empty());
  // Opening the same port twice is refused like a port another program holds.
  OpenPort(driver, TerminalSettings{}, comDeviceId);
  int16_t second = 5;
  OpenPort(driver, TerminalSettings{}, second);
  EXPECT_EQ(second, 5);
  EXPECT_EQ(driver.OpenIds(), std::vector<int>{comDeviceId});
}

// Without an open port every operation on the id does nothing.
TEST(PortSetup, EveryOperationIsQuietWithoutAPort) {
  FakeCommDriver driver;
  driver.SetRefuseOpen(true);
  int16_t comDeviceId = 0;
  OpenPort(driver, TerminalSettings{}, comDeviceId);
  driver.QueueReceived(comDeviceId, "waiting");
  for (int id : {int(comDeviceId), 1, -1, 300}) {
    EXPECT_LT(driver.WriteComm(id, "ATZ", 3), 0);
    ComStat stat;
    stat.cbInQue = 99;
    EXPECT_LT(driver.GetCommError(id, &stat), 0);
    EXPECT_EQ(stat.cbInQue, 0);
    char byte = 'q';
    EXPECT_EQ(driver.ReadComm(id, &byte, 1), 0);
    EXPECT_EQ(byte, 'q');
    EXPECT_LT(driver.EscapeCommFunction(id, CLRDTR), 0);
    EXPECT_LT(driver.CloseComm(id), 0);
    Dcb dcb;
    dcb.Id = static_cast<uint8_t>(id);
    EXPECT_LT(driver.SetCommState(dcb), 0);
    EXPECT_TRUE(driver.Writes(id).empty());
    EXPECT_TRUE(driver.DtrChanges(id).empty());
  }
  for (const auto& call : driver.Calls()) EXPECT_FALSE(call.OnOpenPort);
}

// The hint for a device the user may not open names the device's own group, and only
// when joining it would help.
TEST(PortSetup, PermissionHintNamesTheDevicesGroup) {
  const std::tuple<unsigned, const char*, bool, std::string> cases[] = {
      {0020660, "dialout", false, "add your user to the dialout group"},
      {0020660, "uucp", false, "add your user to the uucp group"},
      {0020660, "dialout", true, "your user lacks read/write permission"},   // a member already
      {0020600, "dialout", false, "your user lacks read/write permission"},  // owner only
      {0020640, "tty", false, "your user lacks read/write permission"},      // group reads only
  };
  for (const auto& [mode, group, member, hint] : cases)
    EXPECT_EQ(PermissionHint(mode, group, member), hint) << std::oct << mode << " " << group;
  // Read from the device itself: its mode and group, against this process's groups.
  test::TempDir dir;
  const std::string device = dir.Write("ttyX", "");
  const gid_t foreign = ::getegid() == 65534 ? 65533 : 65534;
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(device.c_str(), 0, foreign), 0);
  }
  struct stat st {};
  ASSERT_EQ(::stat(device.c_str(), &st), 0);
  const struct group* entry = ::getgrgid(st.st_gid);
  const std::string name = entry ? entry->gr_name : std::to_string(st.st_gid);
  const CommError denied{CommError::Kind::Permission, "Permission denied", device};
  ::chmod(device.c_str(), 0660);
  if (st.st_gid == foreign) {
    EXPECT_EQ(ReasonText(denied), "Permission denied: add your user to the " + name + " group");
  }
  ::chmod(device.c_str(), 0600);
  EXPECT_EQ(ReasonText(denied), "Permission denied: your user lacks read/write permission");
}

}  // namespace
}  // namespace qilfen
