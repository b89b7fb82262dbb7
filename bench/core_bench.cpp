// Throughput of the terminal core beside libvterm on the same streams: received bytes
// through the escape interpreter into the screen buffer (no-op display), and through
// vterm_input_write into a libvterm screen of 60 rows by 80 columns. libvterm reads the
// HZ passages as UTF-8, converted before the timed loop; the conversion is timed on its
// own, as the extra work a libvterm-based terminal would do. Rates are in bytes of the
// HZ stream for both, so the two figures count the same content. Also the display
// decoding of one line and of a whole screen of HZ lines with its GB2312 lookups.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "bench/Streams.h"
#include "core/EscapeInterpreter.h"
#include "core/Gb2312.h"
#include "core/HzDecoder.h"

namespace {

using namespace qilfen;
using namespace qilfen::bench;

class NullDisplay : public TerminalDisplay {
 public:
  void ScrollCursorIntoView() override {}
  void ScrollUpOneLine() override {}
  void RepaintErased() override {}
  void Beep() override {}
};

struct Stream {
  std::string Setup;  // fed once before timing
  std::string Hz;     // what the line carries
  std::string Utf8;   // what libvterm is given
};

const Stream& StreamOf(int which) {
  static const std::vector<Stream> kStreams = [] {
    std::vector<Stream> s;
    for (const auto& [setup, hz] : {std::pair<std::string, std::string>{kToBottomRow, PlainText()},
                                    {"", BbsScreens()},
                                    {kToBottomRow, LongSequences()},
                                    {kToBottomRow, FloodLines()}}) {
      s.push_back({setup, hz, HzToUtf8(hz)});
    }
    return s;
  }();
  return kStreams[which];
}

enum { Plain = 0, Bbs = 1, Long = 2, Flood = 3 };

void SetRate(benchmark::State& state, const Stream& stream) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(stream.Hz.size()));
}

void BM_Qilfen(benchmark::State& state, int which) {
  const Stream& stream = StreamOf(which);
  ScreenBuffer buffer;
  NullDisplay display;
  buffer.SetBeepSink(&display);
  EscapeInterpreter interpreter(buffer, display);
  for (unsigned char b : stream.Setup) interpreter.InterpretByte(b);
  const auto* hz = reinterpret_cast<const unsigned char*>(stream.Hz.data());
  const size_t size = stream.Hz.size();
  for (auto _ : state) {
    // In the receive pump's batches of at most 1024 bytes.
    for (size_t at = 0; at < size; at += 1024) {
      interpreter.InterpretBytes(hz + at, std::min<size_t>(1024, size - at));
    }
    benchmark::DoNotOptimize(buffer.At(0).Text);
    benchmark::ClobberMemory();
  }
  SetRate(state, stream);
}
BENCHMARK_CAPTURE(BM_Qilfen, plain, Plain);
BENCHMARK_CAPTURE(BM_Qilfen, bbs, Bbs);
BENCHMARK_CAPTURE(BM_Qilfen, long, Long);
BENCHMARK_CAPTURE(BM_Qilfen, flood, Flood);

// The same through InterpretByte, one call per byte.
void BM_QilfenByteByByte(benchmark::State& state, int which) {
  const Stream& stream = StreamOf(which);
  ScreenBuffer buffer;
  NullDisplay display;
  buffer.SetBeepSink(&display);
  EscapeInterpreter interpreter(buffer, display);
  for (unsigned char b : stream.Setup) interpreter.InterpretByte(b);
  for (auto _ : state) {
    for (unsigned char b : stream.Hz) interpreter.InterpretByte(b);
    benchmark::DoNotOptimize(buffer.At(0).Text);
    benchmark::ClobberMemory();
  }
  SetRate(state, stream);
}
BENCHMARK_CAPTURE(BM_QilfenByteByByte, plain, Plain);
BENCHMARK_CAPTURE(BM_QilfenByteByByte, bbs, Bbs);
BENCHMARK_CAPTURE(BM_QilfenByteByByte, long, Long);
BENCHMARK_CAPTURE(BM_QilfenByteByByte, flood, Flood);

void BM_Vterm(benchmark::State& state, int which) {
  const Stream& stream = StreamOf(which);
  VTerm* vt = vterm_new(60, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, stream.Setup.data(), stream.Setup.size());
  for (auto _ : state) {
    vterm_input_write(vt, stream.Utf8.data(), stream.Utf8.size());
    benchmark::ClobberMemory();
  }
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  benchmark::DoNotOptimize(pos);
  vterm_free(vt);
  SetRate(state, stream);
  state.counters["utf8_bytes"] = static_cast<double>(stream.Utf8.size());
  state.counters["hz_bytes"] = static_cast<double>(stream.Hz.size());
}
BENCHMARK_CAPTURE(BM_Vterm, plain, Plain);
BENCHMARK_CAPTURE(BM_Vterm, bbs, Bbs);
BENCHMARK_CAPTURE(BM_Vterm, long, Long);
BENCHMARK_CAPTURE(BM_Vterm, flood, Flood);

// What a libvterm-based terminal would add for HZ: the stream decoded to UTF-8.
void BM_HzToUtf8(benchmark::State& state) {
  const Stream& stream = StreamOf(Bbs);
  for (auto _ : state) {
    std::string out = HzToUtf8(stream.Hz);
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state, stream);
}
BENCHMARK(BM_HzToUtf8);

// One 80-character line: text, two passages, a title in the middle. Arg: 1 Off HZ, 0 HZ on.
void BM_DecodeHzLine(benchmark::State& state) {
  std::string text = "Re: " + HzRun(17, 3) + " -- " + HzRun(16, 9) + " ok";
  text.resize(80, ' ');
  unsigned char line[kLineCapacity + 1] = {};
  std::copy(text.begin(), text.end(), line);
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

// A full screen as a redraw prepares it: each of the 60 lines copied and decoded, then
// every GB2312 pair looked up as the view does before it draws the character.
void BM_DecodeScreen(benchmark::State& state) {
  const std::vector<std::string> lines = HzScreenLines();
  unsigned char texts[kScreenRows][kLineCapacity + 1] = {};
  for (int i = 0; i < kScreenRows; ++i) std::memcpy(texts[i], lines[i].data(), lines[i].size());
  const DelimiterSet set;
  int64_t pairs = 0;
  for (auto _ : state) {
    char32_t sum = 0;
    for (int i = 0; i < kScreenRows; ++i) {
      unsigned char copy[kLineCapacity + 1];
      std::memcpy(copy, texts[i], sizeof copy);
      DecodeHzLine(copy, set, true);
      const int n = static_cast<int>(std::strlen(reinterpret_cast<char*>(copy)));
      for (int c = 0; c < n; ++c) {
        if (copy[c] >= 0xA1 && c + 1 < n) {
          const char32_t ch = Gb2312ToUnicode(copy[c], copy[c + 1]);
          if (ch != 0) {
            sum += ch;
            ++pairs;
            ++c;
          }
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["pairs"] =
      static_cast<double>(pairs) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_DecodeScreen);

}  // namespace
