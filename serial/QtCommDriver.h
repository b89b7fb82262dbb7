// CommDriver on QSerialPort. "Com1".."Com4" map to /dev/ttyS0..3 unless the "Ports"
// section of the settings file names another device. Only terminal devices are opened.
// The receive buffer holds 1024 bytes (the rest waits in the kernel); writes are never
// dropped. When the device goes away the port is closed at once.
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
  std::map<std::string, std::string> m_paths;
  std::map<int, std::unique_ptr<Port>> m_ports;
  int m_nextId = 0;
};

}  // namespace qilfen
