// The escape parser: received bytes in, parser-level events out (a run of text, a control
// byte, a sequence with its final byte and parameters), to any consumer of ParserEvents:
// the escape interpreter applies them to the screen buffer, the text log cuts lines from
// them. A grammar is one state machine, an enum class of its states with one function per
// state; ClassicParser is this terminal's own. Another grammar (ECMA-48 with intermediates
// and string sequences, AnsiParser.h) emits the same events. A grammar is
// a template on its consumer's type: a consumer that is a final ParserEvents gets its calls
// made directly, as in a hand-written loop.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qilfen {

constexpr int16_t NoParam = -99;  // NOLINT(readability-identifier-naming): the state's own name

// The value of a sequence's digits as a parameter: 1 when empty, at most 32767.
int16_t ParamValue(std::string_view digits);

// A sequence as a consumer sees it, valid during the call. Classic keeps two numbers: the
// one stored by the last ';' (NoParam without one) and the one collected after it, whose
// digits are converted only by the commands that read it (1 when none was given).
struct SequenceEvent {
  unsigned char Final = 0;
  int16_t Stored = NoParam;
  std::string_view Digits;
  int16_t Last() const { return ParamValue(Digits); }

  // The ANSI grammar's (Classic leaves them empty): 0 for ESC Final, '[' for a control
  // sequence; its private marker ('?', '>', '=', '<' or 0), intermediates (0x20-0x2F) and
  // parameters (-1 where omitted), SubParameter[i] set where parameter i followed a ':'.
  unsigned char Introducer = 0;
  unsigned char Private = 0;
  std::string_view Intermediates;
  std::span<const int> Parameters;
  std::span<const uint8_t> SubParameter;
};

class ParserEvents {
 public:
  virtual ~ParserEvents() = default;
  // A run of printable bytes (32 to 126, 128 to 255), count >= 1.
  virtual void Text(const unsigned char* bytes, int count) = 0;
  // Any other byte (0 to 31, 127) that is not part of a sequence.
  virtual void Control(unsigned char c) = 0;
  virtual void Sequence(const SequenceEvent& sequence) = 0;
  // A string sequence that ended with ST or BEL (the ANSI grammar's OSC): its introducer
  // (']') and its data, cut at a bound.
  virtual void String(unsigned char /*introducer*/, std::string_view /*data*/) {}
};

// Classic's grammar, which is not ECMA-48's: ESC [ opens a sequence that only a 7-bit
// letter ends; digits collect, ';' stores the number before it (a later one replaces it),
// any other byte is swallowed and discards what was collected. ESC M is a carriage return
// (a control 13), ESC followed by any other byte is that byte, and a run of ESC counts as
// one. No time-out: a sequence stays open across any number of feeds.
struct ClassicState {
  // Escape: the previous byte was ESC outside a sequence; Sequence: ESC [ is being collected.
  enum class State : uint8_t { Ground, Escape, Sequence };
  static constexpr std::size_t kMaxDigits = 255;

  State Mode = State::Ground;
  std::string CsiDigits;  // at most kMaxDigits digits
  int16_t CsiParam1 = NoParam;
};

template <class Events>
class ClassicParser : public ClassicState {
 public:
  explicit ClassicParser(Events& events) : m_events(events) { CsiDigits.reserve(kMaxDigits); }

  void Feed(unsigned char b) {
    switch (Mode) {
      case State::Ground:
        InGround(b);
        return;
      case State::Escape:
        InEscape(b);
        return;
      case State::Sequence:
        InSequence(b);
        return;
    }
  }

  // Feed on each byte in turn, with the same events but for runs of text, which come as
  // fewer, longer Text calls; runs of digits in a sequence are taken at once.
  void Feed(const unsigned char* bytes, std::size_t count) {
    const unsigned char* p = bytes;
    const unsigned char* const end = bytes + count;
    while (p < end) {
      if (Mode == State::Ground && IsPrintable(*p)) {
        const unsigned char* run = p + 1;
        while (run < end && IsPrintable(*run) && run - p < kMaxRun) ++run;
        m_events.Text(p, static_cast<int>(run - p));
        p = run;
      } else if (Mode == State::Sequence && IsDigit(*p)) {
        const unsigned char* run = p + 1;
        while (run < end && IsDigit(*run)) ++run;
        const std::size_t room = kMaxDigits - CsiDigits.size();
        CsiDigits.append(reinterpret_cast<const char*>(p),
                         std::min<std::size_t>(room, static_cast<std::size_t>(run - p)));
        p = run;
      } else {
        Feed(*p++);
      }
    }
  }

 private:
  static constexpr unsigned char kEsc = 27;
  static constexpr int kMaxRun = 1 << 16;

  static bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }
  static bool IsLetter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
  static bool IsPrintable(unsigned char b) { return b >= 32 && b != 127; }

  void Emit(unsigned char b) {
    if (IsPrintable(b)) {
      m_events.Text(&b, 1);
    } else {
      m_events.Control(b);
    }
  }

  void InGround(unsigned char b) {
    if (b == kEsc) {
      Mode = State::Escape;
    } else {
      Emit(b);  // '[' and 'M' are characters here
    }
  }

  void InEscape(unsigned char b) {
    if (b == kEsc) return;  // a run of ESC counts as one
    Mode = State::Ground;
    if (b == '[') {
      Mode = State::Sequence;
    } else {
      Emit(b == 'M' ? 13 : b);  // ESC M returns the carriage
    }
  }

  void InSequence(unsigned char b) {
    if (IsDigit(b)) {
      if (CsiDigits.size() < kMaxDigits) CsiDigits.push_back(static_cast<char>(b));
      return;
    }
    if (b == ';') {
      CsiParam1 = ParamValue(CsiDigits);
      CsiDigits.clear();
      return;
    }
    if (IsLetter(b)) {
      Mode = State::Ground;
      // Letters that are no command only end the sequence.
      SequenceEvent sequence;
      sequence.Final = b;
      sequence.Stored = CsiParam1;
      sequence.Digits = CsiDigits;
      m_events.Sequence(sequence);
      CsiDigits.clear();
      CsiParam1 = NoParam;
      return;
    }
    // Any other byte is swallowed and discards what was collected, as the letter does.
    CsiDigits.clear();
    CsiParam1 = NoParam;
  }

  Events& m_events;
};

}  // namespace qilfen
