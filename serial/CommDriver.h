// The narrow port interface the terminal talks to, on integer ids. An id that names no
// open port makes every operation do nothing (a write sends nothing, the status finds
// nothing waiting). QtCommDriver implements it on QSerialPort; tests use FakeCommDriver.
#pragma once

#include <cstdint>
#include <string>

namespace qilfen {

struct ComStat {
  uint8_t Status = 0;
  uint16_t cbInQue = 0;
  uint16_t cbOutQue = 0;
};

// Line settings handed to SetCommState.
struct Dcb {
  uint8_t Id = 0;
  uint32_t BaudRate = 0;
  char Parity = 'n';   // 'o', 'e', 'n' (anything else: left as the device has it)
  uint8_t ByteSize = 8;
  uint8_t StopBits = 1;
};

constexpr int CLRDTR = 6;
constexpr int SETDTR = 5;
constexpr int kReceiveQueue = 1024;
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
};

// Fills the line settings from a control string "comN:BB,p,d,s" as the DOS MODE command
// reads it. The rate is left to the caller (the two baud characters cannot carry it).
int BuildCommDCB(const std::string& control, Dcb& dcb);

}  // namespace qilfen
