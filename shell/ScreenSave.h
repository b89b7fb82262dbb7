// "Screen save to File ...": the file and the form chosen (as received, the default, or as
// UTF-8 text as the user sees it), the screen written, a message box when it cannot be.
#pragma once

#include <string>

#include "core/HzDecoder.h"
#include "core/KeyboardEncoder.h"
#include "core/ScreenBuffer.h"

class QWidget;

namespace qilfen {

// lastPath: the file of the last save, offered first and replaced by the one chosen.
void RunScreenSave(QWidget* parent, const ScreenBuffer& buffer, const DelimiterSet& delimiters,
                   const InputMode& mode, std::string& lastPath);

}  // namespace qilfen
