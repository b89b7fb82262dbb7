// qilfen-bench-stream: writes one of the benchmark streams, repeated to a given size, to
// standard output, so the end-to-end scripts send exactly the bytes the core benchmarks
// measure. Usage: qilfen-bench-stream plain|bbs|long|flood|mixed BYTES [utf8]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/Streams.h"

int main(int argc, char** argv) {
  using namespace qilfen::bench;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s plain|bbs|long|flood|mixed BYTES [utf8]\n", argv[0]);
    return 2;
  }
  std::string stream;
  if (std::strcmp(argv[1], "plain") == 0) {
    stream = PlainText();
  } else if (std::strcmp(argv[1], "bbs") == 0) {
    stream = BbsScreens();
  } else if (std::strcmp(argv[1], "flood") == 0) {
    stream = FloodLines();
  } else if (std::strcmp(argv[1], "mixed") == 0) {
    stream = BoardLines();
  } else if (std::strcmp(argv[1], "long") == 0) {
    stream = LongSequences();
  } else {
    std::fprintf(stderr, "unknown stream %s\n", argv[1]);
    return 2;
  }
  std::string out = Repeat(stream, std::strtoull(argv[2], nullptr, 10));
  if (argc > 3 && std::strcmp(argv[3], "utf8") == 0) out = HzToUtf8(out);
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}
