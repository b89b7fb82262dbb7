#include "serial/PortSetup.h"

#include <cctype>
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

Dcb LineDcb(const TerminalSettings& settings, int16_t comDeviceId, FlowControl flow) {
  Dcb dcb;
  BuildCommDCB(ControlString(settings), dcb);
  dcb.Id = static_cast<uint8_t>(comDeviceId & 0xFF);
  dcb.BaudRate = static_cast<uint32_t>(settings.BaudCode) * 100u;
  // A letter the line does not know reaches the driver as it is, which leaves the device's
  // parity alone; an empty or odd digit leaves its data or stop bits alone.
  dcb.Parity = static_cast<char>(std::tolower(static_cast<unsigned char>(settings.Parity)));
  dcb.ByteSize = settings.DataBits >= '5' && settings.DataBits <= '8'
                     ? static_cast<uint8_t>(settings.DataBits - '0')
                     : 0;
  dcb.StopBits = settings.StopBits == '1' || settings.StopBits == '2'
                     ? static_cast<uint8_t>(settings.StopBits - '0')
                     : 0;
  dcb.Flow = flow;
  return dcb;
}

void OpenPort(CommDriver& driver, const TerminalSettings& settings, int16_t& comDeviceId,
              FlowControl flow) {
  const int id = driver.OpenComm(DeviceName(settings), kReceiveQueue, kTransmitQueue);
  if (id < 0) return;
  comDeviceId = static_cast<int16_t>(id);
  driver.SetCommState(LineDcb(settings, comDeviceId, flow));
}

}  // namespace qilfen
