// CommDriver on QSerialPort. "Com1".."Com4" map to /dev/ttyS0..3 unless the "Ports"
// section of the settings file names another device. Only terminal devices are opened
// (a character device, and isatty on the open handle); QSerialPort's lock file makes a
// port another program holds fail to open. Ids are the smallest free numbers, so their
// low byte names the port in a Dcb. The receive buffer holds 1024 bytes (the rest waits
// in the kernel); writes are queued without limit and never dropped. When the device goes
// away (read or resource error) the port is closed at once and portGone() is emitted, so
// nothing keeps polling a dead descriptor. Nothing here ever waits or spins.
#pragma once

#include <QObject>
#include <map>
#include <memory>
#include <string>

#include "CommDriver.h"

class QSerialPort;

namespace qilfen {

class QtCommDriver : public QObject, public CommDriver {
  Q_OBJECT
 public:
  // portPaths: "Com1" -> "/dev/ttyUSB0" and so on (keys compared without case).
  explicit QtCommDriver(std::map<std::string, std::string> portPaths = {},
                        QObject* parent = nullptr);
  ~QtCommDriver() override;

  int OpenComm(const std::string& deviceName, int inQueue, int outQueue) override;
  int SetCommState(const Dcb& dcb) override;
  int CloseComm(int id) override;
  int WriteComm(int id, const char* data, int count) override;
  int GetCommError(int id, ComStat* stat) override;
  int ReadComm(int id, char* buffer, int count) override;
  int EscapeCommFunction(int id, int function) override;

  std::string DevicePath(const std::string& deviceName) const;

 signals:
  // New bytes are waiting to be polled.
  void dataWaiting();
  // The open port went away and was closed.
  void portGone();

 private:
  struct Port;
  Port* Find(int id);
  // Closes the port at once and forgets its id (the QSerialPort goes later, since this may
  // run inside one of its own signals).
  void Drop(int id);
  std::map<std::string, std::string> m_paths;
  std::map<int, std::unique_ptr<Port>> m_ports;
};

}  // namespace qilfen
