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

  uint64_t digest = 0;
  long calls = 0;

 private:
  void Record(int kind) {
    digest = digest * 1000003 + static_cast<uint64_t>(kind * 64 + m_buffer.CursorRow);
    ++calls;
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
  std::string text;
  int row, column;
  bool autoWrap;
};

// A second reading of the sequence rules, kept beside the interpreter and compared with it
// after every byte: state, digits and first parameter, and for a final letter the
// command's effect.
struct Shadow {
  bool escape = false;
  bool sequence = false;
  std::string digits;
  int param1 = NoParam;
  bool autoWrap = false;

  // A missing number counts as 1; one beyond 16 bits as 32767.
  int Value() const {
    if (digits.empty()) return 1;
    int v = 0;
    for (char d : digits) v = std::min(v * 10 + (d - '0'), 32767);
    return v;
  }
};

bool IsLetter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
int Clamp(int v, int low, int high) { return std::max(std::min(v, high), low); }

// What a final letter does, worked out before the interpreter sees it.
struct Command {
  unsigned char letter = 0;
  int n = 1;
  int row = 0, column = 0;  // where the cursor must end
  std::string targetText;   // the text of the line the cursor ends on, before
  bool lastSpan = false;    // the cursor line had spans; the last one's columns
  int lastStart = 0, lastEnd = 0;
};

// Advances the shadow over b; the character it hands to the buffer (-1: none), and in
// command the final letter's expectations.
int StepShadow(Shadow& sh, unsigned char b, const ScreenBuffer& buffer, Command& command) {
  int fed = -1;
  if (sh.sequence) {
    const bool digit = b >= '0' && b <= '9';
    if (digit) {
      if (sh.digits.size() < 255) sh.digits += static_cast<char>(b);
    } else if (b == ';') {
      sh.param1 = sh.Value();
    } else if (IsLetter(b)) {
      command.letter = b;
      command.n = sh.Value();
      command.row = buffer.CursorRow;
      command.column = buffer.CursorColumn;
      switch (b) {
        case 'A':
          command.row = Clamp(buffer.CursorRow - command.n, 1, kScreenRows);
          break;
        case 'B':
          command.row = Clamp(buffer.CursorRow + command.n, 1, kScreenRows);
          break;
        case 'C':
          command.column = Clamp(buffer.CursorColumn + command.n, 0, kScreenColumns);
          break;
        case 'D':
          command.column = Clamp(buffer.CursorColumn - command.n, 0, kScreenColumns);
          break;
        case 'H':
        case 'f':
          command.row = sh.param1 == NoParam ? 1 : Clamp(sh.param1, 1, kScreenRows);
          command.column = sh.param1 == NoParam ? 0 : Clamp(command.n - 1, 0, kScreenColumns);
          break;
        case 'h':
        case 'l':
          if (command.n == 7) sh.autoWrap = b == 'h';
          break;
        default:
          break;
      }
      command.targetText = TextOf(buffer.At(command.row - 1));
      const InverseSpan* span = buffer.At(buffer.CursorRow - 1).Spans.get();
      for (; span; span = span->Next.get()) {
        command.lastSpan = true;
        command.lastStart = span->StartColumn;
        command.lastEnd = span->EndColumn;
      }
      sh.sequence = false;
    }
    if (!digit) {
      sh.digits.clear();
      if (b != ';') sh.param1 = NoParam;
    }
  } else if (b == 27) {
    sh.escape = true;
  } else if (b == '[' && sh.escape) {
    sh.sequence = true;
  } else {
    fed = sh.escape && b == 'M' ? 13 : b;
  }
  if (sh.escape && b != 27) sh.escape = false;
  return fed;
}

void CompareShadow(const Shadow& sh, const EscapeInterpreter& interp, const ScreenBuffer& buffer,
                   unsigned char b) {
  FUZZ_CHECK(interp.EscapeSeen() == sh.escape && interp.InCsi() == sh.sequence,
             "after %02x: escape %d sequence %d, want %d %d", b, interp.EscapeSeen(),
             interp.InCsi(), sh.escape, sh.sequence);
  FUZZ_CHECK(interp.CsiDigits == sh.digits && interp.CsiParam1 == sh.param1,
             "after %02x: digits \"%s\" param %d, want \"%s\" %d", b, interp.CsiDigits.c_str(),
             interp.CsiParam1, sh.digits.c_str(), sh.param1);
  FUZZ_CHECK(buffer.AutoWrap == sh.autoWrap, "after %02x: auto-wrap %d", b, buffer.AutoWrap);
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
  const int length = static_cast<int>(was.text.size());
  const int col = was.column;
  const int nextRow = was.row < kScreenRows ? was.row + 1 : kScreenRows;
  std::string text = was.text;
  switch (c) {
    case 13:
      return ExpectCursorLine(buffer, text, was.row, 0, c);
    case 10:
      FUZZ_CHECK(TextOf(buffer.At(nextRow - 2)) == was.text, "line feed changed the old line");
      return ExpectCursorLine(buffer, "", nextRow, col, c);
    case 9: {
      if (col >= kLineCapacity) return ExpectCursorLine(buffer, text, was.row, col, c);
      const int stop = std::min((col / 8 + 1) * 8, kLineCapacity);
      if (col <= length) text = text.substr(0, col) + std::string(stop - col, ' ');
      return ExpectCursorLine(buffer, text, was.row, stop, c);
    }
    case 8:
    case 127:
      if (col == 0) return ExpectCursorLine(buffer, text, was.row, 0, c);
      if (col - 1 < length) text[col - 1] = ' ';
      return ExpectCursorLine(buffer, text, was.row, col - 1, c);
    default:
      break;
  }
  if (c < 32) return ExpectCursorLine(buffer, text, was.row, col, c);
  if (was.autoWrap && length >= kLineCapacity) {
    FUZZ_CHECK(TextOf(buffer.At(nextRow - 2)) == was.text, "wrap changed the full line");
    return ExpectCursorLine(buffer, std::string(1, static_cast<char>(c)), nextRow, 1, c);
  }
  if (col >= kLineCapacity) return ExpectCursorLine(buffer, text, was.row, col, c);
  if (col >= length) text.resize(col + 1, ' ');
  text[col] = static_cast<char>(c);
  return ExpectCursorLine(buffer, text, was.row, col + 1, c);
}

void CheckCommand(const ScreenBuffer& buffer, const Before& was, const Command& c) {
  const ScreenLine& line = buffer.At(buffer.CursorRow - 1);
  const std::string text = TextOf(line);
  FUZZ_CHECK(buffer.CursorRow == c.row && buffer.CursorColumn == c.column,
             "ESC [ %d %c from (%d, %d): cursor (%d, %d), want (%d, %d)", c.n, c.letter, was.column,
             was.row, buffer.CursorColumn, buffer.CursorRow, c.column, c.row);
  const int col = was.column;
  const std::string prefix = was.text.substr(0, std::min<size_t>(col, was.text.size()));
  switch (c.letter) {
    case 'H':
    case 'f':
      FUZZ_CHECK(text == c.targetText, "positioning changed the text");
      ExpectSpansCut(line, c.column, c.letter);
      return;
    case 'K':
      FUZZ_CHECK(text == prefix, "ESC [ K at %d left %s", col, Hex(text).c_str());
      ExpectSpansCut(line, col, c.letter);
      return;
    case 'J':
      if (c.n == 1 || c.n == 2) {
        const int first = c.n == 1 ? was.row : 0;
        if (c.n == 1) FUZZ_CHECK(text == prefix, "ESC [ J at %d left %s", col, Hex(text).c_str());
        for (int i = c.n == 1 ? was.row - 1 : 0; i < buffer.Count(); ++i)
          FUZZ_CHECK(!buffer.At(i).Spans, "ESC [ %d J left spans on line %d", c.n, i);
        for (int i = first; i < buffer.Count(); ++i)
          FUZZ_CHECK(buffer.At(i).Text[0] == 0, "ESC [ %d J left line %d", c.n, i);
        return;
      }
      break;
    case 'm': {
      const InverseSpan* last = line.Spans.get();
      while (last && last->Next) last = last->Next.get();
      if (c.n == 7) {
        FUZZ_CHECK(last && last->StartColumn == col && last->EndColumn == -1,
                   "ESC [ 7 m at %d: no open span there", col);
      } else if (c.lastSpan) {
        FUZZ_CHECK(last && last->StartColumn == c.lastStart &&
                       last->EndColumn == (c.lastEnd == -1 ? col : c.lastEnd),
                   "ESC [ %d m at %d: last span [%d, %d) was [%d, %d)", c.n, col,
                   last ? last->StartColumn : -9, last ? last->EndColumn : -9, c.lastStart,
                   c.lastEnd);
      } else {
        FUZZ_CHECK(!last, "ESC [ %d m made a span", c.n);
      }
      break;
    }
    default:
      break;
  }
  FUZZ_CHECK(text == c.targetText, "ESC [ %d %c changed the cursor line", c.n, c.letter);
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
      DecodeHzLine(copy.bytes.get(), set, replace);
      FUZZ_CHECK(copy.bytes[copy.size] == 0, "decoding overwrote the terminator");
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
  FUZZ_CHECK(display.calls == wantDisplay.calls && display.digest == wantDisplay.digest,
             "in pieces: %ld display calls, byte by byte %ld (or their order differs)",
             display.calls, wantDisplay.calls);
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
    } else if (command.letter) {
      CheckCommand(buffer, was, command);
    } else {
      // NUL, ESC, the '[' that opens a sequence, or a byte inside one: nothing changes.
      ExpectCursorLine(buffer, was.text, was.row, was.column, b);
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
