#include "serial/PortSetup.h"

#include <cstring>

namespace qilfen {

std::string DeviceName(const TerminalSettings& settings) {
  char name[] = "Com ";
  name[3] = settings.CommPort;
  return std::string(name);  // an empty CommPort ends the name after "Com"
}

std::string ControlString(const TerminalSettings& settings) {
  char control[] = "com?:??,?,?,?";
  const std::string baud = std::to_string(settings.BaudCode);
  control[3] = settings.CommPort;
  control[5] = baud[0];
  control[6] = baud.size() > 1 ? baud[1] : '\0';
  control[8] = settings.Parity;
  control[10] = settings.DataBits;
  control[12] = settings.StopBits;
  return std::string(control);  // up to the first NUL, as the C string would be read
}

void OpenPort(CommDriver& driver, const TerminalSettings& settings, int16_t& comDeviceId) {
  const int id = driver.OpenComm(DeviceName(settings), kReceiveQueue, kTransmitQueue);
  if (id < 0) return;
  comDeviceId = static_cast<int16_t>(id);
  Dcb dcb;
  BuildCommDCB(ControlString(settings), dcb);
  dcb.Id = static_cast<uint8_t>(comDeviceId & 0xFF);
  dcb.BaudRate = static_cast<uint32_t>(settings.BaudCode) * 100u;
  driver.SetCommState(dcb);
}

}  // namespace qilfen
