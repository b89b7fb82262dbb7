/*
 * Sorts terminal bytes into commands and call data, and merges the modem's replies with the
 * party's data in m_output. FromTerminal first lets Tick settle what is due, then picks a handler
 * by m_mode, looking again after each step because a byte can dial, hang up or escape.
 * ServicePartyNow collects party output and notices when a call connects or ends. DropCall clears
 * the state of the call but not the mode, so its callers set m_mode themselves.
 */
#include "tools/modem/HayesModem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace qilfen::modem {

namespace {

// Characters beyond this are dropped, and the whole line is answered with ERROR instead of being
// run cut short.
constexpr size_t kMaxLine = 255;
// A LF this long after the CR of a command still counts as that command's line end.
constexpr auto kLineFeedWindow = std::chrono::seconds(1);

char Upper(char ch) { return static_cast<char>(std::toupper(static_cast<unsigned char>(ch))); }

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Reads the decimal number at body[i] (advancing i), or gives dflt when there is none.
// Long numbers saturate at 1000, which no command accepts.
int Number(const std::string& body, size_t& i, int dflt) {
  if (i >= body.size() || !IsDigit(body[i])) return dflt;
  int v = 0;
  while (i < body.size() && IsDigit(body[i])) {
    // Clamping at each digit keeps the product from overflowing: 12345 goes 1, 12, 123, 1000,
    // 1000.
    v = std::min(1000, v * 10 + (body[i] - '0'));
    ++i;
  }
  return v;
}

}  // namespace

const char* ResultText(Result r) {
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
    : m_dialer(std::move(dialer)),
      m_lineRate(std::move(lineRate)),
      m_identity(std::move(identity)),
      m_infoLines(std::move(infoLines)) {
  Reset();
}

HayesModem::~HayesModem() = default;

// Touches settings only. The call, the mode and the line kept for A/ stay, so &F can run during a
// held call, while Z drops the call itself first.
void HayesModem::Reset() {
  m_echo = true;
  m_verbose = true;
  m_quiet = false;
  m_regs.fill(0);
  // S2 to S5 are the escape, line end, line feed and erase characters. The scanners compare
  // against the registers, so an S command changes them from the next byte on.
  m_regs[2] = '+';
  m_regs[3] = '\r';
  m_regs[4] = '\n';
  m_regs[5] = '\b';
  m_regs[6] = 2;
  m_regs[7] = 50;
  m_regs[8] = 2;
  m_regs[9] = 6;
  m_regs[10] = 14;
  m_regs[11] = 95;
  m_regs[12] = 50;
  m_currentReg = 0;
}

HayesModem::Clock::duration HayesModem::GuardTime() const {
  // S12 counts fiftieths of a second: 50 gives 1000 ms. Zero switches the timing off, and three
  // escape characters in a row then act at once.
  return std::chrono::milliseconds(20 * m_regs[12]);
}

std::string HayesModem::LineEnd() const {
  return std::string{static_cast<char>(m_regs[3]), static_cast<char>(m_regs[4])};
}

void HayesModem::Report(Result r) {
  // Quiet mode silences result codes only; text from Info still goes out.
  if (m_quiet) return;
  if (!m_verbose) {
    // The enum's numeric values are what the terminal receives here, so renumbering Result changes
    // the protocol. This form carries no line rate.
    m_output += std::to_string(static_cast<int>(r));
    m_output.push_back(static_cast<char>(m_regs[3]));
    return;
  }
  std::string text = ResultText(r);
  if (r == Result::Connect) {
    const long rate = m_lineRate ? m_lineRate() : 0;
    // A rate of 9600 gives "CONNECT 9600"; an unknown rate leaves the bare word.
    if (rate > 0) {
      text += ' ';
      text += std::to_string(rate);
    }
  }
  m_output += LineEnd() + text + LineEnd();
}

void HayesModem::Info(std::string_view text) {
  if (m_verbose) m_output += LineEnd();
  m_output += text;
  m_output += LineEnd();
}

std::string HayesModem::TakeOutput() {
  std::string out;
  out.swap(m_output);
  return out;
}

// Good for one byte: the first byte after a command's line end clears the flag whether it matches
// or not, so a later LF counts as input.
bool HayesModem::SwallowLineFeed(char ch, Clock::time_point now) {
  if (!m_lfMayFollow) return false;
  m_lfMayFollow = false;
  return static_cast<uint8_t>(ch) == m_regs[4] && now - m_crTime < kLineFeedWindow;
}

void HayesModem::FromTerminal(std::string_view bytes, Clock::time_point now) {
  // Must run before the new bytes are read. If "+++" was followed by enough silence, the escape
  // happens here and an "AT" arriving now is a command, not call data.
  Tick(now);
  size_t i = 0;
  while (i < bytes.size()) {
    switch (m_mode) {
      case Mode::Command:
      case Mode::OnlineCommand:
        CommandByte(bytes[i++], now);
        break;
      case Mode::Dialing:
        if (!SwallowLineFeed(bytes[i++], now)) {
          // A key pressed while the call is being set up abandons it.
          DropCall();
          m_mode = Mode::Command;
          Report(Result::NoCarrier);
        }
        break;
      case Mode::Online:
        // May consume only part of the input: after an immediate escape the rest goes through the
        // loop again as command bytes.
        i += OnlineBytes(bytes.substr(i), now);
        break;
    }
    // Runs after each step so that a connection or hang-up changes m_mode before the next byte is
    // interpreted.
    ServicePartyNow(now);
  }
}

// Gathers data in forward, to pass it on in one Receive, and holds possible escape characters in
// m_escaping. That state outlives the call because the three may arrive separately. Returns how
// many bytes were used.
size_t HayesModem::OnlineBytes(std::string_view bytes, Clock::time_point now) {
  const auto guard = GuardTime();
  std::string forward;
  size_t i = 0;
  bool escaped = false;
  while (i < bytes.size() && !escaped) {
    const char ch = bytes[i++];
    if (SwallowLineFeed(ch, now)) continue;
    // Bytes of one batch share the same time, so their gap is zero. For "+++" in one batch after a
    // silence, the first passes the guard test, the other two count up to 3, and Tick escapes
    // after the silence that follows.
    const auto gap = now - m_lastData;
    m_lastData = now;
    // An S2 value of 128 or more matches nothing, which turns the escape off.
    if (m_regs[2] < 128 && static_cast<uint8_t>(ch) == m_regs[2]) {
      if (m_plusCount > 0 && m_plusCount < 3 && (guard == guard.zero() || gap < guard)) {
        ++m_plusCount;
        m_escaping.push_back(ch);
        escaped = m_plusCount == 3 && guard == guard.zero();
        continue;
      }
      if (gap >= guard) {
        // Silence before it: a sequence may start here. What was held goes first.
        forward += m_escaping;
        m_escaping.assign(1, ch);
        m_plusCount = 1;
        continue;
      }
    }
    // Any other byte breaks the sequence, so the held characters go ahead of it to keep the order:
    // "++x" is forwarded whole. With a guard time set, a fourth '+' likewise releases all four.
    forward += m_escaping;
    m_escaping.clear();
    m_plusCount = 0;
    forward.push_back(ch);
  }
  if (!forward.empty() && m_party) m_party->Receive(forward);
  if (escaped) Escape();
  return i;
}

void HayesModem::Escape() {
  // The escape characters never reach the party.
  m_escaping.clear();
  m_plusCount = 0;
  // The party stays connected; its output now collects in m_held instead of reaching the terminal.
  m_mode = Mode::OnlineCommand;
  Report(Result::Ok);
}

void HayesModem::CommandByte(char ch, Clock::time_point now) {
  if (SwallowLineFeed(ch, now)) return;
  // Echoed before it is interpreted, so the line end of ATE0 is still echoed.
  if (m_echo) m_output.push_back(ch);
  const auto b = static_cast<uint8_t>(ch);
  switch (m_scan) {
    case Scan::Idle:
      if (Upper(ch) == 'A') m_scan = Scan::GotA;
      break;
    case Scan::GotA:
      if (Upper(ch) == 'T') {
        m_scan = Scan::InLine;
        m_line.clear();
        m_overflow = false;
      } else if (ch == '/') {
        m_scan = Scan::Idle;
        Execute(m_last, now);
      } else if (Upper(ch) != 'A') {
        // A repeated A keeps the state, so "AAT" still opens a command line.
        m_scan = Scan::Idle;
      }
      break;
    case Scan::InLine:
      if (b == m_regs[3]) {
        m_scan = Scan::Idle;
        // Set before the command runs: a dial or ATO changes the mode, and there a stray LF would
        // abandon the call or reach the party.
        m_lfMayFollow = true;
        m_crTime = now;
        if (m_overflow) {
          Report(Result::Error);
        } else {
          // Lines that were too long are not kept, so A/ repeats the last one that fitted.
          m_last = m_line;
          Execute(m_line, now);
        }
      } else if (b == m_regs[5] || b == 0x7F) {
        // Off HZ sends Backspace as DEL, so both edit the line.
        if (m_line.empty()) {
          // Erasing past the start of the body takes away the T; typing it again reopens the line.
          m_scan = Scan::GotA;
        } else {
          m_line.pop_back();
        }
      } else if (b >= 0x20) {
        if (m_line.size() < kMaxLine) {
          m_line.push_back(ch);
        } else {
          // Stays set until the next AT, because erasing cannot bring back the characters that
          // were dropped.
          m_overflow = true;
        }
      }
      break;
  }
}

// Runs commands left to right and stops at the first error, so "E0Q5" turns echo off and then
// reports ERROR. A line gives one result code: the final OK or that of the command that returned
// early. An empty body gives OK. The body refers to m_line or m_last, so nothing called here may
// change those.
void HayesModem::Execute(const std::string& body, Clock::time_point now) {
  size_t i = 0;
  while (i < body.size()) {
    const char c = Upper(body[i++]);
    int v = 0;
    switch (c) {
      case ' ':
        continue;
      case 'E':
      case 'V':
      case 'Q':
        v = Number(body, i, 0);
        if (v > 1) return Report(Result::Error);
        (c == 'E' ? m_echo : c == 'V' ? m_verbose : m_quiet) = v == 1;
        break;
      case 'H':
        v = Number(body, i, 0);
        if (v > 1) return Report(Result::Error);
        if (v == 0 && m_party) {
          // With the party gone, ServicePartyNow has nothing to report, so ATH answers OK without
          // NO CARRIER.
          DropCall();
          m_mode = Mode::Command;
        }
        break;
      case 'Z':
        // Z ends the line: what follows it is not looked at.
        if (Number(body, i, 0) > 1) return Report(Result::Error);
        DropCall();
        m_mode = Mode::Command;
        // Done before the report, so the OK is sent with the default settings even after Q1 or V0.
        Reset();
        return Report(Result::Ok);
      case 'I':
        v = Number(body, i, 0);
        if (v == 0) {
          Info(m_identity);
        } else if (v == 1) {
          for (const auto& line : m_infoLines) Info(line);
        } else {
          return Report(Result::Error);
        }
        break;
      case 'O':
        if (Number(body, i, 0) > 1) return Report(Result::Error);
        if (!m_party || m_mode != Mode::OnlineCommand) return Report(Result::NoCarrier);
        m_mode = Mode::Online;
        Report(Result::Connect);
        // Follows CONNECT so that the terminal sees the call resumed before the data that waited.
        m_output += m_held;
        m_held.clear();
        // Silence is counted from the moment of resuming, so an escape needs a full guard time
        // after ATO.
        m_lastData = now;
        m_plusCount = 0;
        m_escaping.clear();
        return;
      case 'D':
        if (m_party) return Report(Result::Error);
        // The rest of the line is the dial string, so no command can follow D. Dial reports its
        // own outcome.
        Dial(std::string_view(body).substr(i), now);
        return;
      case 'A':
        return Report(Result::NoCarrier);  // nothing is ringing
      case 'S':
        // The default of -1 tells a bare S, which is an error, from S0. The register stays
        // selected for later commands: "S7=30" sets it, and "S2?" prints 043 for '+'.
        v = Number(body, i, -1);
        if (v < 0 || v > 255) return Report(Result::Error);
        m_currentReg = v;
        break;
      case '=':
        v = Number(body, i, 0);
        if (v > 255) return Report(Result::Error);
        // The check under S keeps m_currentReg within 0 to 255, the bounds of the array.
        m_regs[m_currentReg] = static_cast<uint8_t>(v);
        break;
      case '?': {
        char text[8];
        std::snprintf(text, sizeof text, "%03d", m_regs[m_currentReg]);
        Info(text);
        break;
      }
      case '&':
        if (i >= body.size()) return Report(Result::Error);
        switch (Upper(body[i++])) {
          case 'F':
            Reset();
            break;
          case 'C':
          case 'D':
          case 'K':
          case 'W':
            if (Number(body, i, 0) > 9) return Report(Result::Error);
            break;  // accepted; a pty has no such lines or stored profiles
          default:
            return Report(Result::Error);
        }
        break;
      case 'L':
      case 'M':
      case 'X':
      case 'B':
        // Speaker, call progress and modulation settings: accepted, nothing to change.
        if (Number(body, i, 0) > 9) return Report(Result::Error);
        break;
      default:
        return Report(Result::Error);
    }
  }
  Report(Result::Ok);
}

bool HayesModem::Dial(std::string_view dialString, Clock::time_point now) {
  // Used when there is no dialer, or when it returns null without setting a reason.
  Result refusal = Result::NoAnswer;
  std::unique_ptr<CalledParty> party = m_dialer ? m_dialer(dialString, refusal) : nullptr;
  if (!party) {
    Report(refusal);
    return false;
  }
  // Only a connected or connecting party is kept; in the other states it is destroyed on return,
  // and the mode is unchanged.
  switch (party->CurrentState()) {
    case CalledParty::State::Connected:
      m_party = std::move(party);
      Connected(now);
      return true;
    case CalledParty::State::Connecting:
      m_party = std::move(party);
      m_mode = Mode::Dialing;
      // S7 set to 0 still allows one second, or the next Tick would end the call at once.
      m_dialDeadline = now + std::chrono::seconds(std::max<int>(1, m_regs[7]));
      return true;
    case CalledParty::State::Failed:
      Report(party->Failure());
      return false;
    case CalledParty::State::HungUp:
      break;
  }
  Report(Result::NoCarrier);
  return false;
}

// Needs m_party to be set. CONNECT is queued before the party's first output, so a greeting cannot
// overtake it.
void HayesModem::Connected(Clock::time_point now) {
  m_mode = Mode::Online;
  Report(Result::Connect);
  m_lastData = now;
  m_plusCount = 0;
  m_output += m_party->TakeOutput();
}

// Leaves m_output alone, so data already received still reaches the terminal.
void HayesModem::DropCall() {
  m_party.reset();
  m_held.clear();
  m_escaping.clear();
  m_plusCount = 0;
}

void HayesModem::ServicePartyNow(Clock::time_point now) {
  if (!m_party) return;
  const auto state = m_party->CurrentState();
  switch (m_mode) {
    case Mode::Dialing:
      if (state == CalledParty::State::Connected) {
        Connected(now);
      } else if (state != CalledParty::State::Connecting) {
        // The reason is read before DropCall destroys the party that holds it.
        const Result r =
            state == CalledParty::State::Failed ? m_party->Failure() : Result::NoCarrier;
        DropCall();
        m_mode = Mode::Command;
        Report(r);
      }
      return;
    case Mode::Online:
      m_output += m_party->TakeOutput();
      break;
    case Mode::OnlineCommand:
      m_held += m_party->TakeOutput();
      break;
    case Mode::Command:
      return;
  }
  // For an online call the last output was taken just above, so a goodbye text appears before NO
  // CARRIER.
  if (state != CalledParty::State::Connected) {
    DropCall();
    m_mode = Mode::Command;
    Report(Result::NoCarrier);
  }
}

void HayesModem::Tick(Clock::time_point now) {
  ServicePartyNow(now);
  // With a zero guard time there is no timeout; held characters wait for the next byte to decide.
  if (m_mode == Mode::Online && m_plusCount > 0 && GuardTime() > GuardTime().zero() &&
      now >= m_lastData + GuardTime()) {
    if (m_plusCount == 3) {
      Escape();
    } else {
      // Too slow for an escape: the characters were data after all.
      m_plusCount = 0;
      if (m_party) m_party->Receive(m_escaping);
      m_escaping.clear();
      // The party may have answered or hung up on the bytes just given to it.
      ServicePartyNow(now);
    }
  }
  // Checked after the party was serviced, so a call that has connected by now is not cut off.
  if (m_mode == Mode::Dialing && now >= m_dialDeadline) {
    DropCall();
    m_mode = Mode::Command;
    Report(Result::NoCarrier);
  }
}

// Repeats the conditions under which Tick acts on time. Keep the two in step, or the caller wakes
// too late or for nothing.
std::optional<HayesModem::Clock::time_point> HayesModem::NextDeadline() const {
  if (m_mode == Mode::Online && m_plusCount > 0 && GuardTime() > GuardTime().zero()) {
    return m_lastData + GuardTime();
  }
  if (m_mode == Mode::Dialing) return m_dialDeadline;
  return std::nullopt;
}

// Pending output is discarded along with the call, since no one is left to read it. Settings,
// registers and the line for A/ survive for the next terminal.
void HayesModem::TerminalClosed() {
  DropCall();
  m_mode = Mode::Command;
  m_scan = Scan::Idle;
  m_line.clear();
  m_output.clear();
  m_lfMayFollow = false;
}

}  // namespace qilfen::modem
