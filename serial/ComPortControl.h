// The client side of COM-PORT-OPTION: line settings, DTR and purges become requests, the
// server's answers confirm them, its notifications of the modem and line state are kept.
// A request unanswered after the answer time is given up and named in Unconfirmed(): it
// never holds the line (a server on a pty, for one, leaves DTR changes unanswered). At most
// kMaxPending requests wait; an older one beyond them is given up at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "serial/CommDriver.h"

namespace qilfen {

class ComPortControl {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMaxPending = 32;

  // Client commands; a server answers with the command plus 100.
  enum Command : uint8_t {
    Signature = 0,
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyLineState = 6,
    NotifyModemState = 7,
    FlowControlSuspend = 8,
    FlowControlResume = 9,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    PurgeData = 12,
  };
  // Modem state bits the server notifies.
  static constexpr uint8_t kCarrier = 0x80, kRing = 0x40, kDsr = 0x20, kCts = 0x10;
  // Line state bits.
  static constexpr uint8_t kBreak = 0x10, kFramingError = 0x08, kParityError = 0x04,
                           kOverrun = 0x02;

  // send takes a subnegotiation payload (command and value) for the server.
  ComPortControl(std::function<void(const std::string&)> send,
                 std::chrono::milliseconds answerTime = std::chrono::seconds(3));

  // The server took the option: requests made before go out now.
  void Agreed();
  // Requests for each setting of the block within its values (as SetCommState reads them);
  // flow control always.
  void Apply(const Dcb& dcb, Clock::time_point now);
  void SetDtr(bool on, Clock::time_point now);
  // Asks the server to drop what it has received from the port and not yet sent.
  void PurgeReceived(Clock::time_point now);
  // A payload from the server.
  void Answer(const std::string& payload);
  // Gives up the requests whose time is up; true when any was.
  bool Expire(Clock::time_point now);
  // When the oldest waiting request's time is up (none waiting: nothing).
  bool NextDeadline(Clock::time_point& when) const;

  size_t Pending() const { return m_pending.size(); }
  // What the server did not confirm, oldest first ("DTR", "rate 115200"...), at most 16.
  const std::vector<std::string>& Unconfirmed() const { return m_unconfirmed; }
  void ClearUnconfirmed() { m_unconfirmed.clear(); }
  uint8_t ModemState() const { return m_modemState; }
  uint8_t LineState() const { return m_lineState; }
  // The rate the server last confirmed (0: none yet).
  uint32_t ConfirmedRate() const { return m_confirmedRate; }
  // The server asked us to stop sending (FLOWCONTROL-SUSPEND) and not yet to resume.
  bool Suspended() const { return m_suspended; }

 private:
  struct Request {
    uint8_t Code;
    std::string Value;
    std::string Name;
    Clock::time_point Deadline;
  };
  void Ask(uint8_t command, const std::string& value, std::string name, Clock::time_point now);
  void GiveUp(const Request& request);

  std::function<void(const std::string&)> m_send;
  std::chrono::milliseconds m_answerTime;
  bool m_agreed = false;
  std::deque<Request> m_pending;
  std::vector<std::string> m_unconfirmed;
  uint8_t m_modemState = 0;
  uint8_t m_lineState = 0;
  uint32_t m_confirmedRate = 0;
  bool m_suspended = false;
};

}  // namespace qilfen
