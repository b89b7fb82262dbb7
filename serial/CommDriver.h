// The narrow port interface the terminal talks to, on integer ids. An id that names no
// open port makes every operation do nothing (a write sends nothing, the status finds
// nothing waiting). QtCommDriver implements it on QSerialPort; tests use FakeCommDriver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/FlowControl.h"

namespace qilfen {

// The old platform's names for the status record and the DTR functions, as the receive
// pump and the modem commands are written against them.
struct ComStat {
  uint8_t Status = 0;
  uint16_t cbInQue = 0;   // NOLINT(readability-identifier-naming): the platform's name
  uint16_t cbOutQue = 0;  // NOLINT(readability-identifier-naming): the platform's name
};

// Line settings handed to SetCommState. A field outside its values leaves that setting of
// the device as it is (rate 0, any other parity letter, byte size 0, stop bits 0).
struct Dcb {
  uint8_t Id = 0;
  uint32_t BaudRate = 0;
  char Parity = 'n';  // 'o', 'e', 'n'
  uint8_t ByteSize = 8;
  uint8_t StopBits = 1;
  FlowControl Flow = FlowControl::None;
  std::string Control;  // the control string the block was built from ("com1:24,n,8,1")
};

// Why the last open or SetCommState failed, or why an open port went away.
struct CommError {
  enum class Kind {
    None,
    NoDevice,     // no such file, or no device named for the port
    Permission,   // the device may not be opened by this user
    InUse,        // held by another program (its lock file or an exclusive open)
    NotATty,      // not a serial port
    LockName,     // the lock file for this path cannot be named
    StaleLock,    // a lock file of a program that has ended, which cannot be removed
    RateRefused,  // the device does not take the rate
    Refused,      // the device refused another line setting
    Gone,         // the open device went away
    Other,
  };
  Kind Reason = Kind::None;
  std::string System;  // the system's own words
  std::string Path;    // the device, or the lock file concerned
};

constexpr int CLRDTR = 6;    // NOLINT(readability-identifier-naming): the platform's name
constexpr int SETDTR = 5;    // NOLINT(readability-identifier-naming): the platform's name
constexpr int SETRTS = 3;    // NOLINT(readability-identifier-naming): the platform's name
constexpr int CLRRTS = 4;    // NOLINT(readability-identifier-naming): the platform's name
constexpr int SETBREAK = 8;  // NOLINT(readability-identifier-naming): the platform's name
constexpr int CLRBREAK = 9;  // NOLINT(readability-identifier-naming): the platform's name
constexpr int kReceiveQueue = 1024;

// The modem's input lines.
struct ModemLines {
  bool Cts = false;
  bool Dsr = false;
  bool Dcd = false;
  bool Ri = false;
  bool operator==(const ModemLines&) const = default;
};
constexpr int kTransmitQueue = 4096;

class CommDriver {
 public:
  virtual ~CommDriver() = default;
  // deviceName is "Com1".."Com4". An id of 0 or more, or negative when it cannot be opened.
  virtual int OpenComm(const std::string& deviceName, int inQueue, int outQueue) = 0;
  virtual int SetCommState(const Dcb& dcb) = 0;
  virtual int CloseComm(int id) = 0;
  virtual int WriteComm(int id, const char* data, int count) = 0;
  // Clears the port's error condition; fills cbInQue (at most the receive queue size).
  virtual int GetCommError(int id, ComStat* stat) = 0;
  // Bytes read (0 when nothing came).
  virtual int ReadComm(int id, char* buffer, int count) = 0;
  virtual int EscapeCommFunction(int id, int function) = 0;

  // Beside the old interface: the device a port name stands for, and why the last open or
  // SetCommState failed (or the last port went away).
  virtual std::string DevicePath(const std::string& deviceName) const {
    (void)deviceName;
    return {};
  }
  virtual CommError LastError() const { return {}; }
  // The input lines now; none when the port has none (a pty, a pipe) or is not open.
  virtual std::optional<ModemLines> ReadModemLines(int id) {
    (void)id;
    return std::nullopt;
  }
  // Sends what is queued for the port, as its close would, while the port stays open.
  virtual void SendQueued(int id) { (void)id; }
  // Points a port name at another device (empty: its default) from the next open on.
  virtual void SetDevicePath(const std::string& deviceName, const std::string& path) {
    (void)deviceName;
    (void)path;
  }
};

// Takes the control string "comN:BB,p,d,s" into the block. The line settings themselves
// are the caller's to fill from the settings record: the string's two baud characters
// cannot carry the rate, and a short code cuts the string before the frame.
void BuildCommDCB(const std::string& control, Dcb& dcb);

}  // namespace qilfen
