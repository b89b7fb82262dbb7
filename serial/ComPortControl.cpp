/*
 * Tracks the port settings requested of a remote end and matches its answers to them. Ask queues
 * each request with a deadline and sends it at once if Agreed has run; otherwise Agreed sends the
 * queue in order. Answer removes the request it confirms, while Expire and a full queue move names
 * to the unconfirmed list. The front of the queue is taken as the earliest deadline, so callers
 * must pass times that do not go backwards.
 */
#include "serial/ComPortControl.h"

namespace qilfen {
namespace {

constexpr size_t kMaxUnconfirmed = 16;
constexpr uint8_t kAnswer = 100;

std::string Byte(uint8_t value) { return std::string(1, static_cast<char>(value)); }

}  // namespace

ComPortControl::ComPortControl(std::function<void(const std::string&)> send,
                               std::chrono::milliseconds answerTime)
    : m_send(std::move(send)), m_answerTime(answerTime) {}

void ComPortControl::Agreed() {
  if (m_agreed) return;
  m_agreed = true;
  // Sending does not take a request off the queue: it still waits for its answer.
  for (const Request& request : m_pending) m_send(Byte(request.Code) + request.Value);
}

void ComPortControl::Ask(uint8_t command, const std::string& value, std::string name,
                         Clock::time_point now) {
  // The oldest request makes room; GiveUp reads its name by reference, so it must run before
  // pop_front.
  if (m_pending.size() >= kMaxPending) {
    GiveUp(m_pending.front());
    m_pending.pop_front();
  }
  // The deadline runs from the asking, so a request can expire before Agreed and is then not sent.
  m_pending.push_back(Request{command, value, std::move(name), now + m_answerTime});
  if (m_agreed) m_send(Byte(command) + value);
}

void ComPortControl::Apply(const Dcb& dcb, Clock::time_point now) {
  if (dcb.BaudRate > 0) {
    std::string value(4, '\0');
    // Most significant byte first: 115200 (0x0001C200) goes out as 00 01 C2 00.
    for (int i = 0; i < 4; ++i) value[i] = static_cast<char>(dcb.BaudRate >> (24 - 8 * i));
    Ask(SetBaudRate, value, "rate " + std::to_string(dcb.BaudRate), now);
  }
  if (dcb.ByteSize >= 5 && dcb.ByteSize <= 8)
    Ask(SetDataSize, Byte(dcb.ByteSize), std::to_string(dcb.ByteSize) + " data bits", now);
  if (dcb.Parity == 'n') Ask(SetParity, Byte(1), "no parity", now);
  if (dcb.Parity == 'o') Ask(SetParity, Byte(2), "odd parity", now);
  if (dcb.Parity == 'e') Ask(SetParity, Byte(3), "even parity", now);
  if (dcb.StopBits == 1 || dcb.StopBits == 2)
    Ask(SetStopSize, Byte(dcb.StopBits), std::to_string(dcb.StopBits) + " stop bits", now);
  switch (dcb.Flow) {
    case FlowControl::None:
      Ask(SetControl, Byte(1), "no flow control", now);
      break;
    case FlowControl::XonXoff:
      Ask(SetControl, Byte(2), "XON/XOFF", now);
      break;
    case FlowControl::RtsCts:
      Ask(SetControl, Byte(3), "RTS/CTS", now);
      break;
  }
}

void ComPortControl::SetDtr(bool on, Clock::time_point now) {
  Ask(SetControl, Byte(on ? 8 : 9), on ? "DTR on" : "DTR off", now);
}

void ComPortControl::PurgeReceived(Clock::time_point now) { Ask(PurgeData, Byte(1), "purge", now); }

void ComPortControl::Answer(const std::string& payload) {
  if (payload.empty()) return;
  const auto command = static_cast<uint8_t>(payload[0]);
  const std::string value = payload.substr(1);
  if (command == kAnswer + NotifyModemState) {
    if (!value.empty()) m_modemState = static_cast<uint8_t>(value[0]);
    return;
  }
  if (command == kAnswer + NotifyLineState) {
    if (!value.empty()) m_lineState = static_cast<uint8_t>(value[0]);
    return;
  }
  if (command == kAnswer + FlowControlSuspend || command == kAnswer + FlowControlResume) {
    m_suspended = command == kAnswer + FlowControlSuspend;
    return;
  }
  if (command == kAnswer + Signature) {
    // An empty signature from the server asks for ours.
    if (value.empty() && m_agreed) m_send(Byte(Signature) + "Qilfen");
    return;
  }
  if (command < kAnswer) return;
  // The answer confirms the oldest request of its kind; the value may differ (the rate the
  // port took), which is kept.
  // SET-CONTROL carries unrelated requests (flow control, DTR): its value tells them apart.
  auto it = m_pending.begin();
  // An exact value match is tried first, even past an older request with the same code, so "DTR
  // on" (8) is not confirmed by an answer to "no flow control" (1).
  for (; it != m_pending.end(); ++it)
    if (it->Code + kAnswer == command && it->Value == value) break;
  // Except for SetControl, the code alone is then enough: a request for 115200 answered with 00 00
  // 25 80 is confirmed, and 9600 is kept as the rate.
  if (it == m_pending.end())
    for (it = m_pending.begin(); it != m_pending.end(); ++it)
      if (it->Code + kAnswer == command && command != kAnswer + SetControl) break;
  if (it != m_pending.end()) {
    if (command == kAnswer + SetBaudRate && value.size() == 4) {
      uint32_t rate = 0;
      for (unsigned char c : value) rate = rate << 8 | c;
      m_confirmedRate = rate;
    }
    m_pending.erase(it);
    return;
  }
}

void ComPortControl::GiveUp(const Request& request) {
  if (m_unconfirmed.size() >= kMaxUnconfirmed) m_unconfirmed.erase(m_unconfirmed.begin());
  m_unconfirmed.push_back(request.Name);
}

// Stops at the first request not yet due; a deadline equal to now counts as expired.
bool ComPortControl::Expire(Clock::time_point now) {
  bool any = false;
  while (!m_pending.empty() && m_pending.front().Deadline <= now) {
    GiveUp(m_pending.front());
    m_pending.pop_front();
    any = true;
  }
  return any;
}

// Leaves when untouched if nothing is pending.
bool ComPortControl::NextDeadline(Clock::time_point& when) const {
  if (m_pending.empty()) return false;
  when = m_pending.front().Deadline;
  return true;
}

}  // namespace qilfen
