// Pasted text as the bytes that typing it would send in the current input mode: each
// character becomes the codes typing gives it (CodesOfChar: ASCII itself, anything else
// its GB2312 pair), each code goes through the keyboard encoder,
// and LF and CR LF go out as the Return key's CR. Characters with no GB2312 form are
// skipped and counted.
#pragma once

#include <QString>
#include <string>

#include "core/KeyboardEncoder.h"

namespace qilfen {

struct PasteBytes {
  std::string Bytes;
  int Skipped = 0;  // characters without a GB2312 form
  int Lines = 0;    // lines of text, a last one without a line end included
};

PasteBytes EncodePaste(const QString& text, const InputMode& mode);

}  // namespace qilfen
