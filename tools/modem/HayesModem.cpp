#include "tools/modem/HayesModem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace qilfen::modem {

namespace {

constexpr size_t kMaxLine = 255;
// A LF this long after the CR of a command still counts as that command's line end.
constexpr auto kLineFeedWindow = std::chrono::seconds(1);

char upper(char ch) { return static_cast<char>(std::toupper(static_cast<unsigned char>(ch))); }

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Reads the decimal number at body[i] (advancing i), or gives dflt when there is none.
// Long numbers saturate at 1000, which no command accepts.
int number(const std::string& body, size_t& i, int dflt) {
  if (i >= body.size() || !isDigit(body[i])) return dflt;
  int v = 0;
  while (i < body.size() && isDigit(body[i])) {
    v = std::min(1000, v * 10 + (body[i] - '0'));
    ++i;
  }
  return v;
}

}  // namespace

const char* resultText(Result r) {
  switch (r) {
    case Result::Ok:
      return "OK";
    case Result::Connect:
      return "CONNECT";
    case Result::Ring:
      return "RING";
    case Result::NoCarrier:
      return "NO CARRIER";
    case Result::Error:
      return "ERROR";
    case Result::NoDialtone:
      return "NO DIALTONE";
    case Result::Busy:
      return "BUSY";
    case Result::NoAnswer:
      return "NO ANSWER";
  }
  return "ERROR";
}

HayesModem::HayesModem(Dialer dialer, std::function<long()> lineRate, std::string identity,
                       std::vector<std::string> infoLines)
    : dialer_(std::move(dialer)),
      lineRate_(std::move(lineRate)),
      identity_(std::move(identity)),
      infoLines_(std::move(infoLines)) {
  reset();
}

HayesModem::~HayesModem() = default;

void HayesModem::reset() {
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
  regs_.fill(0);
  regs_[2] = '+';
  regs_[3] = '\r';
  regs_[4] = '\n';
  regs_[5] = '\b';
  regs_[6] = 2;
  regs_[7] = 50;
  regs_[8] = 2;
  regs_[9] = 6;
  regs_[10] = 14;
  regs_[11] = 95;
  regs_[12] = 50;
  currentReg_ = 0;
}

HayesModem::Clock::duration HayesModem::guardTime() const {
  return std::chrono::milliseconds(20 * regs_[12]);
}

std::string HayesModem::lineEnd() const {
  return std::string{static_cast<char>(regs_[3]), static_cast<char>(regs_[4])};
}

void HayesModem::result(Result r) {
  if (quiet_) return;
  if (!verbose_) {
    output_ += std::to_string(static_cast<int>(r));
    output_.push_back(static_cast<char>(regs_[3]));
    return;
  }
  std::string text = resultText(r);
  if (r == Result::Connect) {
    const long rate = lineRate_ ? lineRate_() : 0;
    if (rate > 0) text += " " + std::to_string(rate);
  }
  output_ += lineEnd() + text + lineEnd();
}

void HayesModem::info(std::string_view text) {
  if (verbose_) output_ += lineEnd();
  output_ += text;
  output_ += lineEnd();
}

std::string HayesModem::takeOutput() {
  std::string out;
  out.swap(output_);
  return out;
}

bool HayesModem::swallowLineFeed(char ch, Clock::time_point now) {
  if (!lfMayFollow_) return false;
  lfMayFollow_ = false;
  return static_cast<uint8_t>(ch) == regs_[4] && now - crTime_ < kLineFeedWindow;
}

void HayesModem::fromTerminal(std::string_view bytes, Clock::time_point now) {
  tick(now);
  size_t i = 0;
  while (i < bytes.size()) {
    switch (mode_) {
      case Mode::Command:
      case Mode::OnlineCommand:
        commandByte(bytes[i++], now);
        break;
      case Mode::Dialing:
        if (!swallowLineFeed(bytes[i++], now)) {
          // A key pressed while the call is being set up abandons it.
          dropCall();
          mode_ = Mode::Command;
          result(Result::NoCarrier);
        }
        break;
      case Mode::Online:
        i += onlineBytes(bytes.substr(i), now);
        break;
    }
    servicePartyNow(now);
  }
}

size_t HayesModem::onlineBytes(std::string_view bytes, Clock::time_point now) {
  const auto guard = guardTime();
  std::string forward;
  size_t i = 0;
  bool escaped = false;
  while (i < bytes.size() && !escaped) {
    const char ch = bytes[i++];
    if (swallowLineFeed(ch, now)) continue;
    const auto gap = now - lastData_;
    lastData_ = now;
    if (regs_[2] < 128 && static_cast<uint8_t>(ch) == regs_[2]) {
      if (plusCount_ > 0 && plusCount_ < 3 && (guard == guard.zero() || gap < guard)) {
        ++plusCount_;
        escaping_.push_back(ch);
        escaped = plusCount_ == 3 && guard == guard.zero();
        continue;
      }
      if (gap >= guard) {
        // Silence before it: a sequence may start here. What was held goes first.
        forward += escaping_;
        escaping_.assign(1, ch);
        plusCount_ = 1;
        continue;
      }
    }
    forward += escaping_;
    escaping_.clear();
    plusCount_ = 0;
    forward.push_back(ch);
  }
  if (!forward.empty() && party_) party_->receive(forward);
  if (escaped) escape();
  return i;
}

void HayesModem::escape() {
  // The escape characters never reach the party.
  escaping_.clear();
  plusCount_ = 0;
  mode_ = Mode::OnlineCommand;
  result(Result::Ok);
}

void HayesModem::commandByte(char ch, Clock::time_point now) {
  if (swallowLineFeed(ch, now)) return;
  if (echo_) output_.push_back(ch);
  const auto b = static_cast<uint8_t>(ch);
  switch (scan_) {
    case Scan::Idle:
      if (upper(ch) == 'A') scan_ = Scan::GotA;
      break;
    case Scan::GotA:
      if (upper(ch) == 'T') {
        scan_ = Scan::InLine;
        line_.clear();
        overflow_ = false;
      } else if (ch == '/') {
        scan_ = Scan::Idle;
        execute(last_, now);
      } else if (upper(ch) != 'A') {
        scan_ = Scan::Idle;
      }
      break;
    case Scan::InLine:
      if (b == regs_[3]) {
        scan_ = Scan::Idle;
        lfMayFollow_ = true;
        crTime_ = now;
        if (overflow_) {
          result(Result::Error);
        } else {
          last_ = line_;
          execute(line_, now);
        }
      } else if (b == regs_[5] || b == 0x7F) {
        // Off HZ sends Backspace as DEL, so both edit the line.
        if (line_.empty()) {
          scan_ = Scan::GotA;
        } else {
          line_.pop_back();
        }
      } else if (b >= 0x20) {
        if (line_.size() < kMaxLine) {
          line_.push_back(ch);
        } else {
          overflow_ = true;
        }
      }
      break;
  }
}

void HayesModem::execute(const std::string& body, Clock::time_point now) {
  size_t i = 0;
  while (i < body.size()) {
    const char c = upper(body[i++]);
    int v = 0;
    switch (c) {
      case ' ':
        continue;
      case 'E':
      case 'V':
      case 'Q':
        v = number(body, i, 0);
        if (v > 1) return result(Result::Error);
        (c == 'E' ? echo_ : c == 'V' ? verbose_ : quiet_) = v == 1;
        break;
      case 'H':
        v = number(body, i, 0);
        if (v > 1) return result(Result::Error);
        if (v == 0 && party_) {
          dropCall();
          mode_ = Mode::Command;
        }
        break;
      case 'Z':
        // Z ends the line: what follows it is not looked at.
        if (number(body, i, 0) > 1) return result(Result::Error);
        dropCall();
        mode_ = Mode::Command;
        reset();
        return result(Result::Ok);
      case 'I':
        v = number(body, i, 0);
        if (v == 0) {
          info(identity_);
        } else if (v == 1) {
          for (const auto& line : infoLines_) info(line);
        } else {
          return result(Result::Error);
        }
        break;
      case 'O':
        if (number(body, i, 0) > 1) return result(Result::Error);
        if (!party_ || mode_ != Mode::OnlineCommand) return result(Result::NoCarrier);
        mode_ = Mode::Online;
        result(Result::Connect);
        output_ += held_;
        held_.clear();
        lastData_ = now;
        plusCount_ = 0;
        escaping_.clear();
        return;
      case 'D':
        if (party_) return result(Result::Error);
        dial(std::string_view(body).substr(i), now);
        return;
      case 'A':
        return result(Result::NoCarrier);  // nothing is ringing
      case 'S':
        v = number(body, i, -1);
        if (v < 0 || v > 255) return result(Result::Error);
        currentReg_ = v;
        break;
      case '=':
        v = number(body, i, 0);
        if (v > 255) return result(Result::Error);
        regs_[currentReg_] = static_cast<uint8_t>(v);
        break;
      case '?': {
        char text[8];
        std::snprintf(text, sizeof text, "%03d", regs_[currentReg_]);
        info(text);
        break;
      }
      case '&':
        if (i >= body.size()) return result(Result::Error);
        switch (upper(body[i++])) {
          case 'F':
            reset();
            break;
          case 'C':
          case 'D':
          case 'K':
          case 'W':
            if (number(body, i, 0) > 9) return result(Result::Error);
            break;  // accepted; a pty has no such lines or stored profiles
          default:
            return result(Result::Error);
        }
        break;
      case 'L':
      case 'M':
      case 'X':
      case 'B':
        // Speaker, call progress and modulation settings: accepted, nothing to change.
        if (number(body, i, 0) > 9) return result(Result::Error);
        break;
      default:
        return result(Result::Error);
    }
  }
  result(Result::Ok);
}

bool HayesModem::dial(std::string_view dialString, Clock::time_point now) {
  Result refusal = Result::NoAnswer;
  std::unique_ptr<CalledParty> party = dialer_ ? dialer_(dialString, refusal) : nullptr;
  if (!party) {
    result(refusal);
    return false;
  }
  switch (party->state()) {
    case CalledParty::State::Connected:
      party_ = std::move(party);
      connected(now);
      return true;
    case CalledParty::State::Connecting:
      party_ = std::move(party);
      mode_ = Mode::Dialing;
      dialDeadline_ = now + std::chrono::seconds(std::max<int>(1, regs_[7]));
      return true;
    case CalledParty::State::Failed:
      result(party->failure());
      return false;
    case CalledParty::State::HungUp:
      break;
  }
  result(Result::NoCarrier);
  return false;
}

void HayesModem::connected(Clock::time_point now) {
  mode_ = Mode::Online;
  result(Result::Connect);
  lastData_ = now;
  plusCount_ = 0;
  output_ += party_->takeOutput();
}

void HayesModem::dropCall() {
  party_.reset();
  held_.clear();
  escaping_.clear();
  plusCount_ = 0;
}

void HayesModem::servicePartyNow(Clock::time_point now) {
  if (!party_) return;
  const auto state = party_->state();
  switch (mode_) {
    case Mode::Dialing:
      if (state == CalledParty::State::Connected) {
        connected(now);
      } else if (state != CalledParty::State::Connecting) {
        const Result r =
            state == CalledParty::State::Failed ? party_->failure() : Result::NoCarrier;
        dropCall();
        mode_ = Mode::Command;
        result(r);
      }
      return;
    case Mode::Online:
      output_ += party_->takeOutput();
      break;
    case Mode::OnlineCommand:
      held_ += party_->takeOutput();
      break;
    case Mode::Command:
      return;
  }
  if (state != CalledParty::State::Connected) {
    dropCall();
    mode_ = Mode::Command;
    result(Result::NoCarrier);
  }
}

void HayesModem::tick(Clock::time_point now) {
  servicePartyNow(now);
  if (mode_ == Mode::Online && plusCount_ > 0 && guardTime() > guardTime().zero() &&
      now >= lastData_ + guardTime()) {
    if (plusCount_ == 3) {
      escape();
    } else {
      // Too slow for an escape: the characters were data after all.
      plusCount_ = 0;
      if (party_) party_->receive(escaping_);
      escaping_.clear();
      servicePartyNow(now);
    }
  }
  if (mode_ == Mode::Dialing && now >= dialDeadline_) {
    dropCall();
    mode_ = Mode::Command;
    result(Result::NoCarrier);
  }
}

std::optional<HayesModem::Clock::time_point> HayesModem::nextDeadline() const {
  if (mode_ == Mode::Online && plusCount_ > 0 && guardTime() > guardTime().zero()) {
    return lastData_ + guardTime();
  }
  if (mode_ == Mode::Dialing) return dialDeadline_;
  return std::nullopt;
}

void HayesModem::terminalClosed() {
  dropCall();
  mode_ = Mode::Command;
  scan_ = Scan::Idle;
  line_.clear();
  output_.clear();
  lfMayFollow_ = false;
}

}  // namespace qilfen::modem
