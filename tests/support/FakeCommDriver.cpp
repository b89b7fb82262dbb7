/*
 * Simulates serial ports in memory, so that code written against the CommDriver interface can run
 * without a device and be checked afterwards. Driver calls other than ReadModemLines append an
 * entry through Log and then fill in its arguments and result. The open ports and their receive
 * queues live in two separate maps keyed by id, and most operations depend on whether the id is in
 * the first. Tests steer the outcome beforehand with refusals, queued bytes and gaps, then read it
 * back through queries that filter the call log or look up the port's current state.
 */
#include "tests/support/FakeCommDriver.h"

#include <algorithm>

namespace qilfen {

// The returned reference points into m_calls, so it is good only until the next Log or ClearCalls;
// callers finish filling the entry before either can happen.
FakeCommDriver::Call& FakeCommDriver::Log(Op op, int id) {
  Call call;
  call.What = op;
  call.Id = id;
  call.At = std::chrono::steady_clock::now();
  call.WallAt = std::chrono::system_clock::now();
  // Records whether the port is open at this moment, so order matters in the callers: CloseComm
  // logs before it erases the port, and OpenComm logs after it inserts it. A successful open and a
  // successful close therefore both show true.
  call.OnOpenPort = m_open.count(id) != 0;
  m_calls.push_back(std::move(call));
  return m_calls.back();
}

FakeCommDriver::Port* FakeCommDriver::Find(int id) {
  auto it = m_open.find(id);
  return it == m_open.end() ? nullptr : &it->second;
}

int FakeCommDriver::OpenComm(const std::string& deviceName, int, int) {
  bool busy = std::any_of(m_open.begin(), m_open.end(),
                          [&](const auto& p) { return p.second.Name == deviceName; });
  int id = -1;
  auto reason = m_openErrors.find(deviceName);
  const bool failing =
      reason != m_openErrors.end() && reason->second.Reason != CommError::Kind::None;
  m_error = {};
  // The checks run from weakest to strongest and each overwrites m_error: a refusal replaces a
  // configured error, which replaces "already open".
  if (busy) m_error = {CommError::Kind::InUse, "already open", DevicePath(deviceName)};
  if (failing) m_error = reason->second;
  if (m_refuseAll || m_refused.count(deviceName))
    m_error = {CommError::Kind::Other, "refused", DevicePath(deviceName)};
  if (!m_refuseAll && !busy && !failing && !m_refused.count(deviceName)) {
    id = m_nextId;
    // The requested id is used up only by an open that succeeds; a failed open leaves it for the
    // next one. If it is negative or already taken, the smallest free id is used: with 0 and 2
    // open, the port gets 1.
    m_nextId = -1;
    if (id < 0 || m_open.count(id)) {
      id = 0;
      while (m_open.count(id)) ++id;
    }
    m_open[id].Name = deviceName;
  }
  Call& call = Log(Op::Open, id);
  call.Bytes = deviceName;
  call.Result = id;
  return id;
}

int FakeCommDriver::SetCommState(const Dcb& dcb) {
  Port* port = nullptr;
  int id = -1;
  // The Dcb is matched on the low byte of the id alone, so id 259 answers to 3 (259 & 0xFF). The
  // map is ordered, so if 3 and 259 are both open, 3 wins.
  for (auto& [openId, p] : m_open)
    if ((openId & 0xFF) == dcb.Id) {
      port = &p;
      id = openId;
      break;
    }
  Call& call = Log(Op::SetState, id);
  call.State = dcb;
  call.Result = port ? 0 : -1;
  m_error = {};
  if (port && m_refusedRates.count(dcb.BaudRate)) {
    m_error = {CommError::Kind::RateRefused, "Invalid argument", DevicePath(port->Name)};
    call.Result = -1;
  } else if (port) {
    port->State = dcb;
    port->StateSet = true;
  }
  return call.Result;
}

int FakeCommDriver::CloseComm(int id) {
  Call& call = Log(Op::Close, id);
  call.Result = m_open.erase(id) ? 0 : -1;
  if (call.Result == 0) m_incoming.erase(id);  // a closed port's receive queue is gone
  return call.Result;
}

int FakeCommDriver::WriteComm(int id, const char* data, int count) {
  Call& call = Log(Op::Write, id);
  call.Count = count;
  if (!call.OnOpenPort || count < 0 || (count > 0 && !data)) {
    call.Result = -1;
    return -1;
  }
  if (m_keepBytes) call.Bytes.assign(data, static_cast<size_t>(count));
  call.Result = count;
  return count;
}

int FakeCommDriver::GetCommError(int id, ComStat* stat) {
  Call& call = Log(Op::GetError, id);
  ComStat s;
  if (call.OnOpenPort) {
    // Capped at kReceiveQueue before narrowing to 16 bits, although the queue itself may hold
    // more; Pending gives the uncapped number.
    s.cbInQue = static_cast<uint16_t>(std::min(Pending(id), kReceiveQueue));
    auto out = m_outQueued.find(id);
    if (out != m_outQueued.end()) s.cbOutQue = static_cast<uint16_t>(out->second);
  }
  if (stat) *stat = s;
  call.Result = call.OnOpenPort ? 0 : -1;
  call.Count = s.cbInQue;
  return call.Result;
}

// Delivers up to count bytes but never reads across a gap. With "AB", a gap and "C" queued, reads
// of 10 return 2, then 0, then 1.
int FakeCommDriver::ReadComm(int id, char* buffer, int count) {
  Call& call = Log(Op::Read, id);
  call.Count = count;
  call.Result = 0;
  if (!call.OnOpenPort || count <= 0 || !buffer) return 0;
  auto& queue = m_incoming[id];
  int got = 0;
  bool lineError = false;
  while (got < count && !queue.Items.empty()) {
    Incoming in = queue.Items.front();
    if (in.Gap) {
      // A gap is consumed only by a read that has delivered nothing yet. After some bytes it stays
      // at the front, so that the following read is the one returning 0.
      if (got == 0) queue.Items.pop_front();
      break;
    }
    queue.Items.pop_front();
    --queue.Bytes;
    buffer[got++] = in.Byte;
    lineError = lineError || in.LineError;
  }
  call.Bytes.assign(buffer, static_cast<size_t>(got));
  // One flagged byte turns the whole result negative, but its size is still the number of bytes
  // placed in the buffer: three bytes with one flagged give -3.
  call.Result = lineError ? -got : got;
  return call.Result;
}

int FakeCommDriver::EscapeCommFunction(int id, int function) {
  Call& call = Log(Op::Escape, id);
  call.Function = function;
  Port* port = Find(id);
  const bool known = function == CLRDTR || function == SETDTR || function == SETRTS ||
                     function == CLRRTS || function == SETBREAK || function == CLRBREAK;
  if (!port || !known) {
    call.Result = -1;
    return -1;
  }
  if (function == CLRDTR || function == SETDTR) port->Dtr = function == SETDTR;
  if (function == CLRRTS || function == SETRTS) port->Rts = function == SETRTS;
  if (function == CLRBREAK || function == SETBREAK) port->Break = function == SETBREAK;
  return 0;
}

std::optional<ModemLines> FakeCommDriver::ReadModemLines(int id) {
  ++m_modemLineReads;  // counted, not logged: they come on a timer
  if (!Find(id)) return std::nullopt;
  return m_modemLines;
}

// The id need not be open: the bytes wait in the queue, and a port opened later under that id will
// deliver them.
void FakeCommDriver::QueueReceived(int id, const std::string& bytes, bool lineError) {
  auto& queue = m_incoming[id];
  for (char c : bytes) queue.Items.push_back({c, lineError, false});
  queue.Bytes += static_cast<int>(bytes.size());
  // Runs last, when items and byte count already agree, so the callback may call GetCommError or
  // ReadComm straight away.
  if (OnReceived) OnReceived(id);
}

void FakeCommDriver::QueueGap(int id) { m_incoming[id].Items.push_back({0, false, true}); }

std::string FakeCommDriver::DevicePath(const std::string& deviceName) const {
  auto it = m_paths.find(deviceName);
  return it == m_paths.end() ? std::string() : it->second;
}

void FakeCommDriver::SetOpenError(const std::string& deviceName, CommError error) {
  m_openErrors[deviceName] = std::move(error);
}

void FakeCommDriver::Vanish(int id) {
  auto it = m_open.find(id);
  // The error is built before the erase because it needs the port's name. It stays in LastError
  // until the next OpenComm or SetCommState resets it, or another Vanish replaces it.
  if (it != m_open.end())
    m_error = {CommError::Kind::Gone, "Input/output error", DevicePath(it->second.Name)};
  m_open.erase(id);
  m_incoming.erase(id);
}

std::vector<FakeCommDriver::Call> FakeCommDriver::CallsOf(Op op) const {
  std::vector<Call> out;
  for (const Call& c : m_calls)
    if (c.What == op) out.push_back(c);
  return out;
}

std::vector<std::string> FakeCommDriver::Writes(int id) const {
  std::vector<std::string> out;
  for (const Call& c : m_calls)
    if (c.What == Op::Write && c.Id == id && c.OnOpenPort) out.push_back(c.Bytes);
  return out;
}

std::string FakeCommDriver::Written(int id) const {
  std::string out;
  for (const std::string& w : Writes(id)) out += w;
  return out;
}

// Sums results rather than stored bytes, so the total stays right when SetKeepBytes(false) leaves
// the entries of Writes empty.
long long FakeCommDriver::BytesWritten(int id) const {
  long long n = 0;
  for (const Call& c : m_calls)
    if (c.What == Op::Write && c.Id == id && c.OnOpenPort && c.Result > 0) n += c.Result;
  return n;
}

std::vector<FakeCommDriver::Call> FakeCommDriver::DtrChanges(int id) const {
  std::vector<Call> out;
  for (const Call& c : m_calls)
    if (c.What == Op::Escape && c.Id == id && c.OnOpenPort && c.Result == 0) out.push_back(c);
  return out;
}

std::vector<int> FakeCommDriver::OpenIds() const {
  std::vector<int> ids;
  for (const auto& p : m_open) ids.push_back(p.first);
  return ids;
}

std::string FakeCommDriver::NameOf(int id) const {
  auto it = m_open.find(id);
  return it == m_open.end() ? std::string() : it->second.Name;
}

// The pointer leads into the port's own record: a later SetCommState changes what it shows, and
// closing or vanishing the port invalidates it.
const Dcb* FakeCommDriver::State(int id) const {
  auto it = m_open.find(id);
  return it != m_open.end() && it->second.StateSet ? &it->second.State : nullptr;
}

bool FakeCommDriver::Dtr(int id) const {
  auto it = m_open.find(id);
  return it != m_open.end() && it->second.Dtr;
}

int FakeCommDriver::Pending(int id) const {
  auto it = m_incoming.find(id);
  return it == m_incoming.end() ? 0 : it->second.Bytes;
}

bool FakeCommDriver::Rts(int id) const {
  auto it = m_open.find(id);
  return it != m_open.end() && it->second.Rts;
}

bool FakeCommDriver::Break(int id) const {
  auto it = m_open.find(id);
  return it != m_open.end() && it->second.Break;
}

}  // namespace qilfen
