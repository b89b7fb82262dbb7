/*
 * Converts paths between bytes and UTF-16 in both directions. PathToText asks Sequence at each
 * position for a valid UTF-8 sequence and escapes a single byte where there is none; TextToPath
 * walks the text back, joining surrogate pairs, unescaping bytes and encoding the rest with
 * AppendUtf8. The two must change together, since the round trip rests on both using the same
 * escape range.
 */
#include "shell/dialogs/PathText.h"

#include <cstdint>

namespace qilfen {
namespace {

constexpr char16_t kEscape = 0xDC00;  // + the byte, for bytes 0x80..0xFF

bool IsTrail(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at s[i] and its code point; 0 when it is not one
// (overlong forms, encoded surrogates and values past U+10FFFF are not).
size_t Sequence(std::string_view s, size_t i, char32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char lead = b(0);
  size_t n = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF, so those leads
  // are refused with the stray trail bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Has to come before the loop, which reads up to s[i + n - 1].
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if (!IsTrail(b(k))) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // E0 80 80 decodes to 0, below the minimum of 0x800 for three bytes, and is refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string PathToText(std::string_view path) {
  std::u16string text;
  text.reserve(path.size());
  for (size_t i = 0; i < path.size();) {
    char32_t cp = 0;
    const size_t n = Sequence(path, i, cp);
    if (n == 0) {
      // Sequence fails only on bytes from 0x80 up, so the result stays within U+DC80..U+DCFF. One
      // byte is consumed and the next is tried afresh: E4 41 gives U+DCE4 and then A.
      text += static_cast<char16_t>(kEscape + static_cast<unsigned char>(path[i]));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600, which splits into 0x3D and 0x200: the pair D83D DE00.
      text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      text += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return text;
}

std::string TextToPath(std::u16string_view text) {
  std::string path;
  path.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // Pairs are tested before escapes, because a low half can lie in the escape range: D800 DC80
    // is U+10080, not the byte 0x80.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      AppendUtf8(0x10000 + ((char32_t{u} - 0xD800) << 10) + (text[i + 1] - 0xDC00), path);
      ++i;
    } else if (u >= kEscape + 0x80 && u <= kEscape + 0xFF) {
      path += static_cast<char>(u - kEscape);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(0xFFFD, path);
    } else {
      AppendUtf8(u, path);
    }
  }
  return path;
}

}  // namespace qilfen
