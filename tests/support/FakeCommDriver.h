// A recording CommDriver for tests. It logs every call in order (opens with the device
// name, each write with its exact bytes, DTR changes with steady and wall-clock times,
// closes, reads and status queries) and keeps a receive queue per port that tests fill.
// Like the real driver, an id that names no open port makes every operation do nothing:
// the call is logged with onOpenPort false, a write sends nothing, the status finds
// nothing waiting and a read returns 0.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "serial/CommDriver.h"

namespace qilfen {

class FakeCommDriver : public CommDriver {
 public:
  enum class Op { Open, SetState, Close, Write, GetError, Read, Escape };
  struct Call {
    Op What;
    int Id = -1;        // the id passed; for Open the id returned
    std::string Bytes;  // Open: the device name; Write: the bytes; Read: the byte delivered
    int Count = 0;      // Write and Read: the count passed
    int Function = 0;   // Escape
    Dcb State;          // SetState
    int Result = 0;
    bool OnOpenPort = false;
    std::chrono::steady_clock::time_point At;
    std::chrono::system_clock::time_point WallAt;
  };

  int OpenComm(const std::string& deviceName, int inQueue, int outQueue) override;
  int SetCommState(const Dcb& dcb) override;
  int CloseComm(int id) override;
  int WriteComm(int id, const char* data, int count) override;
  int GetCommError(int id, ComStat* stat) override;
  int ReadComm(int id, char* buffer, int count) override;
  int EscapeCommFunction(int id, int function) override;
  std::optional<ModemLines> ReadModemLines(int id) override;
  // What ReadModemLines reports for an open port (none: it has no modem lines).
  void SetModemLines(std::optional<ModemLines> lines) { m_modemLines = lines; }
  int ModemLineReads() const { return m_modemLineReads; }
  bool Rts(int id) const;
  bool Break(int id) const;
  std::string DevicePath(const std::string& deviceName) const override;
  CommError LastError() const override { return m_error; }

  // --- what tests set up ---
  // Opens of this device name fail with this reason (a reason of kind None: they succeed).
  void SetOpenError(const std::string& deviceName, CommError error);
  // The device path a port name stands for (default: none).
  void SetDevicePath(const std::string& deviceName, const std::string& path) override {
    m_paths[deviceName] = path;
  }
  // SetCommState with this rate fails and changes nothing, as a device that refuses it.
  void RefuseRate(uint32_t rate) { m_refusedRates.insert(rate); }
  // Every open fails (negative result) while set.
  void SetRefuseOpen(bool refuse) { m_refuseAll = refuse; }
  // Opens of this device name fail.
  void RefuseName(const std::string& deviceName) { m_refused.insert(deviceName); }
  // The id the next successful open returns (default: the smallest free id).
  void SetNextId(int id) { m_nextId = id; }
  // Bytes the port will deliver; lineError makes each read of them return -1.
  void QueueReceived(int id, const std::string& bytes, bool lineError = false);
  // The next read (after the bytes queued so far) returns 0 once.
  void QueueGap(int id);
  // The port goes away without CloseComm (as an unplugged device would); LastError then
  // says so.
  void Vanish(int id);
  // Keep the bytes of writes (the default); off, only their counts are logged.
  void SetKeepBytes(bool keep) { m_keepBytes = keep; }
  // What GetCommError reports as waiting to be sent (cbOutQue); 0 unless set.
  void SetTransmitQueued(int id, int bytes) { m_outQueued[id] = bytes; }
  // Called after QueueReceived, as the real driver signals new data.
  std::function<void(int id)> OnReceived;

  // --- what tests read back ---
  const std::vector<Call>& Calls() const { return m_calls; }
  void ClearCalls() { m_calls.clear(); }
  std::vector<Call> CallsOf(Op op) const;
  // The bytes of each write that reached the open port id, one entry per call.
  std::vector<std::string> Writes(int id) const;
  std::string Written(int id) const;
  long long BytesWritten(int id) const;
  // DTR changes (Escape calls with CLRDTR/SETDTR) that reached an open port.
  std::vector<Call> DtrChanges(int id) const;
  std::vector<int> OpenIds() const;
  bool IsOpen(int id) const { return m_open.count(id) != 0; }
  std::string NameOf(int id) const;
  const Dcb* State(int id) const;  // the last SetCommState applied to the port, or null
  bool Dtr(int id) const;
  int Pending(int id) const;  // bytes still queued for reading

 private:
  struct Port {
    std::string Name;
    bool StateSet = false;
    Dcb State;  // the last SetCommState applied
    bool Dtr = true;
    bool Rts = true;
    bool Break = false;
  };
  struct Incoming {
    char Byte;
    bool LineError;
    bool Gap;
  };
  struct Queue {
    std::deque<Incoming> Items;
    int Bytes = 0;  // items that are not gaps
  };
  Call& Log(Op op, int id);
  Port* Find(int id);

  std::vector<Call> m_calls;
  std::optional<ModemLines> m_modemLines = ModemLines{};
  int m_modemLineReads = 0;
  std::map<int, Port> m_open;
  std::map<int, Queue> m_incoming;
  std::map<int, int> m_outQueued;
  std::set<std::string> m_refused;
  std::map<std::string, CommError> m_openErrors;
  std::map<std::string, std::string> m_paths;
  std::set<uint32_t> m_refusedRates;
  CommError m_error;
  bool m_refuseAll = false;
  bool m_keepBytes = true;
  int m_nextId = -1;
};

}  // namespace qilfen
