/*
 * Checks decoding and encoding of GB2312, GBK, Big5 and UTF-8. For valid input iconv is the
 * reference: it is asked code by code what it maps, the accepted codes are joined into one stream,
 * and its conversion of that stream is compared with the Decoder's, both whole and cut into
 * pieces. Malformed input has its expected text written out by hand. A Decoder carries a cut
 * character from one Decode call to the next, so the helpers build a fresh one for each stream and
 * end with Finish.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/Encoding.h"

namespace qilfen {
namespace {

std::u32string DecodeAll(Encoding encoding, std::string_view bytes) {
  Decoder decoder(encoding);
  std::u32string out;
  decoder.Decode(bytes, out);
  // Finish reports a character cut off by the end of the input: a lone D6 in GB2312 gives no text
  // from Decode and one U+FFFD from here.
  decoder.Finish(out);
  return out;
}

std::u32string DecodeInPieces(Encoding encoding, std::string_view bytes,
                              const std::vector<size_t>& cuts) {
  Decoder decoder(encoding);
  std::u32string out;
  size_t from = 0;
  // Cuts are offsets from the start of bytes and must ascend without passing its end. With cuts 2
  // and 4, "abcde" goes in as "ab", "cd" and "e". A cut equal to the size leaves an empty last
  // piece.
  for (size_t cut : cuts) {
    decoder.Decode(bytes.substr(from, cut - from), out);
    from = cut;
  }
  decoder.Decode(bytes.substr(from), out);
  decoder.Finish(out);
  return out;
}

// iconv over the whole stream at once: the oracle for valid input.
std::u32string IconvDecode(const char* from, const std::string& bytes) {
  // Naming the byte order keeps iconv from putting a byte order mark in front of the text. The
  // bytes are then read in place as char32_t, which needs a little-endian host.
  iconv_t cd = iconv_open("UTF-32LE", from);
  EXPECT_NE(reinterpret_cast<intptr_t>(cd), -1);
  std::string in = bytes;
  // A character takes at least one byte in these encodings, so one slot per input byte is enough.
  // outLeft counts bytes, hence the division by 4 when the unused slots are cut off.
  std::u32string out(bytes.size() + 1, U'\0');
  char* inPtr = in.data();
  char* outPtr = reinterpret_cast<char*>(out.data());
  size_t inLeft = in.size();
  size_t outLeft = out.size() * 4;
  const size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  EXPECT_NE(result, static_cast<size_t>(-1)) << "iconv stopped with " << inLeft << " bytes left";
  out.resize(out.size() - outLeft / 4);
  return out;
}

// Every code iconv maps on its own, one after the other.
std::string ValidCodes(const char* from, int leadFirst, int trailFirst, int trailLast,
                       bool (*isTrail)(int)) {
  iconv_t cd = iconv_open("UTF-32LE", from);
  std::string stream;
  for (int lead = leadFirst; lead <= 0xFE; ++lead) {
    for (int trail = trailFirst; trail <= trailLast; ++trail) {
      if (!isTrail(trail)) continue;
      char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char out[8];
      char* inPtr = pair;
      char* outPtr = out;
      size_t inLeft = 2;
      size_t outLeft = sizeof out;
      // Puts the converter back in its initial state, so that a pair refused before cannot affect
      // this one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // Four of the eight output bytes must be left, meaning exactly one code point came out. A
      // lead that iconv reads as a character of its own, followed by an ASCII trail, would give
      // two and is left out.
      if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && inLeft == 0 &&
          outLeft == 4) {
        stream.append(pair, 2);
        stream += ' ';  // keeps a pair from borrowing its neighbour's byte in the oracle
      }
    }
  }
  iconv_close(cd);
  return stream;
}

// Leaves out 7F and anything below 40. The digits 30 to 39 are second bytes of four-byte GB18030
// codes, which have their own test. That leaves 63 + 127 = 190 trails for each lead.
bool GbkTrail(int b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }
bool Big5Trail(int b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }
bool EucTrail(int b) { return b >= 0xA1 && b <= 0xFE; }

std::string Utf8Of(char32_t ch) {
  std::string out;
  // EXPECT rather than ASSERT, since a fatal assertion can only stand in a function returning
  // void.
  EXPECT_TRUE(EncodeCharacter(Encoding::Utf8, ch, out));
  return out;
}

TEST(EncodingNames, AnyCaseAndAliasesAreReadAndWrittenBackCanonically) {
  struct Row {
    const char* Text;
    std::optional<Encoding> Value;
  };
  const Row rows[] = {
      {"gb2312", Encoding::Gb2312}, {"GBK", Encoding::Gbk},   {"gb18030", Encoding::Gbk},
      {"BIG5", Encoding::Big5},     {"big5", Encoding::Big5}, {"utf-8", Encoding::Utf8},
      {"Utf8", Encoding::Utf8},     {"UTF-16", std::nullopt}, {"", std::nullopt},
      {"GBK ", std::nullopt},
  };
  // Matching ignores case but not spaces: "GBK " is refused. Since gb18030 also reads as Gbk, only
  // the canonical name has to survive the round trip below.
  for (const Row& row : rows) EXPECT_EQ(ParseEncoding(row.Text), row.Value) << row.Text;
  for (Encoding e : {Encoding::Gb2312, Encoding::Gbk, Encoding::Big5, Encoding::Utf8}) {
    EXPECT_EQ(ParseEncoding(EncodingName(e)), e);
  }
  EXPECT_EQ(EncodingName(Encoding::Big5), "Big5");
  EXPECT_EQ(EncodingName(Encoding::Utf8), "UTF-8");
}

// Whole tables through the decoder, against iconv converting the same stream at once, and
// cut at random places to show a pair over two batches decodes the same.
TEST(DecoderTables, EveryMappedPairAgreesWithIconvWholeAndSplit) {
  struct Row {
    Encoding Value;
    const char* IconvName;
    int LeadFirst;
    int TrailFirst;
    bool (*IsTrail)(int);
  };
  // Gbk is held against iconv's GB18030 and Big5 against its CP950, so the decoder's tables have
  // to follow those variants.
  const Row rows[] = {{Encoding::Gb2312, "GB2312", 0xA1, 0xA1, EucTrail},
                      {Encoding::Gbk, "GB18030", 0x81, 0x40, GbkTrail},
                      {Encoding::Big5, "CP950", 0x81, 0x40, Big5Trail}};
  std::mt19937 random(19);
  for (const Row& row : rows) {
    const std::string stream =
        ValidCodes(row.IconvName, row.LeadFirst, row.TrailFirst, 0xFE, row.IsTrail);
    // An entry is three bytes, the pair and a space, so this asks for more than 7000 pairs and
    // keeps a nearly empty stream from passing.
    ASSERT_GT(stream.size(), 3u * 7000) << row.IconvName;
    const std::u32string expected = IconvDecode(row.IconvName, stream);
    EXPECT_EQ(DecodeAll(row.Value, stream), expected) << row.IconvName;
    std::vector<size_t> cuts;
    // Pieces are 1 to 5 bytes long, so some cuts fall inside a pair and others between entries.
    // The fixed seed repeats the same cuts on each run.
    for (size_t at = 1; at < stream.size(); at += 1 + random() % 5) cuts.push_back(at);
    EXPECT_EQ(DecodeInPieces(row.Value, stream, cuts), expected) << row.IconvName;
  }
}

TEST(DecoderTables, Gb18030FourByteCodesCoverTheBmpAndTheSupplementaryPlanes) {
  // Every four-byte BMP code iconv maps and a stride through the supplementary ones.
  iconv_t cd = iconv_open("UTF-32LE", "GB18030");
  std::string stream;
  int unmapped = 0;
  // Spells a pointer as a four-byte code, whose bytes have 126, 10, 126 and 10 values, the last
  // one counting fastest. For 1237575 the quotients are 98, 2, 25 and 5, giving E3 32 9A 35, which
  // is U+10FFFF.
  auto add = [&](uint32_t pointer) {
    char four[4] = {
        static_cast<char>(0x81 + pointer / 12600), static_cast<char>(0x30 + pointer / 1260 % 10),
        static_cast<char>(0x81 + pointer / 10 % 126), static_cast<char>(0x30 + pointer % 10)};
    char out[8];
    char* inPtr = four;
    char* outPtr = out;
    size_t inLeft = 4;
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
      // A code iconv refuses stays out of the stream, where it would stop the conversion. The
      // decoder must turn all four of its bytes into a single U+FFFD.
      ++unmapped;
      EXPECT_EQ(DecodeAll(Encoding::Gbk, std::string(four, 4)),
                std::u32string(1, kReplacementCharacter));
      return;
    }
    stream.append(four, 4);
  };
  for (uint32_t pointer = 0; pointer < 39420; ++pointer) add(pointer);
  // Pointer 189000 is U+10000. Steps of 97 end at 1237570, so the last code point is added on its
  // own afterwards.
  for (uint32_t pointer = 189000; pointer <= 1237575; pointer += 97) add(pointer);
  add(1237575);
  iconv_close(cd);
  EXPECT_LT(unmapped, 100);  // the codes later given to two-byte characters
  const std::u32string expected = IconvDecode("GB18030", stream);
  ASSERT_EQ(expected.size(), stream.size() / 4);
  EXPECT_EQ(DecodeAll(Encoding::Gbk, stream), expected);
  std::vector<size_t> cuts;
  // Steps of 3 against codes of 4 bytes put cuts at each offset within a code: 1, 4, 7 and 10
  // leave remainders 1, 0, 3 and 2.
  for (size_t at = 1; at < stream.size(); at += 3) cuts.push_back(at);
  EXPECT_EQ(DecodeInPieces(Encoding::Gbk, stream, cuts), expected);
  EXPECT_EQ(DecodeAll(Encoding::Gbk, "\x90\x30\x81\x30"), U"\U00010000");
  EXPECT_EQ(DecodeAll(Encoding::Gbk, "\xE3\x32\x9A\x35"), U"\U0010FFFF");
  EXPECT_EQ(DecodeAll(Encoding::Gbk, "\x81\x30\x81\x30"), U"\u0080");
}

TEST(DecoderTables, Utf8OfEveryLengthAndEverySplit) {
  const std::u32string text =
      U"A\u00E9\u07FF\u0800\u4E2D\uFFFD\uFFFF\U00010000\U0001F600\U0010FFFF";
  std::string bytes;
  for (char32_t ch : text) bytes += Utf8Of(ch);
  ASSERT_EQ(bytes.size(), 1u + 2 + 2 + 3 + 3 + 3 + 3 + 4 + 4 + 4);
  EXPECT_EQ(IconvDecode("UTF-8", bytes), text);
  EXPECT_EQ(DecodeAll(Encoding::Utf8, bytes), text);
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    // Two cuts can split one character into three pieces. The second may equal the size, which
    // makes the last piece empty.
    for (size_t second = cut + 1; second <= bytes.size(); ++second) {
      EXPECT_EQ(DecodeInPieces(Encoding::Utf8, bytes, {cut, second}), text) << cut << "," << second;
    }
  }
}

// Malformed input: the rows follow the WHATWG decoders' steps by hand.
TEST(DecoderMalformed, FollowsTheWhatwgDecoders) {
  struct Row {
    const char* Name;
    Encoding Value;
    std::string Bytes;
    std::u32string Text;
  };
  const char32_t r = kReplacementCharacter;
  // The number of U+FFFD matters as much as the text. E0 80 80 gives three, because 80 cannot
  // follow E0 and each byte is then judged alone, while F0 9F 98 is a valid beginning and gives
  // one. After a bad GBK pair an ASCII trail is kept, but a high one is swallowed. Literals are
  // split before "A" because \xC3A would be read as a single hex escape.
  const Row rows[] = {
      {"Utf8LoneContinuation", Encoding::Utf8, "\x80", {r}},
      {"Utf8CutAtTheEnd", Encoding::Utf8, "\xE2\x82", {r}},
      {"Utf8AsciiAfterLeadIsKept",
       Encoding::Utf8,
       "\xC3"
       "A",
       {r, U'A'}},
      {"Utf8OverlongThreeBytes", Encoding::Utf8, "\xE0\x80\x80", {r, r, r}},
      {"Utf8Surrogate", Encoding::Utf8, "\xED\xA0\x80", {r, r, r}},
      {"Utf8AboveTheLastCodePoint", Encoding::Utf8, "\xF4\x90\x80\x80", {r, r, r, r}},
      {"Utf8CutFourByteThenAscii",
       Encoding::Utf8,
       "\xF0\x9F\x98"
       "A",
       {r, U'A'}},
      {"Utf8BadLeads", Encoding::Utf8, "\xC0\xAF\xFF", {r, r, r}},
      {"Utf8NewLeadEndsTheOld", Encoding::Utf8, "\xE4\xB8\xE4\xB8\xAD", {r, U'\u4E2D'}},
      {"GbkEuroSingleByte", Encoding::Gbk, "\x80", {U'\u20AC'}},
      {"GbkFf", Encoding::Gbk, "\xFF", {r}},
      {"GbkAsciiTrailIsKept", Encoding::Gbk, "\x81\x7F", {r, U'\x7F'}},
      {"GbkNonAsciiBadTrailIsEaten",
       Encoding::Gbk,
       "\x81\xFF"
       "A",
       {r, U'A'}},
      {"GbkCutAfterSecondByte",
       Encoding::Gbk,
       "\x81\x30"
       "A",
       {r, U'0', U'A'}},
      // The third byte starts afresh as a lead and pairs with the byte after it.
      {"GbkCutAfterThirdByte",
       Encoding::Gbk,
       "\x81\x30\x81"
       "A",
       {r, U'0', U'\u4E04'}},
      {"GbkFourByteCutAtTheEnd", Encoding::Gbk, "\x81\x30\x81", {r}},
      {"GbkFourBytePastTheBmpRange", Encoding::Gbk, "\x84\x31\xA5\x30", {r}},
      {"GbkFourBytePastTheLastCodePoint", Encoding::Gbk, "\xE3\x32\x9A\x36", {r}},
      {"Big5AsciiTrailIsKept", Encoding::Big5, "\xA4\x7F", {r, U'\x7F'}},
      {"Big5BadHighTrailIsEaten",
       Encoding::Big5,
       "\xA4\xA0"
       "A",
       {r, U'A'}},
      {"Big5UnmappedPairKeepsAsciiTrail", Encoding::Big5, "\x81\x40", {r, U'@'}},
      {"Big5SingleBytes", Encoding::Big5, "\x80\xFF", {r, r}},
      {"Big5CutAtTheEnd", Encoding::Big5, "\xA4", {r}},
      {"Big5Chinese", Encoding::Big5, "\xA4\xA4\xA4\xE5", U"\u4E2D\u6587"},
      {"Gb2312AsciiTrailIsKept",
       Encoding::Gb2312,
       "\xA1"
       "A",
       {r, U'A'}},
      {"Gb2312UnmappedRowIsOne", Encoding::Gb2312, "\xAA\xA1", {r}},
      {"Gb2312NotALead", Encoding::Gb2312, "\x81\x40", {r, U'@'}},
      {"Gb2312CutAtTheEnd", Encoding::Gb2312, "\xD6", {r}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DecodeAll(row.Value, row.Bytes), row.Text) << row.Name;
    // And in one-byte batches.
    std::vector<size_t> cuts;
    for (size_t at = 1; at < row.Bytes.size(); ++at) cuts.push_back(at);
    EXPECT_EQ(DecodeInPieces(row.Value, row.Bytes, cuts), row.Text) << row.Name << " split";
  }
}

TEST(Encoder, EveryEncodableCharacterDecodesBackAndOthersFail) {
  for (Encoding e : {Encoding::Gb2312, Encoding::Gbk, Encoding::Big5, Encoding::Utf8}) {
    int encoded = 0;
    for (char32_t ch = 1; ch < 0x10000; ++ch) {
      // The "x" already there shows that encoding appends to the string, and that a failure leaves
      // it untouched.
      std::string bytes = "x";
      const bool ok = EncodeCharacter(e, ch, bytes);
      if (!ok) {
        EXPECT_EQ(bytes, "x") << "failure appends nothing";
        continue;
      }
      ++encoded;
      EXPECT_EQ(DecodeAll(e, bytes), std::u32string(U"x") + ch)
          << EncodingName(e) << " " << static_cast<uint32_t>(ch);
    }
    // Indexed by the enumerator's value, so the order must follow Encoding. Without the 2048
    // surrogates the loop has 65535 - 2048 = 63487 characters to encode, just above the floor of
    // 63000.
    const int expectedAtLeast[] = {7000, 63000, 13000, 63000};
    EXPECT_GT(encoded, expectedAtLeast[static_cast<int>(e)]) << EncodingName(e);
  }
  std::string out;
  EXPECT_FALSE(EncodeCharacter(Encoding::Big5, U'\U0001F600', out));
  EXPECT_FALSE(EncodeCharacter(Encoding::Gb2312, U'\u00C0', out));
  EXPECT_FALSE(EncodeCharacter(Encoding::Utf8, 0xD800, out));
  EXPECT_FALSE(EncodeCharacter(Encoding::Gbk, 0xDFFF, out));
  EXPECT_FALSE(EncodeCharacter(Encoding::Utf8, 0x110000, out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(EncodeCharacter(Encoding::Gbk, U'\U0001F600', out));
  EXPECT_EQ(out, "\x94\x39\xFC\x36");
  out.clear();
  // The decoder also reads the single byte 80 as the euro sign, but the encoder must write the
  // pair.
  EXPECT_TRUE(EncodeCharacter(Encoding::Gbk, U'\u20AC', out));
  EXPECT_EQ(out, "\xA2\xE3");
}

}  // namespace
}  // namespace qilfen

namespace qilfen {
namespace {

// A consumer learns that a character was cut between two calls (to keep the colours its
// first byte was sent in).
TEST(Decoder, SaysWhenACharacterIsCut) {
  struct Row {
    Encoding Value;
    std::string First;
    std::string Rest;
    std::u32string Text;
  };
  const Row rows[] = {{Encoding::Gbk, "\xd6", "\xd0", U"中"},
                      {Encoding::Gbk, "\x81\x30\x81", "\x30", U"\u0080"},
                      {Encoding::Big5, "\xa4", "\xa4", U"中"},
                      {Encoding::Gb2312, "\xd6", "\xd0", U"中"},
                      {Encoding::Utf8, "\xe4\xb8", "\xad", U"中"}};
  for (const Row& row : rows) {
    Decoder decoder(row.Value);
    std::u32string out;
    EXPECT_FALSE(decoder.Pending());
    // The first part ends inside a character, so it must be held back and not shown as U+FFFD. The
    // rest, in the next call, completes it: D6 then D0 gives one U+4E2D in GBK.
    decoder.Decode(row.First, out);
    EXPECT_TRUE(decoder.Pending()) << EncodingName(row.Value);
    EXPECT_TRUE(out.empty());
    decoder.Decode(row.Rest, out);
    EXPECT_FALSE(decoder.Pending());
    EXPECT_EQ(out, row.Text) << EncodingName(row.Value);
  }
}

}  // namespace
}  // namespace qilfen
