// The paste encoder on any text: input = 1 flag byte (bits 0-1: the input mode, Off HZ, HZ
// on or Auto HZ; bit 2: the rest is raw UTF-16, lone surrogates and all, else UTF-8 of any
// validity), then the text. In Off HZ the bytes sent, read back as ASCII and GB2312 pairs,
// must give the text's characters with line ends as CR and every character without a
// GB2312 form left out and counted. In the HZ modes every byte is 7-bit, the line ends are
// CR (then "~{" in Auto HZ), and a character goes out as one or two writes of the typing
// rules. The line count is that of the text.
#include <QList>
#include <QString>
#include <string>
#include <vector>

#include "core/Gb2312.h"
#include "shell/PasteText.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace qilfen;
using namespace qilfen::fuzz;

namespace {

struct Expected {
  std::u32string Chars;              // as Off HZ sends them: line ends as CR, no NUL
  std::vector<unsigned char> Codes;  // as typed: a line end as Return's CR

  int Skipped = 0;
  int Lines = 0;
};

Expected FromText(const QList<uint>& chars) {
  Expected out;
  bool lineOpen = false;
  for (qsizetype i = 0; i < chars.size(); ++i) {
    const char32_t ch = chars[i];
    if (ch == '\r' || ch == '\n') {
      if (ch == '\r' && i + 1 < chars.size() && chars[i + 1] == '\n') ++i;
      out.Chars += U'\r';
      out.Codes.push_back(0x0D);
      ++out.Lines;
      lineOpen = false;
      continue;
    }
    lineOpen = true;
    unsigned char lead = 0, trail = 0;
    if (ch < 0x80) {
      if (ch != 0) out.Chars += ch == 0x08 ? U'\x7f' : ch;  // Backspace goes out as DEL
      out.Codes.push_back(static_cast<unsigned char>(ch));
    } else if (UnicodeToGb2312(ch, lead, trail)) {
      out.Chars += ch;
      out.Codes.push_back(lead);
      out.Codes.push_back(trail);
    } else {
      ++out.Skipped;
    }
  }
  if (lineOpen) ++out.Lines;
  return out;
}

std::u32string ReadOffHz(const std::string& bytes) {
  std::u32string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += b;
      continue;
    }
    FUZZ_CHECK(i + 1 < bytes.size(), "lone 8-bit byte %02x at the end", b);
    const char32_t ch = Gb2312ToUnicode(b, static_cast<unsigned char>(bytes[i + 1]));
    FUZZ_CHECK(ch != 0, "bytes %02x %02x are no GB2312 character", b,
               static_cast<unsigned char>(bytes[i + 1]));
    out += ch;
    ++i;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t flags = in.Byte();
  const std::string rest = in.Rest();
  InputMode mode;
  if ((flags & 3) == 1) TurnHzOn(mode);
  if ((flags & 3) >= 2) (void)TurnAutoHzOn(mode);
  const QString text = flags & 4
                           ? QString(reinterpret_cast<const QChar*>(rest.data()),
                                     static_cast<qsizetype>(rest.size() / 2))
                           : QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size()));

  const PasteBytes paste = EncodePaste(text, mode);
  const Expected want = FromText(text.toUcs4());
  FUZZ_CHECK(paste.Skipped == want.Skipped, "skipped %d, want %d", paste.Skipped, want.Skipped);
  FUZZ_CHECK(paste.Lines == want.Lines, "lines %d, want %d", paste.Lines, want.Lines);

  if (mode.HzInputOff) {
    FUZZ_CHECK(ReadOffHz(paste.Bytes) == want.Chars, "Off HZ bytes %s read back otherwise",
               Hex(paste.Bytes).c_str());
    return 0;
  }
  std::string sent;  // what typing each code sends, in turn
  for (unsigned char code : want.Codes) {
    for (const std::string& write : SendTypedChar(code, mode)) sent += write;
  }
  FUZZ_CHECK(paste.Bytes == sent, "HZ bytes %s, typing gives %s", Hex(paste.Bytes).c_str(),
             Hex(sent).c_str());
  for (char b : paste.Bytes) {
    FUZZ_CHECK(static_cast<unsigned char>(b) < 0x80, "8-bit byte %02x in HZ",
               static_cast<unsigned char>(b));
  }
  return 0;
}
