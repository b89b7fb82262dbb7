// CommDriver on QSerialPort. "Com1".."Com4" map to /dev/ttyS0..3 unless the "Ports"
// section of the settings file names another device. The device is opened by its canonical
// path (symlinks resolved), so QSerialPort's lock file names the real device; only terminal
// devices are opened (a character device, and isatty on the open handle). A port another
// program holds fails to open. Ids are the smallest free numbers, so their low byte names
// the port in a Dcb. Each poll takes at most 1024 bytes (cbInQue) from a 64 KiB read buffer;
// the rest waits there or in the kernel. Writes are queued without limit and never dropped;
// closing first sends what is queued, bounded by the time it needs at the line's rate plus
// a second, with the event loop turning. A SetCommState the device refuses in part changes
// nothing. When the device goes away (read or resource error) the port is closed at once
// and PortGone() is emitted, so nothing keeps polling a dead descriptor. Why an open failed
// or a port went is kept in LastError().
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
  std::optional<ModemLines> ReadModemLines(int id) override;

  std::string DevicePath(const std::string& deviceName) const override;
  CommError LastError() const override { return m_error; }
  // Waits, with the event loop turning, until what is queued is out or the time it needs
  // at the line's rate plus a second is up; what is left then is dropped.
  void SendQueued(int id) override { Drain(id); }
  // Points a port name at another device (an empty path: the default one) for later opens.
  void SetDevicePath(const std::string& deviceName, const std::string& path) override;

  // The lock file name QSerialPort uses for a device path ("LCK..ttyUSB0").
  static std::string LockFileName(const std::string& devicePath);

 signals:
  // New bytes are waiting to be polled.
  void DataWaiting();
  // The open port went away and was closed.
  void PortGone();
  // A close has been sending what was queued for more than a second; done when it ends.
  void SendingRest(bool sending);

 private:
  struct Port;
  Port* Find(int id);
  Port* FindByDcbId(uint8_t dcbId);
  // Closes the port at once and forgets its id (the QSerialPort goes later, since this may
  // run inside one of its own signals).
  void Drop(int id);
  void Drain(int id);
  int Fail(CommError::Kind kind, std::string system, std::string path);
  void ExplainOpenFailure(const QSerialPort& serial, const std::string& device);

  std::map<std::string, std::string> m_paths;
  std::map<int, std::unique_ptr<Port>> m_ports;
  CommError m_error;
};

}  // namespace qilfen
