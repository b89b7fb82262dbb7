// The ANSI profile's grammar, the parser module's second table: ECMA-48 and the VT500
// state machine as xterm reads it. C0 controls act anywhere but in strings; ESC takes
// intermediates; CSI takes a private marker, ';' and ':' separated parameters and
// intermediates; OSC ends with BEL or ST and comes out as a String event, DCS, SOS, PM and
// APC are swallowed whole. A sequence the grammar cannot read is swallowed to its end,
// never shown. In UTF-8 the code points U+0080..U+009F (bytes C2 80..C2 9F) are C1
// controls; in the double-byte encodings every byte from 0x80 up is text for the decoder.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/EscapeParser.h"

namespace qilfen {

struct AnsiState {
  enum class State : uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    OscString,
    IgnoreString,  // DCS, SOS, PM, APC
    StringEscape,  // ESC inside a string: ST or the start of something else
  };
  static constexpr int kMaxParameters = 32;
  static constexpr int kMaxIntermediates = 2;
  static constexpr std::size_t kMaxString = 4096;
  static constexpr int kMaxValue = 65535;

  State Mode = State::Ground;
  State StringMode = State::OscString;  // the string an ESC inside it interrupted
  bool Utf8 = false;
  bool HeldC2 = false;  // UTF-8: a C2 byte waits to learn whether a C1 control follows
  unsigned char Private = 0;
  int Count = 0;  // parameters begun
  std::array<int, kMaxParameters> Parameters{};
  std::array<uint8_t, kMaxParameters> SubParameter{};
  std::array<char, kMaxIntermediates> Intermediates{};
  int IntermediateCount = 0;
  bool TooManyIntermediates = false;
  std::string StringData;
};

template <class Events>
class AnsiParser : public AnsiState {
 public:
  AnsiParser(Events& events, bool utf8) : m_events(events) {
    Utf8 = utf8;
    StringData.reserve(256);
  }

  void SetUtf8(bool utf8) {
    Utf8 = utf8;
    HeldC2 = false;
  }

  void Feed(unsigned char b) {
    if (HeldC2) {
      HeldC2 = false;
      if (b >= 0x80 && b <= 0x9F) {
        C1(b);
        return;
      }
      HighByte(0xC2);
    }
    if (Utf8 && b == 0xC2) {
      HeldC2 = true;
      return;
    }
    Step(b);
  }

  // Feed on each byte in turn; runs of text come as one Text call and runs of digits in a
  // sequence are taken at once.
  void Feed(const unsigned char* bytes, std::size_t count) {
    const unsigned char* p = bytes;
    const unsigned char* const end = bytes + count;
    while (p < end) {
      if (Mode == State::Ground && !HeldC2 && IsText(*p)) {
        // A consumer that writes text itself takes what it can first.
        if constexpr (requires { m_events.TextRun(p, end); }) {
          p = m_events.TextRun(p, end);
          if (p == end || !IsText(*p)) continue;
        }
        const unsigned char* run = p;
        const bool* const plain = Utf8 ? kPlainText.Utf8.data() : kPlainText.Other.data();
        while (run < end) {
          // A plain byte and a C2 that starts no C1 are two rules.
          // NOLINTNEXTLINE(bugprone-branch-clone)
          if (plain[*run]) {
            ++run;
          } else if (*run == 0xC2 && Utf8 && run + 1 < end && (run[1] < 0x80 || run[1] > 0x9F)) {
            ++run;  // no C1 control: the byte after it is read on its own
          } else {
            break;
          }
        }
        if (run > p) {
          m_events.Text(p, static_cast<int>(run - p));
          p = run;
          continue;
        }
      } else if (Mode == State::Ground && *p == kEsc && !HeldC2 && end - p > 2 && p[1] == '[') {
        const unsigned char* next = WholeCsi(p + 2, end);
        if (next != nullptr) {
          p = next;
          continue;
        }
      } else if (Mode == State::CsiParam && Count > 0 && IsDigit(*p)) {
        int& value = Parameters[Count - 1];
        int v = value < 0 ? 0 : value;
        do {
          v = v * 10 + (*p++ - '0');
          if (v > kMaxValue) v = kMaxValue;
        } while (p < end && IsDigit(*p));
        value = v;
        continue;
      }
      Feed(*p++);
    }
  }

 private:
  static constexpr unsigned char kEsc = 27;

  // Bytes a run of text goes on over without a look: in UTF-8 a C2 may begin a C1 control.
  struct PlainText {
    std::array<bool, 256> Utf8{};
    std::array<bool, 256> Other{};
    constexpr PlainText() {
      for (int b = 0x20; b < 256; ++b) {
        Other[b] = b != 0x7F;
        Utf8[b] = b != 0x7F && b != 0xC2;
      }
    }
  };
  static constexpr PlainText kPlainText{};

  static bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }
  static bool IsText(unsigned char b) { return b >= 0x20 && b != 0x7F; }

  // A plain control sequence (a private marker, parameters, a final byte) that lies whole
  // in the batch, read in one loop; nullptr, with nothing changed, for any other, which the
  // state machine then reads from its ESC.
  const unsigned char* WholeCsi(const unsigned char* q, const unsigned char* end) {
    unsigned char marker = 0;
    if (*q >= 0x3C && *q <= 0x3F) marker = *q++;
    int count = 0;
    int value = -1;
    uint8_t sub = 0;
    bool any = false;
    while (q < end) {
      const unsigned char b = *q;
      if (IsDigit(b)) {
        value = value < 0 ? b - '0' : std::min(value * 10 + (b - '0'), kMaxValue);
        any = true;
      } else if (b == ';' || b == ':') {
        if (count + 1 == kMaxParameters) return nullptr;
        Parameters[count] = value;
        SubParameter[count] = sub;
        ++count;
        sub = b == ':' ? 1 : 0;
        value = -1;
        any = true;
      } else if (b >= 0x40 && b <= 0x7E) {
        if (any) {
          Parameters[count] = value;
          SubParameter[count] = sub;
          ++count;
        }
        Private = marker;
        Count = count;
        IntermediateCount = 0;
        TooManyIntermediates = false;
        DispatchCsi(b);
        return q + 1;
      } else {
        return nullptr;
      }
      ++q;
    }
    return nullptr;
  }

  void Clear() {
    Private = 0;
    Count = 0;
    IntermediateCount = 0;
    TooManyIntermediates = false;
  }

  void Collect(unsigned char b) {
    if (IntermediateCount < kMaxIntermediates) {
      Intermediates[IntermediateCount++] = static_cast<char>(b);
    } else {
      TooManyIntermediates = true;
    }
  }

  // C0 inside ESC and CSI acts at once; CAN and SUB cancel the sequence.
  void ExecuteInSequence(unsigned char b) {
    if (b == 0x18 || b == 0x1A) {
      Mode = State::Ground;
      return;
    }
    m_events.Control(b);
  }

  void Step(unsigned char b) {
    if (b == kEsc) {
      if (Mode == State::OscString || Mode == State::IgnoreString) {
        StringMode = Mode;
        Mode = State::StringEscape;
      } else {
        Mode = State::Escape;
        Clear();
      }
      return;
    }
    switch (Mode) {
      case State::Ground:
        if (IsText(b)) {
          m_events.Text(&b, 1);
        } else {
          m_events.Control(b);
        }
        return;
      case State::Escape:
        InEscape(b);
        return;
      case State::EscapeIntermediate:
        if (b < 0x20) {
          ExecuteInSequence(b);
        } else if (b <= 0x2F) {
          Collect(b);
        } else if (b <= 0x7E) {
          DispatchEscape(b);
        } else if (b >= 0x80) {
          HighByte(b);
        }
        return;
      case State::CsiEntry:
      case State::CsiParam:
      case State::CsiIntermediate:
      case State::CsiIgnore:
        InCsi(b);
        return;
      case State::OscString:
        InOsc(b);
        return;
      case State::IgnoreString:
        if (b == 0x18 || b == 0x1A) Mode = State::Ground;
        return;
      case State::StringEscape:
        InStringEscape(b);
        return;
    }
  }

  // A byte from 0x80 up that is no C1 control.
  void HighByte(unsigned char b) {
    switch (Mode) {
      case State::Ground:
        m_events.Text(&b, 1);
        return;
      case State::OscString:
        InOsc(b);
        return;
      case State::StringEscape:
        InStringEscape(b);
        return;
      default:
        return;  // swallowed inside a sequence
    }
  }

  // C1 as ESC and the byte 0x40 below it; inside a string, ST ends it.
  void C1(unsigned char b) {
    if (Mode == State::OscString || Mode == State::IgnoreString) {
      StringMode = Mode;
      Mode = State::StringEscape;
    } else {
      Mode = State::Escape;
      Clear();
    }
    Step(static_cast<unsigned char>(b - 0x40));
  }

  void InEscape(unsigned char b) {
    if (b < 0x20) {
      ExecuteInSequence(b);
    } else if (b <= 0x2F) {
      Collect(b);
      Mode = State::EscapeIntermediate;
    } else if (b == '[') {
      Mode = State::CsiEntry;
    } else if (b == ']') {
      Mode = State::OscString;
      StringData.clear();
    } else if (b == 'P' || b == 'X' || b == '^' || b == '_') {
      Mode = State::IgnoreString;
    } else if (b <= 0x7E) {
      DispatchEscape(b);
    } else if (b >= 0x80) {
      HighByte(b);
    }
  }

  void DispatchEscape(unsigned char b) {
    Mode = State::Ground;
    if (TooManyIntermediates) return;
    SequenceEvent sequence;
    sequence.Final = b;
    sequence.Intermediates = std::string_view(Intermediates.data(), IntermediateCount);
    m_events.Sequence(sequence);
  }

  void InCsi(unsigned char b) {
    if (b < 0x20) {
      ExecuteInSequence(b);
      return;
    }
    if (b >= 0x7F) return;  // DEL and bytes from 0x80 up are ignored in a sequence
    if (Mode == State::CsiIgnore) {
      if (b >= 0x40) Mode = State::Ground;
      return;
    }
    if (b >= 0x40) {
      DispatchCsi(b);
      return;
    }
    if (b <= 0x2F) {
      Collect(b);
      Mode = State::CsiIntermediate;
      return;
    }
    // 0x30-0x3F: parameters and private markers, never after an intermediate.
    if (Mode == State::CsiIntermediate) {
      Mode = State::CsiIgnore;
      return;
    }
    if (b >= 0x3C) {
      if (Mode == State::CsiEntry) {
        Private = b;
        Mode = State::CsiParam;
      } else {
        Mode = State::CsiIgnore;
      }
      return;
    }
    if (Mode == State::CsiEntry) {
      Mode = State::CsiParam;
    }
    if (Count == 0) Begin(false);
    if (IsDigit(b)) {
      int& value = Parameters[Count - 1];
      value = value < 0 ? b - '0' : std::min(value * 10 + (b - '0'), kMaxValue);
    } else if (b == ';' || b == ':') {
      if (Count == kMaxParameters) {
        Mode = State::CsiIgnore;
        return;
      }
      Begin(b == ':');
    }
  }

  void Begin(bool sub) {
    Parameters[Count] = -1;
    SubParameter[Count] = sub ? 1 : 0;
    ++Count;
  }

  void DispatchCsi(unsigned char b) {
    Mode = State::Ground;
    if (TooManyIntermediates) return;
    const auto count = static_cast<std::size_t>(Count);
    SequenceEvent sequence;
    sequence.Final = b;
    sequence.Introducer = '[';
    sequence.Private = Private;
    sequence.Intermediates = std::string_view(Intermediates.data(), IntermediateCount);
    sequence.Parameters = std::span<const int>(Parameters.data(), count);
    sequence.SubParameter = std::span<const uint8_t>(SubParameter.data(), count);
    m_events.Sequence(sequence);
  }

  void InOsc(unsigned char b) {
    if (b == 0x07) {
      Mode = State::Ground;
      m_events.String(']', StringData);
      return;
    }
    if (b == 0x18 || b == 0x1A) {
      Mode = State::Ground;
      return;
    }
    if (b < 0x20) return;
    if (StringData.size() < kMaxString) StringData.push_back(static_cast<char>(b));
  }

  void InStringEscape(unsigned char b) {
    if (b == '\\') {
      Mode = State::Ground;
      if (StringMode == State::OscString) m_events.String(']', StringData);
      return;
    }
    // ESC and anything else: the string is abandoned and ESC begins anew.
    Mode = State::Escape;
    Clear();
    Step(b);
  }

  Events& m_events;
};

}  // namespace qilfen
