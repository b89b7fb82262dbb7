/*
 * Converts between four byte encodings and Unicode. On first use the GBK and Big5 tables are
 * filled by running iconv over their codes, and both directions then read those tables without
 * calling iconv again; GB2312 goes through the lookups of core/Gb2312.h, and UTF-8 is computed.
 * Decoding copies ASCII runs, tries a whole sequence at once, and otherwise feeds single bytes to
 * a state machine whose kept bytes survive between calls. Finish has to follow the last Decode, or
 * an unfinished tail leaves no trace in the output.
 */
#include "core/Encoding.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/Gb2312.h"

namespace qilfen {

namespace {

// GB18030 two-byte codes: lead 0x81..0xFE, trail 0x40..0x7E or 0x80..0xFE.
constexpr int kGbkTrails = 190;
// GB18030 four-byte codes: pointer = linear index of b1 b2 b3 b4.
constexpr uint32_t kGbFourBmpPointers = 39420;  // up to U+FFFF
// Pointer of 90 30 81 30, which is U+10000: (0x90 - 0x81) * 12600. From here pointers and code
// points rise together, so this range needs no table.
constexpr uint32_t kGbFourSupplementaryFirst = 189000;
constexpr uint32_t kGbFourSupplementaryLast = 1237575;
// Big5 (CP950): lead 0x81..0xFE, trail 0x40..0x7E or 0xA1..0xFE.
constexpr int kBig5Trails = 157;
constexpr int kLeads = 126;
// Tells a four-byte pointer from a two-byte code in FromBmp. Pointers stay far below this bit, and
// pointer 0, a real code, becomes nonzero and so differs from "none".
constexpr uint32_t kFourByteMark = 0x80000000u;

// iconv_open's failure is (iconv_t)-1.
bool Opened(iconv_t cd) { return reinterpret_cast<intptr_t>(cd) != -1; }

// Gives 0 for anything but exactly one character; the tables use 0 as "no mapping".
char32_t DecodeOne(iconv_t cd, const unsigned char* bytes, size_t length) {
  char in[4];
  std::copy(bytes, bytes + length, in);
  unsigned char out[8] = {};
  char* inPtr = in;
  char* outPtr = reinterpret_cast<char*>(out);
  size_t inLeft = length;
  size_t outLeft = sizeof out;
  // Puts the converter back in its initial state, so that a failed code before this one cannot
  // affect the result.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Three ways to fail: iconv reports an error, input bytes are left over, or the output is not
  // one UTF-32 unit. A code that maps to two characters writes 8 bytes and is refused here.
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
      sizeof out - outLeft != 4) {
    return 0;
  }
  return static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
         static_cast<char32_t>(out[2]) << 16 | static_cast<char32_t>(out[3]) << 24;
}

// The bytes iconv gives for ch (at most 4), or an empty string.
std::string EncodeOne(iconv_t cd, char32_t ch) {
  // Little-endian whatever the host, to match the "UTF-32LE" the converter was opened with.
  unsigned char in[4] = {static_cast<unsigned char>(ch), static_cast<unsigned char>(ch >> 8),
                         static_cast<unsigned char>(ch >> 16),
                         static_cast<unsigned char>(ch >> 24)};
  char out[8];
  char* inPtr = reinterpret_cast<char*>(in);
  char* outPtr = out;
  size_t inLeft = sizeof in;
  size_t outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
    return {};
  }
  return std::string(out, sizeof out - outLeft);
}

struct GbkTables {
  std::vector<char32_t> TwoByte =
      std::vector<char32_t>(static_cast<size_t>(kLeads) * kGbkTrails);  // 0: none
  std::vector<char32_t> FourByteBmp = std::vector<char32_t>(kGbFourBmpPointers);
  // Per BMP character: lead << 8 | trail, kFourByteMark | pointer, or 0 for none.
  std::vector<uint32_t> FromBmp = std::vector<uint32_t>(0x10000);
};

// Big5 has no four-byte form, so 16 bits hold each code and no mark bit is needed.
struct Big5Tables {
  std::vector<char32_t> TwoByte = std::vector<char32_t>(static_cast<size_t>(kLeads) * kBig5Trails);
  std::vector<uint16_t> FromBmp = std::vector<uint16_t>(0x10000);  // lead << 8 | trail, or 0
};

// Closes the gap at 0x7F, so that trails number 0 to 189 without a hole: 0x7E - 0x40 is 62 and
// 0x80 - 0x41 is 63. The result means something only for a byte that passed IsGbkTrail.
int GbkTrailOffset(unsigned char trail) { return trail < 0x7F ? 0x40 : 0x41; }
// The same for Big5, whose gap is wider: 0x7E gives 62, 0xA1 - 0x62 gives 63, and 0xFE gives 156.
int Big5TrailOffset(unsigned char trail) { return trail < 0x7F ? 0x40 : 0x62; }
bool IsGbkTrail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }
bool IsBig5Trail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }

GbkTables BuildGbk() {
  GbkTables t;
  iconv_t toUnicode = iconv_open("UTF-32LE", "GB18030");
  iconv_t fromUnicode = iconv_open("GB18030", "UTF-32LE");
  if (!Opened(toUnicode) || !Opened(fromUnicode)) {
    return t;  // no converter: only ASCII decodes
  }
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (!IsGbkTrail(static_cast<unsigned char>(trail))) continue;
      const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                     static_cast<unsigned char>(trail)};
      t.TwoByte[(lead - 0x81) * kGbkTrails + trail - GbkTrailOffset(pair[1])] =
          DecodeOne(toUnicode, pair, 2);
    }
  }
  // A pointer is a mixed-radix number: the fourth byte counts units, the third tens, the second
  // 1260s and the first 12600s. The last one here, 39419, becomes 84 31 A4 39.
  for (uint32_t pointer = 0; pointer < kGbFourBmpPointers; ++pointer) {
    const unsigned char four[4] = {static_cast<unsigned char>(0x81 + pointer / 12600),
                                   static_cast<unsigned char>(0x30 + pointer / 1260 % 10),
                                   static_cast<unsigned char>(0x81 + pointer / 10 % 126),
                                   static_cast<unsigned char>(0x30 + pointer % 10)};
    t.FourByteBmp[pointer] = DecodeOne(toUnicode, four, 4);
  }
  // ASCII is left out because EncodeCharacter answers it before looking at the table.
  for (char32_t ch = 0x80; ch < 0x10000; ++ch) {
    if (ch >= 0xD800 && ch <= 0xDFFF) continue;
    const std::string bytes = EncodeOne(fromUnicode, ch);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() == 2) {
      t.FromBmp[ch] = static_cast<uint32_t>(b[0] << 8 | b[1]);
    } else if (bytes.size() == 4) {
      // The inverse of the divisions above; EncodeCharacter splits the pointer into bytes again.
      t.FromBmp[ch] =
          kFourByteMark | static_cast<uint32_t>((b[0] - 0x81) * 12600 + (b[1] - 0x30) * 1260 +
                                                (b[2] - 0x81) * 10 + (b[3] - 0x30));
    }
  }
  iconv_close(toUnicode);
  iconv_close(fromUnicode);
  return t;
}

Big5Tables BuildBig5() {
  Big5Tables t;
  iconv_t toUnicode = iconv_open("UTF-32LE", "CP950");
  iconv_t fromUnicode = iconv_open("CP950", "UTF-32LE");
  if (!Opened(toUnicode) || !Opened(fromUnicode)) {
    return t;
  }
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (!IsBig5Trail(static_cast<unsigned char>(trail))) continue;
      const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                     static_cast<unsigned char>(trail)};
      const char32_t ch = DecodeOne(toUnicode, pair, 2);
      t.TwoByte[(lead - 0x81) * kBig5Trails + trail - Big5TrailOffset(pair[1])] = ch;
      // A character with two codes goes out as the one iconv chooses.
      if (ch == 0 || ch > 0xFFFF || t.FromBmp[ch] != 0) continue;
      // Asked only for characters that some pair decodes to, so one that iconv would merely encode
      // to a pair, with no pair decoding back to it, stays without a code.
      const std::string bytes = EncodeOne(fromUnicode, ch);
      if (bytes.size() == 2) {
        t.FromBmp[ch] = static_cast<uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 |
                                              static_cast<unsigned char>(bytes[1]));
      }
    }
  }
  iconv_close(toUnicode);
  iconv_close(fromUnicode);
  return t;
}

// The language runs a local static's initializer once even when threads arrive together; later
// calls only return the reference.
const GbkTables& Gbk() {
  static const GbkTables kTables = BuildGbk();
  return kTables;
}

const Big5Tables& Big5() {
  static const Big5Tables kTables = BuildBig5();
  return kTables;
}

// ASCII letters only, so the result does not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// Does no checking of its own: the caller has already refused surrogates and values above
// 0x10FFFF. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(char32_t ch, std::string& out) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | ch >> 6);
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | ch >> 12);
    out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | ch >> 18);
    out += static_cast<char>(0x80 | (ch >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

}  // namespace

std::optional<Encoding> ParseEncoding(std::string_view name) {
  struct Name {
    std::string_view Text;
    Encoding Value;
  };
  static constexpr std::array<Name, 6> kNames = {{{"GB2312", Encoding::Gb2312},
                                                  {"GBK", Encoding::Gbk},
                                                  {"GB18030", Encoding::Gbk},
                                                  {"Big5", Encoding::Big5},
                                                  {"UTF-8", Encoding::Utf8},
                                                  {"UTF8", Encoding::Utf8}}};
  for (const Name& n : kNames) {
    if (SameIgnoringCase(n.Text, name)) return n.Value;
  }
  return std::nullopt;
}

std::string_view EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::Gb2312:
      return "GB2312";
    case Encoding::Gbk:
      return "GBK";
    case Encoding::Big5:
      return "Big5";
    case Encoding::Utf8:
      return "UTF-8";
  }
  // Reached only by a value outside the enumeration.
  return "GB2312";
}

// A fresh Decoder brings back every default at once, including the UTF-8 bounds, and keeps just
// the encoding.
void Decoder::Reset() { *this = Decoder(m_encoding); }

void Decoder::Decode(std::string_view bytes, std::u32string& out) {
  // Each byte gives at most one character, and bytes kept from the last call three more;
  // written through a pointer, as appending one at a time costs more than the decoding.
  const size_t start = out.size();
  out.resize(start + bytes.size() + 4);
  char32_t* w = out.data() + start;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p != end) {
    // The fast paths see only the bytes at p, so while a sequence is unfinished each byte must go
    // through Feed, which knows the kept ones.
    if (!Pending()) {
      // ASCII runs are the bulk of most streams.
      while (p != end && *p < 0x80) *w++ = *p++;
      if (p == end) break;
      // On failure neither helper moves p or w, so Feed sees the same byte. GB2312 also passes
      // through DecodeWholePair, which matches neither of its branches and returns false.
      if (m_encoding == Encoding::Utf8 ? DecodeWholeUtf8(p, end, w) : DecodeWholePair(p, end, w)) {
        continue;
      }
    }
    Feed(*p++, w);
  }
  // Cuts off the unused part of the estimate made above.
  out.resize(static_cast<size_t>(w - out.data()));
}

// A mapped GBK or Big5 pair at p, looked up at once; anything else goes byte by byte.
bool Decoder::DecodeWholePair(const unsigned char*& p, const unsigned char* end, char32_t*& out) {
  // A pair cut by the end of the batch, and the lone bytes 0x80 and 0xFF, are left to Feed.
  if (end - p < 2 || *p < 0x81 || *p == 0xFF) return false;
  const unsigned char lead = p[0];
  const unsigned char trail = p[1];
  char32_t ch = 0;
  if (m_encoding == Encoding::Gbk && IsGbkTrail(trail)) {
    // For B0 A1 the index is 47 * 190 + 96 = 9026. A digit as trail fails IsGbkTrail, since it
    // opens a four-byte code, and so reaches Feed.
    ch = Gbk().TwoByte[(lead - 0x81) * kGbkTrails + trail - GbkTrailOffset(trail)];
  } else if (m_encoding == Encoding::Big5 && IsBig5Trail(trail)) {
    ch = Big5().TwoByte[(lead - 0x81) * kBig5Trails + trail - Big5TrailOffset(trail)];
  }
  // Unmapped pairs are refused too, which leaves the choice of replacement output to the state
  // machine alone.
  if (ch == 0) return false;
  *out++ = ch;
  p += 2;
  return true;
}

// A whole well-formed two- or three-byte sequence at p, decoded at once; anything else is
// left to the byte by byte decoder.
bool Decoder::DecodeWholeUtf8(const unsigned char*& p, const unsigned char* end, char32_t*& out) {
  const unsigned char lead = *p;
  // 0xC0 and 0xC1 could only begin overlong forms, so two-byte leads start at 0xC2.
  if (lead >= 0xC2 && lead <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
    *out++ = static_cast<char32_t>((lead & 0x1F) << 6 | (p[1] & 0x3F));
    p += 2;
    return true;
  }
  if (lead >= 0xE0 && lead <= 0xEF && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
      (p[2] & 0xC0) == 0x80) {
    const char32_t ch =
        static_cast<char32_t>((lead & 0xF) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
    if (ch < 0x800 || (ch >= 0xD800 && ch <= 0xDFFF)) return false;  // overlong, surrogate
    *out++ = ch;
    p += 3;
    return true;
  }
  return false;
}

void Decoder::Finish(std::u32string& out) {
  // One U+FFFD stands for the whole tail, even when three bytes were kept.
  if (Pending()) out += kReplacementCharacter;
  Reset();
}

void Decoder::Feed(unsigned char byte, char32_t*& out) {
  switch (m_encoding) {
    case Encoding::Utf8:
      FeedUtf8(byte, out);
      break;
    case Encoding::Gb2312:
      FeedGb2312(byte, out);
      break;
    case Encoding::Gbk:
      FeedGbk(byte, out);
      break;
    case Encoding::Big5:
      FeedBig5(byte, out);
      break;
  }
}

void Decoder::FeedUtf8(unsigned char byte, char32_t*& out) {
  if (m_needed == 0) {
    if (byte < 0x80) {
      *out++ = byte;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      m_needed = 1;
      m_codePoint = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      // Narrowed bounds apply to the next byte only. After E0 anything under A0 would be overlong,
      // and after ED anything over 9F would be a surrogate.
      if (byte == 0xE0) m_lower = 0xA0;
      if (byte == 0xED) m_upper = 0x9F;
      m_needed = 2;
      m_codePoint = byte & 0xF;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      // After F0 a byte under 90 would be overlong; after F4 one over 8F would pass U+10FFFF.
      if (byte == 0xF0) m_lower = 0x90;
      if (byte == 0xF4) m_upper = 0x8F;
      m_needed = 3;
      m_codePoint = byte & 0x7;
    } else {
      *out++ = kReplacementCharacter;
    }
    return;
  }
  // State is cleared before the byte is fed again, so the nested call takes the first-byte branch
  // and goes no deeper. E2 82 41 gives U+FFFD and then 'A'.
  if (byte < m_lower || byte > m_upper) {
    m_needed = m_seen = 0;
    m_codePoint = 0;
    m_lower = 0x80;
    m_upper = 0xBF;
    *out++ = kReplacementCharacter;
    FeedUtf8(byte, out);  // the byte starts afresh
    return;
  }
  m_lower = 0x80;
  m_upper = 0xBF;
  // Each continuation byte adds six bits: F0 9F 98 80 grows through 0x1F and 0x7D8 to 0x1F600.
  m_codePoint = m_codePoint << 6 | (byte & 0x3F);
  if (++m_seen != m_needed) return;
  *out++ = m_codePoint;
  m_needed = m_seen = 0;
  m_codePoint = 0;
}

void Decoder::FeedGb2312(unsigned char byte, char32_t*& out) {
  if (m_first != 0) {
    const unsigned char lead = m_first;
    m_first = 0;
    // Range check first, lookup second; 0 covers both a byte that cannot be a trail and a pair
    // without a character.
    const char32_t ch = byte >= 0xA1 && byte <= 0xFE ? Gb2312ToUnicode(lead, byte) : 0;
    if (ch != 0) {
      *out++ = ch;
      return;
    }
    *out++ = kReplacementCharacter;
    // An ASCII byte survives a bad pair, so B0 41 gives U+FFFD and 'A'; a higher byte is consumed
    // along with the lead.
    if (byte < 0x80) *out++ = byte;
    return;
  }
  if (byte < 0x80) {
    *out++ = byte;
  } else if (byte >= 0xA1 && byte <= 0xFE) {
    m_first = byte;
  } else {
    *out++ = kReplacementCharacter;
  }
}

// The kept bytes are the state, and the deepest is tested first because m_first stays set while
// m_second and m_third fill up.
void Decoder::FeedGbk(unsigned char byte, char32_t*& out) {
  const GbkTables& t = Gbk();
  if (m_third != 0) {
    if (byte < 0x30 || byte > 0x39) {
      // Copies are needed: the fields must be empty before the replay, and the replay may set them
      // again. 81 30 81 41 gives U+FFFD, '0', and then 81 41 read as a pair.
      const unsigned char second = m_second;
      const unsigned char third = m_third;
      m_first = m_second = m_third = 0;
      *out++ = kReplacementCharacter;
      FeedGbk(second, out);
      FeedGbk(third, out);
      FeedGbk(byte, out);
      return;
    }
    const uint32_t pointer =
        static_cast<uint32_t>((m_first - 0x81) * 12600 + (m_second - 0x30) * 1260 +
                              (m_third - 0x81) * 10 + (byte - 0x30));
    m_first = m_second = m_third = 0;
    char32_t ch = 0;
    // Pointers between the two ranges, or past the second, keep ch at 0 and come out as U+FFFD, as
    // do empty table entries.
    if (pointer < kGbFourBmpPointers) {
      ch = t.FourByteBmp[pointer];
    } else if (pointer >= kGbFourSupplementaryFirst && pointer <= kGbFourSupplementaryLast) {
      ch = 0x10000 + (pointer - kGbFourSupplementaryFirst);
    }
    *out++ = ch != 0 ? ch : kReplacementCharacter;
    return;
  }
  if (m_second != 0) {
    if (byte >= 0x81 && byte <= 0xFE) {
      m_third = byte;
      return;
    }
    // Only the lead is given up. The kept digit comes out as itself and the new byte is judged
    // afresh: 81 30 41 gives U+FFFD, '0', 'A'.
    const unsigned char second = m_second;
    m_first = m_second = 0;
    *out++ = kReplacementCharacter;
    FeedGbk(second, out);
    FeedGbk(byte, out);
    return;
  }
  if (m_first != 0) {
    // No two-byte code has a digit as its trail, so a digit here settles that the sequence has
    // four bytes.
    if (byte >= 0x30 && byte <= 0x39) {
      m_second = byte;
      return;
    }
    const unsigned char lead = m_first;
    m_first = 0;
    const char32_t ch =
        IsGbkTrail(byte) ? t.TwoByte[(lead - 0x81) * kGbkTrails + byte - GbkTrailOffset(byte)] : 0;
    if (ch != 0) {
      *out++ = ch;
      return;
    }
    *out++ = kReplacementCharacter;
    if (byte < 0x80) *out++ = byte;
    return;
  }
  // With nothing kept, 0x80 alone is the euro sign, 0x81 to 0xFE open a sequence, and 0xFF is bad.
  if (byte < 0x80) {
    *out++ = byte;
  } else if (byte == 0x80) {
    *out++ = U'\u20AC';
  } else if (byte <= 0xFE) {
    m_first = byte;
  } else {
    *out++ = kReplacementCharacter;
  }
}

void Decoder::FeedBig5(unsigned char byte, char32_t*& out) {
  if (m_first != 0) {
    const unsigned char lead = m_first;
    m_first = 0;
    // The trail test must come before the index is formed, as other bytes would point into another
    // lead's row or outside the table. A4 40 gives 35 * 157 + 0 = 5495.
    const char32_t ch =
        IsBig5Trail(byte)
            ? Big5().TwoByte[(lead - 0x81) * kBig5Trails + byte - Big5TrailOffset(byte)]
            : 0;
    if (ch != 0) {
      *out++ = ch;
      return;
    }
    *out++ = kReplacementCharacter;
    if (byte < 0x80) *out++ = byte;
    return;
  }
  if (byte < 0x80) {
    *out++ = byte;
  } else if (byte >= 0x81 && byte <= 0xFE) {
    m_first = byte;
  } else {
    *out++ = kReplacementCharacter;
  }
}

bool EncodeCharacter(Encoding encoding, char32_t ch, std::string& out) {
  if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) return false;
  if (ch < 0x80) {
    out += static_cast<char>(ch);
    return true;
  }
  switch (encoding) {
    case Encoding::Utf8:
      AppendUtf8(ch, out);
      return true;
    case Encoding::Gb2312: {
      unsigned char lead = 0;
      unsigned char trail = 0;
      // Both bytes are known before either is appended, so a refusal leaves out as it was.
      if (!UnicodeToGb2312(ch, lead, trail)) return false;
      out += static_cast<char>(lead);
      out += static_cast<char>(trail);
      return true;
    }
    case Encoding::Gbk: {
      uint32_t code = 0;
      if (ch < 0x10000) {
        code = Gbk().FromBmp[ch];
        if (code == 0) return false;
      } else {
        // U+1F600 becomes pointer 189000 + 62976 = 251976, which the divisions below turn into 94
        // 39 FC 36.
        code = kFourByteMark | (kGbFourSupplementaryFirst + (ch - 0x10000));
      }
      if ((code & kFourByteMark) == 0) {
        out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xFF);
        return true;
      }
      const uint32_t pointer = code & ~kFourByteMark;
      out += static_cast<char>(0x81 + pointer / 12600);
      out += static_cast<char>(0x30 + pointer / 1260 % 10);
      out += static_cast<char>(0x81 + pointer / 10 % 126);
      out += static_cast<char>(0x30 + pointer % 10);
      return true;
    }
    case Encoding::Big5: {
      // Also keeps the index within the 0x10000 entries of FromBmp.
      if (ch > 0xFFFF) return false;
      const uint16_t code = Big5().FromBmp[ch];
      if (code == 0) return false;
      out += static_cast<char>(code >> 8);
      out += static_cast<char>(code & 0xFF);
      return true;
    }
  }
  return false;
}

}  // namespace qilfen
