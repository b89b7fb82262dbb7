// The escape interpreter and screen buffer, fed the input one byte at a time. After every
// byte the cheap invariants must hold: 60 lines, the cursor on the screen (row 1..60,
// column 0..81: ESC [ C stops at 80 and a character written there leaves the cursor at 81),
// the cursor line's kept length equal to its text's, and a shadow of the sequence rules
// that runs beside the interpreter must agree with its state. At a sampled subset of the
// bytes (and at the last) the whole buffer must hold: each text terminated within its 82
// bytes with zeros behind the terminator, span lists with strictly increasing starts and
// columns inside the line; and a character outside a sequence must have exactly its
// effect on the cursor's line, a final letter its command's effect on the cursor, the
// text and the spans. At the end the cursor's line and a sample of the others are decoded
// as the view would, with several delimiter sets, inside a block of exactly its size, and
// with the default set compared with the reference decoder; and (for half of the inputs)
// the same input given to InterpretBytes in pieces must leave the same buffer, state and
// display calls.
#include <algorithm>
#include <string>

#include "core/EscapeInterpreter.h"
#include "core/HzDecoder.h"
#include "core/ScreenBuffer.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/HzReference.h"

using namespace qilfen;
using namespace qilfen::fuzz;

namespace {

constexpr int kMaxCursorColumn = kLineCapacity;  // 81

// Keeps a digest of the calls in order (each with the cursor row at the time).
class CheckingDisplay : public TerminalDisplay {
 public:
  explicit CheckingDisplay(const ScreenBuffer& buffer) : m_buffer(buffer) {}
  void ScrollCursorIntoView() override { Record(1); }
  // Only a line feed or wrap on the last row drops the top line.
  void ScrollUpOneLine() override {
    FUZZ_CHECK(m_buffer.CursorRow == kScreenRows, "top line dropped with the cursor on row %d",
               m_buffer.CursorRow);
    Record(2);
  }
  void RepaintErased() override { Record(3); }
  void Beep() override { Record(4); }

  uint64_t Digest = 0;
  long Calls = 0;

 private:
  void Record(int kind) {
    Digest = Digest * 1000003 + static_cast<uint64_t>(kind * 64 + m_buffer.CursorRow);
    ++Calls;
  }

  const ScreenBuffer& m_buffer;
};

std::string TextOf(const ScreenLine& line) {
  return std::string(reinterpret_cast<const char*>(line.Text), line.Length());
}

int CountedLength(const ScreenLine& line, int index) {
  const void* nul = std::memchr(line.Text, 0, sizeof line.Text);
  FUZZ_CHECK(nul != nullptr, "line %d has no terminator", index);
  const int length = static_cast<int>(static_cast<const unsigned char*>(nul) - line.Text);
  FUZZ_CHECK(line.Length() == length, "line %d: kept length %d, text of %d", index, line.Length(),
             length);
  return length;
}

void CheckLine(const ScreenLine& line, int index) {
  const int length = CountedLength(line, index);
  FUZZ_CHECK(length <= kLineCapacity, "line %d holds %d characters", index, length);
  static const unsigned char kZeros[sizeof line.Text] = {};
  FUZZ_CHECK(std::memcmp(line.Text + length, kZeros, sizeof line.Text - length) == 0,
             "line %d: bytes behind the terminator are not zero: %s", index,
             Hex(std::string(reinterpret_cast<const char*>(line.Text), sizeof line.Text)).c_str());
  int previous = -1;
  int count = 0;
  for (const InverseSpan* span = line.Spans.get(); span; span = span->Next.get()) {
    FUZZ_CHECK(span->StartColumn > previous, "line %d: span start %d after %d", index,
               span->StartColumn, previous);
    FUZZ_CHECK(span->StartColumn >= 0 && span->StartColumn <= kMaxCursorColumn,
               "line %d: span start %d", index, span->StartColumn);
    FUZZ_CHECK(
        span->EndColumn == -1 || (span->EndColumn >= 0 && span->EndColumn <= kMaxCursorColumn),
        "line %d: span end %d", index, span->EndColumn);
    previous = span->StartColumn;
    FUZZ_CHECK(++count <= kMaxCursorColumn + 1, "line %d: %d spans", index, count);
  }
}

void CheckCursor(const ScreenBuffer& buffer) {
  FUZZ_CHECK(buffer.Count() == kScreenRows, "%d lines", buffer.Count());
  FUZZ_CHECK(buffer.CursorRow >= 1 && buffer.CursorRow <= kScreenRows, "cursor row %d",
             buffer.CursorRow);
  FUZZ_CHECK(buffer.CursorColumn >= 0 && buffer.CursorColumn <= kMaxCursorColumn,
             "cursor column %d", buffer.CursorColumn);
}

// The whole buffer and the interpreter's own invariants.
void CheckState(const ScreenBuffer& buffer, const EscapeInterpreter& interp) {
  CheckCursor(buffer);
  for (int i = 0; i < buffer.Count(); ++i) CheckLine(buffer.At(i), i);
  FUZZ_CHECK(interp.CsiDigits.size() <= 255, "%zu digits", interp.CsiDigits.size());
  for (char d : interp.CsiDigits) FUZZ_CHECK(d >= '0' && d <= '9', "digit %02x", d);
  if (!interp.InCsi()) {
    FUZZ_CHECK(interp.CsiDigits.empty(), "digits left outside a sequence");
    FUZZ_CHECK(interp.CsiParam1 == NoParam, "CsiParam1 %d outside a sequence", interp.CsiParam1);
  }
}

// What the cursor's line and the cursor looked like before a byte.
struct Before {
  std::string Text;
  int Row, Column;
  bool AutoWrap;
};

// A second reading of the sequence rules, kept beside the interpreter and compared with it
// after every byte: state, digits and first parameter, and for a final letter the
// command's effect.
struct Shadow {
  bool Escape = false;
  bool Sequence = false;
  std::string Digits;
  int Param1 = NoParam;
  bool AutoWrap = false;

  // A missing number counts as 1; one beyond 16 bits as 32767.
  int Value() const {
    if (Digits.empty()) return 1;
    int v = 0;
    for (char d : Digits) v = std::min(v * 10 + (d - '0'), 32767);
    return v;
  }
};

bool IsLetter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
int Clamp(int v, int low, int high) { return std::max(std::min(v, high), low); }

// What a final letter does, worked out before the interpreter sees it.
struct Command {
  unsigned char Letter = 0;
  int N = 1;
  int Row = 0, Column = 0;  // where the cursor must end
  std::string TargetText;   // the text of the line the cursor ends on, before
  bool LastSpan = false;    // the cursor line had spans; the last one's columns
  int LastStart = 0, LastEnd = 0;
};

// Advances the shadow over b; the character it hands to the buffer (-1: none), and in
// command the final letter's expectations.
int StepShadow(Shadow& sh, unsigned char b, const ScreenBuffer& buffer, Command& command) {
  int fed = -1;
  if (sh.Sequence) {
    const bool digit = b >= '0' && b <= '9';
    if (digit) {
      if (sh.Digits.size() < 255) sh.Digits += static_cast<char>(b);
    } else if (b == ';') {
      sh.Param1 = sh.Value();
    } else if (IsLetter(b)) {
      command.Letter = b;
      command.N = sh.Value();
      command.Row = buffer.CursorRow;
      command.Column = buffer.CursorColumn;
      switch (b) {
        case 'A':
          command.Row = Clamp(buffer.CursorRow - command.N, 1, kScreenRows);
          break;
        case 'B':
          command.Row = Clamp(buffer.CursorRow + command.N, 1, kScreenRows);
          break;
        case 'C':
          command.Column = Clamp(buffer.CursorColumn + command.N, 0, kScreenColumns);
          break;
        case 'D':
          command.Column = Clamp(buffer.CursorColumn - command.N, 0, kScreenColumns);
          break;
        case 'H':
        case 'f':
          command.Row = sh.Param1 == NoParam ? 1 : Clamp(sh.Param1, 1, kScreenRows);
          command.Column = sh.Param1 == NoParam ? 0 : Clamp(command.N - 1, 0, kScreenColumns);
          break;
        case 'h':
        case 'l':
          if (command.N == 7) sh.AutoWrap = b == 'h';
          break;
        default:
          break;
      }
      command.TargetText = TextOf(buffer.At(command.Row - 1));
      const InverseSpan* span = buffer.At(buffer.CursorRow - 1).Spans.get();
      for (; span; span = span->Next.get()) {
        command.LastSpan = true;
        command.LastStart = span->StartColumn;
        command.LastEnd = span->EndColumn;
      }
      sh.Sequence = false;
    }
    if (!digit) {
      sh.Digits.clear();
      if (b != ';') sh.Param1 = NoParam;
    }
  } else if (b == 27) {
    sh.Escape = true;
  } else if (b == '[' && sh.Escape) {
    sh.Sequence = true;
  } else {
    fed = sh.Escape && b == 'M' ? 13 : b;
  }
  if (sh.Escape && b != 27) sh.Escape = false;
  return fed;
}

void CompareShadow(const Shadow& sh, const EscapeInterpreter& interp, const ScreenBuffer& buffer,
                   unsigned char b) {
  FUZZ_CHECK(interp.EscapeSeen() == sh.Escape && interp.InCsi() == sh.Sequence,
             "after %02x: escape %d sequence %d, want %d %d", b, interp.EscapeSeen(),
             interp.InCsi(), sh.Escape, sh.Sequence);
  FUZZ_CHECK(interp.CsiDigits == sh.Digits && interp.CsiParam1 == sh.Param1,
             "after %02x: digits \"%s\" param %d, want \"%s\" %d", b, interp.CsiDigits.c_str(),
             interp.CsiParam1, sh.Digits.c_str(), sh.Param1);
  FUZZ_CHECK(buffer.AutoWrap == sh.AutoWrap, "after %02x: auto-wrap %d", b, buffer.AutoWrap);
}

// Spans of the line after a cut of its inverse ranges at column.
void ExpectSpansCut(const ScreenLine& line, int column, unsigned char letter) {
  for (const InverseSpan* span = line.Spans.get(); span; span = span->Next.get()) {
    FUZZ_CHECK(span->StartColumn < column && span->EndColumn <= column,
               "after %c at column %d a span [%d, %d) is left", letter, column, span->StartColumn,
               span->EndColumn);
  }
}

void ExpectCursorLine(const ScreenBuffer& buffer, const std::string& text, int row, int column,
                      unsigned char c) {
  const std::string got = TextOf(buffer.At(buffer.CursorRow - 1));
  FUZZ_CHECK(buffer.CursorRow == row && buffer.CursorColumn == column && got == text,
             "character %02x: cursor (%d, %d) text %s; want (%d, %d) text %s", c,
             buffer.CursorColumn, buffer.CursorRow, Hex(got).c_str(), column, row,
             Hex(text).c_str());
}

void CheckCharacter(const ScreenBuffer& buffer, const Before& was, unsigned char c) {
  const int length = static_cast<int>(was.Text.size());
  const int col = was.Column;
  const int nextRow = was.Row < kScreenRows ? was.Row + 1 : kScreenRows;
  std::string text = was.Text;
  switch (c) {
    case 13:
      return ExpectCursorLine(buffer, text, was.Row, 0, c);
    case 10:
      FUZZ_CHECK(TextOf(buffer.At(nextRow - 2)) == was.Text, "line feed changed the old line");
      return ExpectCursorLine(buffer, "", nextRow, col, c);
    case 9: {
      if (col >= kLineCapacity) return ExpectCursorLine(buffer, text, was.Row, col, c);
      const int stop = std::min((col / 8 + 1) * 8, kLineCapacity);
      if (col <= length) text = text.substr(0, col) + std::string(stop - col, ' ');
      return ExpectCursorLine(buffer, text, was.Row, stop, c);
    }
    case 8:
    case 127:
      if (col == 0) return ExpectCursorLine(buffer, text, was.Row, 0, c);
      if (col - 1 < length) text[col - 1] = ' ';
      return ExpectCursorLine(buffer, text, was.Row, col - 1, c);
    default:
      break;
  }
  if (c < 32) return ExpectCursorLine(buffer, text, was.Row, col, c);
  if (was.AutoWrap && length >= kLineCapacity) {
    FUZZ_CHECK(TextOf(buffer.At(nextRow - 2)) == was.Text, "wrap changed the full line");
    return ExpectCursorLine(buffer, std::string(1, static_cast<char>(c)), nextRow, 1, c);
  }
  if (col >= kLineCapacity) return ExpectCursorLine(buffer, text, was.Row, col, c);
  if (col >= length) text.resize(col + 1, ' ');
  text[col] = static_cast<char>(c);
  return ExpectCursorLine(buffer, text, was.Row, col + 1, c);
}

void CheckCommand(const ScreenBuffer& buffer, const Before& was, const Command& c) {
  const ScreenLine& line = buffer.At(buffer.CursorRow - 1);
  const std::string text = TextOf(line);
  FUZZ_CHECK(buffer.CursorRow == c.Row && buffer.CursorColumn == c.Column,
             "ESC [ %d %c from (%d, %d): cursor (%d, %d), want (%d, %d)", c.N, c.Letter, was.Column,
             was.Row, buffer.CursorColumn, buffer.CursorRow, c.Column, c.Row);
  const int col = was.Column;
  const std::string prefix = was.Text.substr(0, std::min<size_t>(col, was.Text.size()));
  switch (c.Letter) {
    case 'H':
    case 'f':
      FUZZ_CHECK(text == c.TargetText, "positioning changed the text");
      ExpectSpansCut(line, c.Column, c.Letter);
      return;
    case 'K':
      FUZZ_CHECK(text == prefix, "ESC [ K at %d left %s", col, Hex(text).c_str());
      ExpectSpansCut(line, col, c.Letter);
      return;
    case 'J':
      if (c.N == 1 || c.N == 2) {
        const int first = c.N == 1 ? was.Row : 0;
        if (c.N == 1) FUZZ_CHECK(text == prefix, "ESC [ J at %d left %s", col, Hex(text).c_str());
        for (int i = c.N == 1 ? was.Row - 1 : 0; i < buffer.Count(); ++i)
          FUZZ_CHECK(!buffer.At(i).Spans, "ESC [ %d J left spans on line %d", c.N, i);
        for (int i = first; i < buffer.Count(); ++i)
          FUZZ_CHECK(buffer.At(i).Text[0] == 0, "ESC [ %d J left line %d", c.N, i);
        return;
      }
      break;
    case 'm': {
      const InverseSpan* last = line.Spans.get();
      while (last && last->Next) last = last->Next.get();
      if (c.N == 7) {
        FUZZ_CHECK(last && last->StartColumn == col && last->EndColumn == -1,
                   "ESC [ 7 m at %d: no open span there", col);
      } else if (c.LastSpan) {
        FUZZ_CHECK(last && last->StartColumn == c.LastStart &&
                       last->EndColumn == (c.LastEnd == -1 ? col : c.LastEnd),
                   "ESC [ %d m at %d: last span [%d, %d) was [%d, %d)", c.N, col,
                   last ? last->StartColumn : -9, last ? last->EndColumn : -9, c.LastStart,
                   c.LastEnd);
      } else {
        FUZZ_CHECK(!last, "ESC [ %d m made a span", c.N);
      }
      break;
    }
    default:
      break;
  }
  FUZZ_CHECK(text == c.TargetText, "ESC [ %d %c changed the cursor line", c.N, c.Letter);
}

const DelimiterSet kSets[] = {
    DelimiterSet{},
    DelimitersFrom("GB~}[]<>"),
    DelimitersFrom(std::string(8, '\0')),
    DelimitersFrom(std::string("~{~}\0\0\0\0", 8)),
};

// The view's decoding of a line (with every set when allSets, else the default only); the
// comparison with the reference decoder is left to the hz_decode target except for the
// default delimiters.
void CheckDecoding(const std::string& text, bool allSets) {
  for (const DelimiterSet& set : kSets) {
    if (!allSets && &set != &kSets[0]) break;
    for (bool replace : {true, false}) {
      ExactText copy(text);
      DecodeHzLine(copy.Bytes.get(), set, replace);
      FUZZ_CHECK(copy.Bytes[copy.Size] == 0, "decoding overwrote the terminator");
      if (&set != &kSets[0]) continue;
      const std::string want = HzReference(text, set, replace).Decode();
      FUZZ_CHECK(copy.Str() == want, "decoding %s gave %s, want %s", Hex(text).c_str(),
                 Hex(copy.Str()).c_str(), Hex(want).c_str());
    }
  }
}

// The same input through InterpretBytes, in pieces of varied sizes, must leave the same
// buffer, interpreter state and display calls as byte by byte.
void CheckInPieces(const uint8_t* data, size_t size, const ScreenBuffer& want,
                   const EscapeInterpreter& wantInterp, const CheckingDisplay& wantDisplay) {
  ScreenBuffer buffer;
  CheckingDisplay display(buffer);
  EscapeInterpreter interp(buffer, display);
  uint32_t random = static_cast<uint32_t>(size) * 2654435761u + (size ? data[0] : 0);
  for (size_t at = 0; at < size;) {
    random = random * 1103515245u + 12345u;
    const size_t piece = std::min<size_t>(size - at, 1 + (random >> 16) % 300);
    interp.InterpretBytes(data + at, piece);
    at += piece;
  }
  FUZZ_CHECK(buffer.CursorRow == want.CursorRow && buffer.CursorColumn == want.CursorColumn &&
                 buffer.AutoWrap == want.AutoWrap,
             "in pieces: cursor (%d, %d) auto-wrap %d, byte by byte (%d, %d) %d",
             buffer.CursorColumn, buffer.CursorRow, buffer.AutoWrap, want.CursorColumn,
             want.CursorRow, want.AutoWrap);
  for (int i = 0; i < kScreenRows; ++i) {
    const ScreenLine& a = buffer.At(i);
    const ScreenLine& b = want.At(i);
    FUZZ_CHECK(a.Length() == b.Length() && std::memcmp(a.Text, b.Text, sizeof a.Text) == 0 &&
                   a.Clean == b.Clean,
               "in pieces: line %d is %s (clean %d), byte by byte %s (%d)", i,
               Hex(TextOf(a)).c_str(), a.Clean, Hex(TextOf(b)).c_str(), b.Clean);
    const InverseSpan* x = a.Spans.get();
    const InverseSpan* y = b.Spans.get();
    for (; x && y; x = x->Next.get(), y = y->Next.get()) {
      FUZZ_CHECK(x->StartColumn == y->StartColumn && x->EndColumn == y->EndColumn,
                 "in pieces: line %d span [%d, %d), byte by byte [%d, %d)", i, x->StartColumn,
                 x->EndColumn, y->StartColumn, y->EndColumn);
    }
    FUZZ_CHECK(!x && !y, "in pieces: line %d has %s spans", i, x ? "more" : "fewer");
  }
  FUZZ_CHECK(interp.Mode == wantInterp.Mode && interp.CsiDigits == wantInterp.CsiDigits &&
                 interp.CsiParam1 == wantInterp.CsiParam1 &&
                 interp.CsiParam2 == wantInterp.CsiParam2,
             "in pieces: interpreter state differs");
  FUZZ_CHECK(display.Calls == wantDisplay.Calls && display.Digest == wantDisplay.Digest,
             "in pieces: %ld display calls, byte by byte %ld (or their order differs)",
             display.Calls, wantDisplay.Calls);
}

// One byte in so many gets the checks of its effect, one in kWholeStride those of the
// whole buffer.
constexpr size_t kSampleStride = 16;
constexpr size_t kWholeStride = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScreenBuffer buffer;
  CheckingDisplay display(buffer);
  EscapeInterpreter interp(buffer, display);
  CheckState(buffer, interp);
  Shadow shadow;
  const size_t phase = (size * 7) % kSampleStride;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char b = data[i];
    Command command;
    const bool sampled = i % kSampleStride == phase || i + 1 == size;
    if (!sampled) {
      StepShadow(shadow, b, buffer, command);
      interp.InterpretByte(b);
      CheckCursor(buffer);
      CountedLength(buffer.At(buffer.CursorRow - 1), buffer.CursorRow - 1);
      CompareShadow(shadow, interp, buffer, b);
      continue;
    }
    const Before was{TextOf(buffer.At(buffer.CursorRow - 1)), buffer.CursorRow, buffer.CursorColumn,
                     buffer.AutoWrap};
    const int fed = StepShadow(shadow, b, buffer, command);
    interp.InterpretByte(b);
    if (i % kWholeStride == phase || i + 1 == size) {
      CheckState(buffer, interp);
    } else {
      CheckCursor(buffer);
      CheckLine(buffer.At(buffer.CursorRow - 1), buffer.CursorRow - 1);
    }
    CompareShadow(shadow, interp, buffer, b);
    if (fed > 0) {
      CheckCharacter(buffer, was, static_cast<unsigned char>(fed));
    } else if (command.Letter) {
      CheckCommand(buffer, was, command);
    } else {
      // NUL, ESC, the '[' that opens a sequence, or a byte inside one: nothing changes.
      ExpectCursorLine(buffer, was.Text, was.Row, was.Column, b);
    }
  }
  // The cursor's line with every delimiter set, a sample of the others with the default.
  for (int i = 0; i < kScreenRows; ++i) {
    const bool cursorLine = i == buffer.CursorRow - 1;
    if (buffer.At(i).Length() > 0 && (cursorLine || i % 8 == static_cast<int>(phase % 8)))
      CheckDecoding(TextOf(buffer.At(i)), cursorLine);
  }
  // Every other input (the split depends on the input) goes through InterpretBytes too.
  if ((phase & 1) == 0) CheckInPieces(data, size, buffer, interp, display);
  return 0;
}
