#include "shell/PasteText.h"

#include <QList>

#include "core/TypedCodes.h"

namespace qilfen {

PasteBytes EncodePaste(const QString& text, const InputMode& mode) {
  PasteBytes out;
  auto type = [&](unsigned char code) {
    for (const std::string& write : SendTypedChar(code, mode)) out.bytes += write;
  };
  const QList<uint> chars = text.toUcs4();
  bool lineOpen = false;
  for (qsizetype i = 0; i < chars.size(); ++i) {
    const char32_t ch = chars[i];
    if (ch == '\r' || ch == '\n') {
      if (ch == '\r' && i + 1 < chars.size() && chars[i + 1] == '\n') ++i;
      type(0x0D);
      ++out.lines;
      lineOpen = false;
      continue;
    }
    lineOpen = true;
    const size_t last = out.cuts.empty() ? 0 : out.cuts.back();
    if (out.bytes.size() - last >= PasteBytes::kCutEvery) out.cuts.push_back(out.bytes.size());
    const TypedCodes typed = CodesOfChar(ch);
    if (typed.Count == 0) ++out.skipped;
    for (int k = 0; k < typed.Count; ++k) type(typed.Codes[k]);
  }
  if (lineOpen) ++out.lines;
  return out;
}

}  // namespace qilfen
