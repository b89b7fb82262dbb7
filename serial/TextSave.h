// Text written to a file as a whole: a regular file (or a new one) is replaced atomically,
// a device or FIFO is written in place. Used for the screen saved as UTF-8 text.
#pragma once

#include <string>

#include "serial/TextTransfer.h"

namespace qilfen {

SaveResult SaveText(const std::string& bytes, const std::string& path);

}  // namespace qilfen
