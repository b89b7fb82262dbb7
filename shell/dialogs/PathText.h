// File paths are bytes; edit fields hold UTF-16. A path is shown as its UTF-8 text, and
// each byte that is not part of valid UTF-8 as the lone surrogate U+DC80..U+DCFF (the
// "surrogate escape" of Python's file names), so text made from a path gives back exactly
// its bytes: a device path that is not UTF-8 survives a dialog unchanged. Standard C++
// only, so the round trip can be fuzzed on its own.
#pragma once

#include <string>
#include <string_view>

namespace qilfen {

std::u16string PathToText(std::string_view path);
// The inverse of PathToText; a lone surrogate it never makes (none comes from the
// keyboard) becomes U+FFFD.
std::string TextToPath(std::u16string_view text);

}  // namespace qilfen
