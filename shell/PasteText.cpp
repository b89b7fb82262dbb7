#include "shell/PasteText.h"

#include <QList>

#include "core/Gb2312.h"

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
    if (ch <= 0xFF) {
      type(static_cast<unsigned char>(ch));
      continue;
    }
    unsigned char lead = 0;
    unsigned char trail = 0;
    if (!UnicodeToGb2312(ch, lead, trail)) {
      ++out.skipped;
      continue;
    }
    type(lead);
    type(trail);
  }
  if (lineOpen) ++out.lines;
  return out;
}

}  // namespace qilfen
