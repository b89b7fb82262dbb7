// Throughput of the terminal core: received bytes through the escape interpreter into the
// screen buffer (plain text scrolling on the bottom row, and BBS-like ANSI screens with
// HZ text), and the display decoding of one 80-character HZ line.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "core/EscapeInterpreter.h"
#include "core/HzDecoder.h"

namespace {

using namespace qilfen;

class NullDisplay : public TerminalDisplay {
 public:
  void ScrollCursorIntoView() override {}
  void ScrollUpOneLine() override {}
  void RepaintErased() override {}
  void Beep() override {}
};

// 7-bit GB2312 pairs of common characters, as they stand inside "~{ ... ~}".
const char* kPairs[] = {"VP", "ND", "Dc", ":C", "J@", "=g", "<r", "Le", "GK", "G@",
                        "RT", "OB", "5D", "JG", "R;", "8v", "4s", "Q'", "VB", "Pb"};

std::string HzRun(int pairs, int seed) {
  std::string s = "~{";
  for (int i = 0; i < pairs; ++i) s += kPairs[(seed + i * 7) % 20];
  return s + "~}";
}

std::string PlainText() {
  std::string stream;
  for (int i = 0; i < 1000; ++i) {
    stream += "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog, ";
    stream.resize(stream.size() + 6, '.');
    stream += "\r\n";
  }
  return stream;
}

std::string BbsScreens() {
  std::string stream;
  for (int screen = 0; screen < 20; ++screen) {
    stream += "\x1b[2J\x1b[H";
    stream +=
        "\x1b[1;1H\x1b[7m " + HzRun(10, screen) + " -- Board " + std::to_string(screen) + " \x1b[m";
    for (int row = 3; row <= 22; ++row) {
      stream += "\x1b[" + std::to_string(row) + ";1H";
      stream += std::to_string(row) + ". " + HzRun(12 + row % 9, screen + row) + " (" +
                std::to_string(screen * 100 + row) + ") ";
      if (row % 4 == 0) stream += "\x1b[7m" + HzRun(3, row) + "\x1b[m";
      stream += "\x1b[K";
    }
    stream += "\x1b[24;1H\x1b[7m[Enter] " + HzRun(2, 1) + "  [Q] " + HzRun(2, 5) + "\x1b[m\x1b[J";
  }
  return stream;
}

void Feed(benchmark::State& state, const std::string& setup, const std::string& stream) {
  ScreenBuffer buffer;
  NullDisplay display;
  EscapeInterpreter interpreter(buffer, display);
  for (unsigned char b : setup) interpreter.InterpretByte(b);
  for (auto _ : state) {
    for (unsigned char b : stream) interpreter.InterpretByte(b);
    benchmark::DoNotOptimize(buffer.At(0).Text);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(stream.size()));
}

void BM_InterpretPlainTextBottomRow(benchmark::State& state) {
  Feed(state, "\x1b[60;1H", PlainText());
}
BENCHMARK(BM_InterpretPlainTextBottomRow);

void BM_InterpretBbsScreens(benchmark::State& state) { Feed(state, "", BbsScreens()); }
BENCHMARK(BM_InterpretBbsScreens);

// One 80-character line: text, two passages, a title in the middle. Arg: 1 Off HZ, 0 HZ on.
void BM_DecodeHzLine(benchmark::State& state) {
  std::string text = "Re: " + HzRun(17, 3) + " -- " + HzRun(16, 9) + " ok";
  text.resize(80, ' ');
  unsigned char line[kLineCapacity + 1] = {};
  std::memcpy(line, text.data(), text.size());
  const DelimiterSet set;
  const bool replace = state.range(0) != 0;
  unsigned char copy[sizeof line];
  for (auto _ : state) {
    std::memcpy(copy, line, sizeof copy);
    DecodeHzLine(copy, set, replace);
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 80);
}
BENCHMARK(BM_DecodeHzLine)->Arg(1)->Arg(0);

}  // namespace
