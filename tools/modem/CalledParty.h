// The far end of a call: what the modem talks to once it has said CONNECT. A party takes
// the bytes the terminal sends while the call is online and collects the bytes it has for
// the terminal in its output; the modem takes that output after each event. A party that
// needs a descriptor watched (a TCP connection) names it and its poll events; the main
// loop hands the results back through OnEvents. Connecting may take time: a party starts
// in Connecting or Connected and ends in Failed (with the result to report) or HungUp.
#pragma once

#include <string>
#include <string_view>

namespace qilfen::modem {

// Hayes result codes; the value is the numeric form (ATV0).
enum class Result {
  Ok = 0,
  Connect = 1,
  Ring = 2,
  NoCarrier = 3,
  Error = 4,
  NoDialtone = 6,
  Busy = 7,
  NoAnswer = 8,
};

class CalledParty {
 public:
  enum class State { Connecting, Connected, Failed, HungUp };

  virtual ~CalledParty() = default;

  // Bytes the terminal typed while the call is online.
  virtual void Receive(std::string_view bytes) = 0;
  // The descriptor to watch, or -1, and the poll events wanted on it. While paused is
  // true the modem cannot take more output, so the party should not read more input.
  virtual int PollFd() const { return -1; }
  virtual short PollEvents(bool paused) const {
    (void)paused;
    return 0;
  }
  virtual void OnEvents(short revents) { (void)revents; }

  State CurrentState() const { return m_state; }
  // Why a call that failed to connect failed (Busy, NoAnswer, NoCarrier...).
  Result Failure() const { return m_failure; }
  std::string TakeOutput() {
    std::string out;
    out.swap(m_output);
    return out;
  }
  bool HasOutput() const { return !m_output.empty(); }

 protected:
  void HangUp() { m_state = State::HungUp; }
  void Fail(Result why) {
    m_state = State::Failed;
    m_failure = why;
  }
  void SetConnected() { m_state = State::Connected; }
  void SetConnecting() { m_state = State::Connecting; }

  std::string m_output;

 private:
  State m_state = State::Connected;
  Result m_failure = Result::NoCarrier;
};

}  // namespace qilfen::modem
