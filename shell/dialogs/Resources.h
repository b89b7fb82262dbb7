// The compiled-in icons and help page (resources/qilfen.qrc, linked into qilfen_dialogs)
// and their names. Call InitQilfenResources() once at start (before loading
// kWindowIconResource) to be independent of what gets linked.
#pragma once

namespace qilfen {

inline constexpr const char* kWindowIconResource = ":/icons/Icon_1.png";    // 32x32
inline constexpr const char* kAboutIconResource = ":/icons/AboutIcon.png";  // 32x16
inline constexpr const char* kHelpPageUrl = "qrc:/help/qilfen-help.html";

// Registers the compiled-in resources; safe to call any number of times.
void InitQilfenResources();

}  // namespace qilfen
