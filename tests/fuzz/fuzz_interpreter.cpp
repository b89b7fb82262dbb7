// The escape interpreter and screen buffer, fed the input one byte at a time. After every
// byte the whole buffer must hold: 60 lines, each text terminated within its 82 bytes with
// zeros behind the terminator, span lists with strictly increasing starts and columns
// inside the line, the cursor on the screen (row 1..60, column 0..81: ESC [ C stops at 80
// and a character written there leaves the cursor at 81), and the sequence state
// consistent. A character outside a sequence must have exactly its effect on the cursor's
// line. The cursor's line is then decoded as the view would, with several delimiter sets,
// and compared with the reference decoder.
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

class CheckingDisplay : public TerminalDisplay {
 public:
  explicit CheckingDisplay(const ScreenBuffer& buffer) : m_buffer(buffer) {}
  void ScrollCursorIntoView() override {}
  // Only a line feed or wrap on the last row drops the top line.
  void ScrollUpOneLine() override {
    FUZZ_CHECK(m_buffer.CursorRow == kScreenRows, "top line dropped with the cursor on row %d",
               m_buffer.CursorRow);
  }
  void RepaintErased() override {}
  void Beep() override {}

 private:
  const ScreenBuffer& m_buffer;
};

std::string TextOf(const ScreenLine& line) {
  return std::string(reinterpret_cast<const char*>(line.Text), line.Length());
}

void CheckLine(const ScreenLine& line, int index) {
  const void* nul = std::memchr(line.Text, 0, sizeof line.Text);
  FUZZ_CHECK(nul != nullptr, "line %d has no terminator", index);
  const int length = static_cast<int>(static_cast<const unsigned char*>(nul) - line.Text);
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

// allLines false: only the cursor's line, for a byte that can have changed no other.
void CheckState(const ScreenBuffer& buffer, const EscapeInterpreter& interp, bool allLines) {
  FUZZ_CHECK(buffer.Count() == kScreenRows, "%d lines", buffer.Count());
  FUZZ_CHECK(buffer.CursorRow >= 1 && buffer.CursorRow <= kScreenRows, "cursor row %d",
             buffer.CursorRow);
  FUZZ_CHECK(buffer.CursorColumn >= 0 && buffer.CursorColumn <= kMaxCursorColumn,
             "cursor column %d", buffer.CursorColumn);
  if (allLines) {
    for (int i = 0; i < buffer.Count(); ++i) CheckLine(buffer.At(i), i);
  } else {
    CheckLine(buffer.At(buffer.CursorRow - 1), buffer.CursorRow - 1);
  }

  FUZZ_CHECK(!(interp.EscapeSeen && interp.InCsi), "escape seen inside a sequence");
  FUZZ_CHECK(interp.CsiDigits.size() <= 255, "%zu digits", interp.CsiDigits.size());
  for (char d : interp.CsiDigits) FUZZ_CHECK(d >= '0' && d <= '9', "digit %02x", d);
  if (!interp.InCsi) {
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

// The byte reaches the screen buffer as this character, or -1 when it does not.
int FedCharacter(unsigned char b, bool escapeSeen, bool inCsi) {
  if (inCsi || b == 27) return -1;
  if (escapeSeen && b == '[') return -1;
  if (escapeSeen && b == 'M') return 13;
  return b;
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

const DelimiterSet kSets[] = {
    DelimiterSet{},
    DelimitersFrom("GB~}[]<>"),
    DelimitersFrom(std::string(8, '\0')),
    DelimitersFrom(std::string("~{~}\0\0\0\0", 8)),
};

// The view's decoding of a line; the comparison with the reference decoder is left to
// the hz_decode target except for the default delimiters.
void CheckDecoding(const std::string& text) {
  for (const DelimiterSet& set : kSets) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScreenBuffer buffer;
  CheckingDisplay display(buffer);
  EscapeInterpreter interp(buffer, display);
  CheckState(buffer, interp, true);
  std::string decoded;  // the last text decoded: most bytes leave the line as it was
  for (size_t i = 0; i < size; ++i) {
    const unsigned char b = data[i];
    const Before was{TextOf(buffer.At(buffer.CursorRow - 1)), buffer.CursorRow, buffer.CursorColumn,
                     buffer.AutoWrap};
    const bool inSequence = interp.InCsi;
    const int fed = FedCharacter(b, interp.EscapeSeen, inSequence);
    const ScreenLine* cursorLine = &buffer.At(buffer.CursorRow - 1);
    interp.InterpretByte(b);
    // Other lines change only by a command, a line feed or a wrap, which ends the sequence,
    // moves the cursor or puts another line under it.
    const bool otherLines = (inSequence && !interp.InCsi) || buffer.CursorRow != was.row ||
                            &buffer.At(buffer.CursorRow - 1) != cursorLine;
    CheckState(buffer, interp, otherLines);
    if (fed > 0) {
      CheckCharacter(buffer, was, static_cast<unsigned char>(fed));
    } else if (!inSequence) {
      // NUL, ESC, or the '[' that opens a sequence: nothing on the screen changes.
      ExpectCursorLine(buffer, was.text, was.row, was.column, b);
    }
    const std::string text = TextOf(buffer.At(buffer.CursorRow - 1));
    if (text != decoded) CheckDecoding(text);
    decoded = text;
  }
  return 0;
}
