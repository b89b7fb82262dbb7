// A Hayes-command modem as seen from the terminal's side of the line. Bytes from the
// terminal go in through FromTerminal with the time they arrived; what the modem says
// back (echo, result codes, the called party's data) collects in its output, which the
// caller writes to the line. There are four modes:
//   Command        no call: "AT" lines are collected (echoed when E1) and run at S3;
//   Dialing        a party is connecting; S4 right after the dial line is ignored, any
//                  other byte abandons the call (NO CARRIER), S7 seconds end it;
//   Online         data passes to the party and back; S2 three times between guard
//                  times of S12/50 s silence escapes to OnlineCommand ("OK"). Escape
//                  characters that may start the sequence are held back until it is
//                  complete (they are dropped) or broken (they go on as data);
//   OnlineCommand  commands with the call held: ATO resumes, ATH hangs up.
// A call is set up by the Dialer (the phone book). The modem holds no descriptors and
// reads no clock: the caller passes the time and calls Tick() at NextDeadline().
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/modem/CalledParty.h"

namespace qilfen::modem {

class HayesModem {
 public:
  using Clock = std::chrono::steady_clock;
  // Sets up a call for the dial string as typed after ATD; null with the result to
  // report when nobody answers.
  using Dialer =
      std::function<std::unique_ptr<CalledParty>(std::string_view dialString, Result& refusal)>;
  enum class Mode { Command, Dialing, Online, OnlineCommand };

  // The bytes that pass before this much of the modem's output waits unsent stop the
  // party from being read.
  static constexpr size_t kHighWater = size_t{16} * 1024;

  // lineRate gives the terminal's line rate in bit/s, 0 when unknown. infoLines are the
  // texts of ATI1 (the phone book).
  HayesModem(Dialer dialer, std::function<long()> lineRate, std::string identity,
             std::vector<std::string> infoLines);
  ~HayesModem();

  void FromTerminal(std::string_view bytes, Clock::time_point now);
  // Runs what is due at `now` and takes what the party has produced.
  void Tick(Clock::time_point now);
  std::optional<Clock::time_point> NextDeadline() const;
  // The terminal let go of the line: the call ends without a word, as on a DTR drop.
  void TerminalClosed();

  std::string TakeOutput();
  const std::string& Output() const { return m_output; }
  // Consumes n bytes from the front of the output (those the line took).
  void ConsumeOutput(size_t n) { m_output.erase(0, n); }

  Mode CurrentMode() const { return m_mode; }
  CalledParty* Party() const { return m_party.get(); }
  // True while the terminal side has so much waiting that the party should not be read.
  bool PartyPaused() const { return m_output.size() + m_held.size() >= kHighWater; }
  uint8_t Reg(int n) const { return m_regs[n]; }

 private:
  enum class Scan { Idle, GotA, InLine };

  void Reset();
  void CommandByte(char ch, Clock::time_point now);
  void Execute(const std::string& body, Clock::time_point now);
  bool Dial(std::string_view dialString, Clock::time_point now);
  void Connected(Clock::time_point now);
  void DropCall();
  void ServicePartyNow(Clock::time_point now);
  size_t OnlineBytes(std::string_view bytes, Clock::time_point now);
  void Escape();
  bool SwallowLineFeed(char ch, Clock::time_point now);
  Clock::duration GuardTime() const;

  void Report(Result r);
  void Info(std::string_view text);
  std::string LineEnd() const;

  Dialer m_dialer;
  std::function<long()> m_lineRate;
  std::string m_identity;
  std::vector<std::string> m_infoLines;

  // Settings (ATZ restores them).
  bool m_echo = true;
  bool m_verbose = true;
  bool m_quiet = false;
  std::array<uint8_t, 256> m_regs{};
  int m_currentReg = 0;

  Mode m_mode = Mode::Command;
  Scan m_scan = Scan::Idle;
  std::string m_line;
  bool m_overflow = false;
  std::string m_last;
  // A LF that follows the CR of a command line at once belongs to that line.
  bool m_lfMayFollow = false;
  Clock::time_point m_crTime{};

  std::unique_ptr<CalledParty> m_party;
  Clock::time_point m_dialDeadline{};
  Clock::time_point m_lastData{};
  int m_plusCount = 0;
  std::string m_escaping;  // the escape characters held back so far

  std::string m_output;
  std::string m_held;  // party output that arrived while in OnlineCommand
};

const char* ResultText(Result r);

}  // namespace qilfen::modem
