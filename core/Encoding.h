// The line's character encodings, both ways. A Decoder turns a byte stream into characters
// in batches: a sequence cut at the end of one batch waits for the next, so a stream decodes
// the same however it is split. Bad bytes become U+FFFD as the WHATWG Encoding Standard's
// decoders do (a bad pair's ASCII trail is decoded again, never lost). Multi-byte tables come
// from iconv ("GB2312", "GB18030", "CP950"), built once on first use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qilfen {

enum class Encoding {
  Gb2312,  // EUC-CN
  Gbk,     // GB18030 in full: one, two and four bytes
  Big5,    // CP950
  Utf8,
};

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Any case; "GB18030" names GBK, "UTF8" names UTF-8.
std::optional<Encoding> ParseEncoding(std::string_view name);
// The spelling written back: "GB2312", "GBK", "Big5", "UTF-8".
std::string_view EncodingName(Encoding encoding);

class Decoder {
 public:
  explicit Decoder(Encoding encoding) : m_encoding(encoding) {}

  Encoding GetEncoding() const { return m_encoding; }
  // Appends the characters of bytes to out; an unfinished sequence is kept for the next call.
  void Decode(std::string_view bytes, std::u32string& out);
  // The stream ended: an unfinished sequence becomes U+FFFD.
  void Finish(std::u32string& out);
  void Reset();
  // A character is cut: its first bytes came, the rest has not (the next one decoded began
  // in an earlier call; a pair split by SGR goes to CellScreen::PrintSplit).
  bool Pending() const { return m_first != 0 || m_needed != 0; }

 private:
  void Feed(unsigned char byte, char32_t*& out);
  bool DecodeWholeUtf8(const unsigned char*& p, const unsigned char* end, char32_t*& out);
  bool DecodeWholePair(const unsigned char*& p, const unsigned char* end, char32_t*& out);
  void FeedUtf8(unsigned char byte, char32_t*& out);
  void FeedGb2312(unsigned char byte, char32_t*& out);
  void FeedGbk(unsigned char byte, char32_t*& out);
  void FeedBig5(unsigned char byte, char32_t*& out);

  Encoding m_encoding;
  // Multi-byte encodings: the bytes of an unfinished sequence (0: none).
  unsigned char m_first = 0;
  unsigned char m_second = 0;
  unsigned char m_third = 0;
  // UTF-8.
  int m_needed = 0;
  int m_seen = 0;
  char32_t m_codePoint = 0;
  unsigned char m_lower = 0x80;
  unsigned char m_upper = 0xBF;
};

// Appends the bytes of ch to out; false, and nothing appended, when the encoding cannot
// carry ch (a surrogate is carried by none).
bool EncodeCharacter(Encoding encoding, char32_t ch, std::string& out);

}  // namespace qilfen
