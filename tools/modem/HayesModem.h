// A Hayes-command modem as seen from the terminal's side of the line. Bytes from the
// terminal go in through fromTerminal with the time they arrived; what the modem says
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
// reads no clock: the caller passes the time and calls tick() at nextDeadline().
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
  static constexpr size_t kHighWater = 16 * 1024;

  // lineRate gives the terminal's line rate in bit/s, 0 when unknown. infoLines are the
  // texts of ATI1 (the phone book).
  HayesModem(Dialer dialer, std::function<long()> lineRate, std::string identity,
             std::vector<std::string> infoLines);
  ~HayesModem();

  void fromTerminal(std::string_view bytes, Clock::time_point now);
  // Runs what is due at `now` and takes what the party has produced.
  void tick(Clock::time_point now);
  std::optional<Clock::time_point> nextDeadline() const;
  // The terminal let go of the line: the call ends without a word, as on a DTR drop.
  void terminalClosed();

  std::string takeOutput();
  const std::string& output() const { return output_; }
  // Consumes n bytes from the front of the output (those the line took).
  void consumeOutput(size_t n) { output_.erase(0, n); }

  Mode mode() const { return mode_; }
  CalledParty* party() const { return party_.get(); }
  // True while the terminal side has so much waiting that the party should not be read.
  bool partyPaused() const { return output_.size() + held_.size() >= kHighWater; }
  uint8_t reg(int n) const { return regs_[n]; }

 private:
  enum class Scan { Idle, GotA, InLine };

  void reset();
  void commandByte(char ch, Clock::time_point now);
  void execute(const std::string& body, Clock::time_point now);
  bool dial(std::string_view dialString, Clock::time_point now);
  void connected(Clock::time_point now);
  void dropCall();
  void servicePartyNow(Clock::time_point now);
  size_t onlineBytes(std::string_view bytes, Clock::time_point now);
  void escape();
  bool swallowLineFeed(char ch, Clock::time_point now);
  Clock::duration guardTime() const;

  void result(Result r);
  void info(std::string_view text);
  std::string lineEnd() const;

  Dialer dialer_;
  std::function<long()> lineRate_;
  std::string identity_;
  std::vector<std::string> infoLines_;

  // Settings (ATZ restores them).
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  std::array<uint8_t, 256> regs_{};
  int currentReg_ = 0;

  Mode mode_ = Mode::Command;
  Scan scan_ = Scan::Idle;
  std::string line_;
  bool overflow_ = false;
  std::string last_;
  // A LF that follows the CR of a command line at once belongs to that line.
  bool lfMayFollow_ = false;
  Clock::time_point crTime_{};

  std::unique_ptr<CalledParty> party_;
  Clock::time_point dialDeadline_{};
  Clock::time_point lastData_{};
  int plusCount_ = 0;
  std::string escaping_;  // the escape characters held back so far

  std::string output_;
  std::string held_;  // party output that arrived while in OnlineCommand
};

const char* resultText(Result r);

}  // namespace qilfen::modem
