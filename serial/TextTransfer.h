// Sending a text file down the line line by line, and saving the screen to a file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "CommDriver.h"
#include "core/ScreenBuffer.h"

namespace qilfen {

// Reads dump lines: at most 80 characters each, the rest of the line skipped; a line ends
// at CR, CR LF or LF; Ctrl-Z ends the file. getByte returns -1 at the end or on an error.
class DumpLineReader {
 public:
  explicit DumpLineReader(std::function<int()> getByte);
  bool AtEnd();
  // The line's characters up to the first NUL.
  std::string ReadLine();

 private:
  int Peek();
  int Next();
  std::function<int()> m_get;
  int m_peeked = -2;  // -2: nothing peeked
  bool m_ended = false;
};

enum class DumpResult { Sent, NotFound };

// Only regular files are dumped; anything that cannot be opened is NotFound.
DumpResult DumpFile(CommDriver& driver, int16_t comDeviceId, const std::string& path);

struct SaveResult {
  bool ok = true;
  std::string error;  // why the save failed, for the user
};

// 60 lines, each its text and CR LF. A regular file (or a new one) is replaced atomically;
// a target that is not a regular file (such as /dev/full) is written directly.
SaveResult SaveScreen(const ScreenBuffer& buffer, const std::string& path);

}  // namespace qilfen
