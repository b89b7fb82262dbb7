// DecodeHzLine on one line: input = 8 delimiter bytes, 1 flag byte (bit 0: replace, the
// rest: a start position for the two inner steps called on their own), then the line (its bytes up
// to the first NUL, at most 81). The line sits in a heap block of exactly its length plus the
// terminator, so any access past it trips the address sanitizer. The result must equal the plain
// reference decoder byte for byte, the terminator must stay, and every GB2312 pair of the result
// must convert without fault.
#include <algorithm>

#include "core/Gb2312.h"
#include "core/HzDecoder.h"
#include "core/ScreenBuffer.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/HzReference.h"

using namespace qilfen;
using namespace qilfen::fuzz;

namespace {

void CheckPairs(const std::string& decoded) {
  for (size_t i = 0; i + 1 < decoded.size(); ++i) {
    const auto lead = static_cast<unsigned char>(decoded[i]);
    const auto trail = static_cast<unsigned char>(decoded[i + 1]);
    const char32_t ch = Gb2312ToUnicode(lead, trail);
    const bool inRange = lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE;
    FUZZ_CHECK(inRange || ch == 0, "pair %02x %02x outside GB2312 maps to U+%04X", lead, trail,
               static_cast<unsigned>(ch));
    if (ch == 0) continue;
    FUZZ_CHECK(ch > 0x7F && ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF),
               "pair %02x %02x maps to U+%04X", lead, trail, static_cast<unsigned>(ch));
    unsigned char lead2 = 0, trail2 = 0;
    FUZZ_CHECK(UnicodeToGb2312(ch, lead2, trail2), "U+%04X from %02x %02x has no pair",
               static_cast<unsigned>(ch), lead, trail);
    FUZZ_CHECK(Gb2312ToUnicode(lead2, trail2) == ch, "U+%04X -> %02x %02x -> U+%04X",
               static_cast<unsigned>(ch), lead2, trail2,
               static_cast<unsigned>(Gb2312ToUnicode(lead2, trail2)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const DelimiterSet set = DelimitersFrom(in.Bytes(8));
  const uint8_t flags = in.Byte();
  const bool replace = flags & 1;
  std::string line = in.Bytes(kLineCapacity);
  line = line.substr(0, line.find('\0'));

  ExactText text(line);
  DecodeHzLine(text.Bytes.get(), set, replace);
  const std::string decoded = text.Str();
  FUZZ_CHECK(text.Bytes[text.Size] == 0, "terminator overwritten");

  const std::string want = HzReference(line, set, replace).Decode();
  FUZZ_CHECK(decoded == want, "replace %d\n  line %s\n  got  %s\n  want %s", replace,
             Hex(line).c_str(), Hex(decoded).c_str(), Hex(want).c_str());

  CheckPairs(decoded);

  // The inner steps from any position of the text stay inside it.
  const int length = static_cast<int>(line.size());
  const int start = (flags >> 1) % (length + 1);
  ExactText again(line);
  const int found = FindFrontDelimiter(again.Bytes.get(), start, set.SystemFront1, set.SystemFront2,
                                       set.DisplayFront1, set.DisplayFront2, replace);
  FUZZ_CHECK(found == kNoPosition || (found >= start + 2 && found <= length),
             "front delimiter from %d found at %d in %d characters", start, found, length);
  ExactText passage(line);
  const int stopped = ConvertPassage(passage.Bytes.get(), start, set.SystemEnd1, set.SystemEnd2,
                                     set.DisplayEnd1, set.DisplayEnd2, replace);
  FUZZ_CHECK(stopped >= start && stopped <= length && (stopped - start) % 2 == 0,
             "passage from %d stopped at %d in %d characters", start, stopped, length);
  FUZZ_CHECK(passage.Bytes[passage.Size] == 0, "terminator overwritten by the passage");
  return 0;
}
