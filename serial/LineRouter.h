// The CommDriver the window's session holds: each open goes to the driver the port's address
// names (a device to QtCommDriver, telnet/rfc2217/tcp to NetCommDriver, ssh/exec to
// ProgramCommDriver), and their signals come out of this one object. "Com1".."Com4" name an
// address through the port map; a port with none is the serial device QtCommDriver maps.
// Ids are this router's own (the smallest free ones), so a Dcb's low byte still names a port.
#pragma once

#include <QObject>
#include <map>
#include <optional>
#include <string>

#include "serial/CommDriver.h"
#include "serial/LineAddress.h"
#include "serial/LineDriver.h"
#include "settings/SettingsFile.h"

namespace qilfen {

class QtCommDriver;
class NetCommDriver;
class ProgramCommDriver;

class LineRouter : public QObject, public CommDriver {
  Q_OBJECT
 public:
  // ports: the port map ("Com1" -> "/dev/ttyUSB0" or "telnet://host").
  explicit LineRouter(const PortPaths& ports = {}, QObject* parent = nullptr);
  ~LineRouter() override;

  int OpenComm(const std::string& deviceName, int inQueue, int outQueue) override;
  int SetCommState(const Dcb& dcb) override;
  int CloseComm(int id) override;
  int WriteComm(int id, const char* data, int count) override;
  int GetCommError(int id, ComStat* stat) override;
  int ReadComm(int id, char* buffer, int count) override;
  int EscapeCommFunction(int id, int function) override;
  std::string DevicePath(const std::string& deviceName) const override;
  CommError LastError() const override { return m_error; }
  void SendQueued(int id) override;
  void SetDevicePath(const std::string& deviceName, const std::string& path) override;

  // The kind of line an open id is; nothing for an id that names none.
  std::optional<LineAddress::Kind> KindOf(int id) const;
  // A network or program line's state; nothing for a device or an id that names none.
  std::optional<LineStatus> Status(int id) const;
  // The terminal type for lines opened from now on.
  void SetTerminalType(const std::string& type) { m_terminalType = type; }
  // The window size for lines opened from now on and for the open ones (a device has none).
  void SetWindowSize(uint16_t columns, uint16_t rows);
  void ClearUnconfirmed(int id);

  QtCommDriver& Serial() { return *m_serial; }
  NetCommDriver& Net() { return *m_net; }
  ProgramCommDriver& Programs() { return *m_programs; }

 signals:
  void DataWaiting();
  // A device went away (network and program lines tell their end in LineStatusChanged).
  void PortGone();
  void SendingRest(bool sending);
  // A network or program line's state changed.
  void LineStatusChanged(int id);

 private:
  struct Route {
    CommDriver* Driver = nullptr;
    int Inner = -1;
    LineAddress::Kind Kind = LineAddress::Kind::Device;
  };
  const Route* Find(int id) const;
  LineDriver* LineOf(const Route& route) const;
  void InnerStatusChanged(const CommDriver* driver, int inner);

  QtCommDriver* m_serial;
  NetCommDriver* m_net;
  ProgramCommDriver* m_programs;
  std::map<std::string, std::string> m_addresses;  // port name (lower case) -> address
  std::map<int, Route> m_routes;
  CommError m_error;
  std::string m_terminalType = "vt100";
  uint16_t m_columns = 80;
  uint16_t m_rows = 24;
};

// The port map as a settings file may give it: a program line is refused there (a file
// lying in the start folder must not run a command). refused gets a notice for each.
PortPaths PortsFromFile(const PortPaths& ports, std::vector<std::string>* refused);

}  // namespace qilfen

namespace qilfen {

// The status bar's words for a network or program line: "connecting to HOST:PORT",
// "connected to 127.0.0.1:23", "refused: Connection refused", "timed out: no connection in
// 10 s"; an rfc2217 port adds the modem lines the server told and what it did not confirm.
// retrySeconds > 0: the line is opened again in that many seconds.
std::string LineStatusText(const LineStatus& status, LineAddress::Kind kind, int retrySeconds = 0);

}  // namespace qilfen
