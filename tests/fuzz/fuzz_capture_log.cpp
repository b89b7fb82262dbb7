// The capture log's text form over the input as a received stream: the first byte picks
// the input mode, timestamps (a fixed clock) and whether another program appends to the
// file midway, the second seeds how the stream is cut into receive batches. The file must
// not depend on the cuts (the stream fed as one batch and closed gives the same file),
// after a batch it must be what one batch of everything so far leaves (the open line's
// rewrites leave nothing behind), and another writer's line is never cut.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "serial/CaptureLog.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace qilfen;
using namespace qilfen::fuzz;

namespace {

const std::string kOther = "\x01other writer\x01\n";

struct Setup {
  bool HzInputOff;
  bool Timestamps;
  bool OtherWriter;
};

std::string OneShot(const std::string& path, const std::string& stream, const Setup& s,
                    bool close) {
  std::remove(path.c_str());
  CaptureLog log;
  log.SetClock([] { return std::chrono::system_clock::time_point(std::chrono::hours(1)); });
  FUZZ_CHECK(log.Open(path, {.Timestamps = s.Timestamps}), "open: %s", log.Error().c_str());
  if (!stream.empty()) {
    FUZZ_CHECK(
        log.Write(stream.data(), static_cast<int>(stream.size()), DelimiterSet{}, s.HzInputOff),
        "write: %s", log.Error().c_str());
  }
  if (close) log.Close();
  return ReadWholeFile(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t flags = in.Byte();
  uint32_t seed = in.Byte() * 2654435761u + 1;
  const std::string stream = in.Rest();
  const Setup setup{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0};
  const std::string whole = ScratchDir() + "/whole.log";
  const std::string split = ScratchDir() + "/split.log";
  const std::string prefix = ScratchDir() + "/prefix.log";

  std::vector<size_t> cuts;
  for (size_t at = 0; at < stream.size();) {
    seed = seed * 1103515245u + 12345u;
    at = std::min(stream.size(), at + 1 + (seed >> 16) % 300);
    cuts.push_back(at);
  }
  const size_t otherAt = setup.OtherWriter && !cuts.empty() ? cuts.size() / 2 : cuts.size();

  std::remove(split.c_str());
  CaptureLog log;
  log.SetClock([] { return std::chrono::system_clock::time_point(std::chrono::hours(1)); });
  FUZZ_CHECK(log.Open(split, {.Timestamps = setup.Timestamps}), "open: %s", log.Error().c_str());
  size_t from = 0;
  const size_t look = cuts.empty() ? 0 : (seed >> 8) % cuts.size();  // one look on the way
  for (size_t i = 0; i < cuts.size(); ++i) {
    const int n = static_cast<int>(cuts[i] - from);
    FUZZ_CHECK(log.Write(stream.data() + from, n, DelimiterSet{}, setup.HzInputOff), "write: %s",
               log.Error().c_str());
    from = cuts[i];
    if (i == otherAt) {
      const int fd = ::open(split.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      FUZZ_CHECK(fd >= 0 && ::write(fd, kOther.data(), kOther.size()) ==
                                static_cast<ssize_t>(kOther.size()),
                 "the other writer cannot append");
      ::close(fd);
    } else if (i < otherAt && i == look) {
      const std::string got = ReadWholeFile(split);
      const std::string want = OneShot(prefix, stream.substr(0, from), setup, false);
      FUZZ_CHECK(got == want, "after %zu bytes in %zu batches\n  got  %s\n  want %s", from, i + 1,
                 Hex(got).c_str(), Hex(want).c_str());
    }
  }
  log.Close();
  const std::string got = ReadWholeFile(split);
  if (otherAt < cuts.size()) {
    FUZZ_CHECK(got.find(kOther) != std::string::npos, "the other writer's line was cut: %s",
               Hex(got).c_str());
    return 0;
  }
  const std::string want = OneShot(whole, stream, setup, true);
  FUZZ_CHECK(got == want, "in %zu batches\n  got  %s\n  want %s", cuts.size(), Hex(got).c_str(),
             Hex(want).c_str());
  return 0;
}
