// DumpLineReader over the input as a file's bytes, read in blocks of a size the input
// chooses, compared line for line with a small model of the dump rules: the end-of-file
// test before each line; a line ends at CR, CR LF or LF; Ctrl-Z ends the file; a line goes
// out whole up to its first NUL. Each line must be without NUL, there are at most as many
// lines as line ends plus one, and reading stops. The same input is read again with a read
// error in the middle (after which the source would deliver more), which must end the file
// there, and (one input in eight) through DumpFile on a real file, whose writes to the port
// must be the lines (a long one in consecutive pieces), each followed by a lone CR.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "serial/TextTransfer.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/FakeCommDriver.h"

using namespace qilfen;
using namespace qilfen::fuzz;

namespace {

constexpr char kCtrlZ = 0x1A;

std::vector<std::string> Model(const std::string& file) {
  std::vector<std::string> lines;
  const std::string_view text(file);
  size_t pos = 0;
  while (pos < text.size() && text[pos] != kCtrlZ) {
    const size_t end =
        std::min(text.find_first_of(std::string_view("\r\n\x1a", 3), pos), text.size());
    const std::string_view line = text.substr(pos, end - pos);
    lines.emplace_back(line.substr(0, line.find('\0')));
    if (end == text.size() || text[end] == kCtrlZ) break;
    pos = end + 1;
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

size_t LineEnds(const std::string& file) {
  size_t n = 0;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\n' || (file[i] == '\r' && (i + 1 == file.size() || file[i + 1] != '\n'))) ++n;
  }
  return n;
}

// Reads every line, as DumpFile does, in blocks of `block` bytes; errorAt >= 0 makes the
// source fail once there.
std::vector<std::string> ReadAll(const std::string& file, long errorAt, size_t block) {
  size_t pos = 0;
  bool failed = false;
  long calls = 0;
  DumpLineReader reader([&](char* buffer, size_t max) -> long {
    ++calls;
    if (!failed && static_cast<long>(pos) == errorAt) {
      failed = true;
      return -1;
    }
    size_t n = std::min({max, block, file.size() - pos});
    if (errorAt >= 0 && !failed) n = std::min(n, static_cast<size_t>(errorAt) - pos);
    std::copy_n(file.data() + pos, n, buffer);
    pos += n;
    return static_cast<long>(n);
  });
  std::vector<std::string> lines;
  const size_t bound = file.size() + 2;
  while (!reader.AtEnd()) {
    FUZZ_CHECK(lines.size() < bound, "more than %zu lines from %zu bytes", bound, file.size());
    lines.push_back(reader.ReadLine());
  }
  FUZZ_CHECK(reader.AtEnd() && reader.ReadLine().empty(), "reading goes on after the end");
  FUZZ_CHECK(calls <= static_cast<long>(file.size() / block) + 3, "%ld reads of %zu bytes", calls,
             file.size());
  return lines;
}

std::string Show(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "\n    [" + Hex(l) + "]";
  return out;
}

void Compare(const std::vector<std::string>& got, const std::vector<std::string>& want,
             const char* what) {
  FUZZ_CHECK(got == want, "%s\n  got %zu lines:%s\n  want %zu lines:%s", what, got.size(),
             Show(got).c_str(), want.size(), Show(want).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);

  // Blocks of a size the input chooses: the lines must not depend on how reads split them.
  const size_t block = size == 0 ? 1 : 1 + (size_t{data[size / 2]} * 7 + size) % 257;
  const std::vector<std::string> lines = ReadAll(file, -1, block);
  for (const std::string& line : lines) {
    FUZZ_CHECK(line.find('\0') == std::string::npos, "line with a NUL: %s", Hex(line).c_str());
  }
  FUZZ_CHECK(lines.size() <= LineEnds(file) + 1, "%zu lines, %zu line ends", lines.size(),
             LineEnds(file));
  Compare(lines, Model(file), "plain read");

  // A read error ends the file where it happens, even if the source had more.
  const size_t errorAt = size == 0 ? 0 : (data[0] * 131u + data[size - 1]) % (size + 1);
  Compare(ReadAll(file, static_cast<long>(errorAt), block), Model(file.substr(0, errorAt)),
          "read with an error");

  // The whole dump of a file: per line its bytes (if any), then CR alone. It goes through
  // a real file, so one input in eight.
  if ((size + (size ? data[0] : 0)) % 8 != 0) return 0;
  const std::string path = ScratchDir() + "/dump.txt";
  WriteWholeFile(path, file);
  FakeCommDriver driver;
  const int id = driver.OpenComm("/dev/ttyS0", 1024, 4096);
  FUZZ_CHECK(DumpFile(driver, static_cast<int16_t>(id), path) == DumpResult::Sent,
             "regular file not dumped");
  std::vector<std::string> writes;
  bool inLine = false;
  for (const std::string& w : driver.Writes(id)) {
    FUZZ_CHECK(!w.empty() && w.size() <= Transmitter::kPiece, "write of %zu bytes", w.size());
    if (w != "\r" && inLine) {
      writes.back() += w;
    } else {
      writes.push_back(w);
    }
    inLine = w != "\r";
  }
  std::vector<std::string> want;
  for (const std::string& line : lines) {
    if (!line.empty()) want.push_back(line);
    want.push_back("\r");
  }
  Compare(writes, want, "writes of DumpFile");
  return 0;
}
