// Sending a text file down the line line by line, and saving the screen to a file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommDriver.h"
#include "TransmitJob.h"
#include "core/ScreenBuffer.h"

namespace qilfen {

// The lines of a file as the dump sends them: each line's characters up to its first NUL
// (however long the line), then CR as a write of its own. A line ends at CR, CR LF or LF;
// Ctrl-Z, a read error or the size the file had when the dump began end the file. The
// end-of-file test comes before each line, so an empty file sends nothing and a last line
// without an end still goes out. A line longer than a piece goes out in consecutive
// writes; shorter lines are one write each. Reads in blocks: memory stays bounded.
// A file that ends before the size it had at the start (cut while it was sent, or a
// /proc file whose size says 0) is not a whole dump: EndedEarly() says why.
class DumpFileSource : public TransmitSource {
 public:
  // read fills up to max bytes: the count, 0 at the end, negative on an error.
  using Reader = std::function<long(char* buffer, size_t max)>;
  DumpFileSource(Reader read, long long totalBytes);
  ~DumpFileSource() override;

  // Only a regular file is opened (a FIFO or a device could block forever); null with the
  // reason ("not a regular file", "permission denied") when it cannot be.
  static std::unique_ptr<DumpFileSource> Open(const std::string& path, std::string* reason);

  bool Next(std::string& out, size_t maxBytes) override;
  bool AtUnitEnd() const override { return m_lineStart || m_ended; }
  std::string CutUnit() override;
  TransmitCount Count() const override { return m_count; }
  // Empty while the dump is whole; once it ended short, the words for the status bar:
  // "ended early: the file shrank", "ended early: the file says it is empty" (a size of 0
  // that the file's bytes belie), "ended early: " and the read error.
  const std::string& EndedEarly() const { return m_endedEarly; }

 private:
  int Peek();  // -1 at the end
  void Fill();
  // Where the next CR, LF, NUL or Ctrl-Z in the block is, from a place on (m_len: none).
  size_t NextSpecial(size_t from);

  Reader m_read;
  int m_fd = -1;
  std::unique_ptr<char[]> m_buffer;  // made at the first read, as large as the file needs
  size_t m_capacity = 0;
  size_t m_pos = 0, m_len = 0;
  std::array<size_t, 4> m_next{};  // the special bytes' next places in the block
  std::string m_endedEarly;
  long long m_left;  // bytes still to read of the starting size (-1: no bound)
  bool m_inputEnded = false;
  bool m_ended = false;
  bool m_lineStart = true;
  bool m_skipping = false;  // after a NUL: the rest of the line is not sent
  bool m_crPending = false;
  TransmitCount m_count;
};

// A whole line at a time over a byte source (-1 at the end or on an error), for tests.
class DumpLineReader {
 public:
  explicit DumpLineReader(std::function<int()> getByte);
  // Over a block reader, as DumpFileSource reads a file.
  explicit DumpLineReader(DumpFileSource::Reader read);
  bool AtEnd();
  // The line's characters up to the first NUL.
  std::string ReadLine();

 private:
  DumpFileSource m_source;
  std::string m_write;
  bool m_havePeek = false;
  bool m_more = true;
};

enum class DumpResult { Sent, NotFound };

// The whole file handed to the port in one go, without looking at the queue (tests and
// tools; the window streams it with a Transmitter).
DumpResult DumpFile(CommDriver& driver, int16_t comDeviceId, const std::string& path);

struct SaveResult {
  bool Ok = true;
  std::string Error;  // why the save failed, for the user
};

// 60 lines, each its text and CR LF. A regular file (or a new one) is replaced atomically;
// a target that is not a regular file (such as /dev/full) is written directly.
SaveResult SaveScreen(const ScreenBuffer& buffer, const std::string& path);

}  // namespace qilfen
