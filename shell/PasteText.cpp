/*
 * Encodes a whole text in one pass, by code point, collecting the keyboard encoder's output for
 * each code in one string.
 */
#include "shell/PasteText.h"

#include <QList>

#include "core/TypedCodes.h"

namespace qilfen {

PasteBytes EncodePaste(const QString& text, const InputMode& mode) {
  PasteBytes out;
  auto type = [&](unsigned char code) {
    for (const std::string& write : SendTypedChar(code, mode)) out.Bytes += write;
  };
  const QList<uint> chars = text.toUcs4();
  bool lineOpen = false;
  for (qsizetype i = 0; i < chars.size(); ++i) {
    const char32_t ch = chars[i];
    if (ch == '\r' || ch == '\n') {
      // CR LF counts as one line end: "a\r\nb" sends one Return and gives two lines, "a\r\n" gives
      // one.
      if (ch == '\r' && i + 1 < chars.size() && chars[i + 1] == '\n') ++i;
      type(0x0D);
      ++out.Lines;
      lineOpen = false;
      continue;
    }
    lineOpen = true;
    const TypedCodes typed = CodesOfChar(ch);
    if (typed.Count == 0) ++out.Skipped;
    for (int k = 0; k < typed.Count; ++k) type(typed.Codes[k]);
  }
  if (lineOpen) ++out.Lines;
  return out;
}

}  // namespace qilfen
