// The ANSI profile's cell screen beside libvterm on the same UTF-8 streams, fed in the
// receive pump's 1024-byte batches to screens of 80 x 24: a colour BBS stream (positioned
// menus in 16 and 256 colours, Chinese text, box drawing, erases) and plain UTF-8 lines.
// BM_CellScreen is the ANSI profile's core: the ANSI grammar, the decoder and the screen
// (AnsiTerminal). BM_AnsiParser times the grammar alone, BM_Decode the decoders. Rates are
// bytes of the stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" {
#include <vterm.h>
}

#include "bench/Streams.h"
#include "core/AnsiParser.h"
#include "core/AnsiTerminal.h"
#include "core/CellScreen.h"
#include "core/Encoding.h"

namespace {

using namespace qilfen;
using namespace qilfen::bench;

constexpr int kColumns = 80;
constexpr int kRows = 24;
constexpr size_t kBatch = 1024;

// 40 screens of a board's colour menu: a title bar, framed rows of Chinese items in
// changing colours, a status line; each screen starts with ESC[2J.
std::string ColourBbs() {
  std::string out;
  const std::string chinese = HzToUtf8(HzRun(400, 7));  // Chinese text as UTF-8
  size_t at = 0;
  auto take = [&](int characters) {
    std::string text;
    for (int i = 0; i < characters; ++i) {
      if (at >= chinese.size()) at = 0;
      const unsigned char lead = static_cast<unsigned char>(chinese[at]);
      const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      text.append(chinese, at, length);
      at += length;
    }
    return text;
  };
  for (int screen = 0; screen < 40; ++screen) {
    out += "\x1b[0m\x1b[2J\x1b[1;1H\x1b[1;37;44m  " + take(20) + "\x1b[K\x1b[0m";
    for (int row = 3; row < 22; ++row) {
      const int colour = (screen + row) % 8;
      out += "\x1b[" + std::to_string(row) + ";5H\x1b[0;36m│\x1b[1;3" + std::to_string(colour) +
             "m[" + std::to_string(row) + "] \x1b[0;38;5;" + std::to_string(16 + row * 9) + "m" +
             take(14) + " \x1b[33m★ \x1b[4" + std::to_string((colour + 3) % 8) + ";30m" + take(6) +
             "\x1b[0m \x1b[1;32m" + std::to_string(screen * 100 + row) + "\x1b[0;36m│";
    }
    out += "\x1b[24;1H\x1b[7m " + take(30) + " \x1b[0m\x1b[K";
  }
  return out;
}

const std::string& StreamOf(int which) {
  static const std::string kBbs = ColourBbs();
  static const std::string kLines = HzToUtf8(TextLines(78, 2000));
  return which == 0 ? kBbs : kLines;
}

void SetRate(benchmark::State& state, const std::string& stream) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(stream.size()));
}

void BM_CellScreen(benchmark::State& state, int which) {
  const std::string& stream = StreamOf(which);
  CellScreen screen(kColumns, kRows);
  AnsiTerminal driver(screen, Encoding::Utf8);
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += kBatch) {
      driver.Feed(std::string_view(stream).substr(at, kBatch));
    }
    benchmark::DoNotOptimize(screen.At(0, 0));
    benchmark::ClobberMemory();
  }
  SetRate(state, stream);
}

void BM_Vterm(benchmark::State& state, int which) {
  const std::string& stream = StreamOf(which);
  VTerm* vt = vterm_new(kRows, kColumns);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += kBatch) {
      vterm_input_write(vt, stream.data() + at, std::min(kBatch, stream.size() - at));
    }
    benchmark::ClobberMemory();
  }
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  benchmark::DoNotOptimize(pos);
  vterm_free(vt);
  SetRate(state, stream);
}

// The grammar alone: the events go to a consumer that only counts them.
class CountingEvents final : public ParserEvents {
 public:
  void Text(const unsigned char*, int count) override { Count += count; }
  void Control(unsigned char) override { ++Count; }
  void Sequence(const SequenceEvent& sequence) override { Count += sequence.Final; }
  long Count = 0;
};

void BM_AnsiParser(benchmark::State& state, int which) {
  const std::string& stream = StreamOf(which);
  CountingEvents events;
  AnsiParser<CountingEvents> parser(events, true);
  const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += kBatch) {
      parser.Feed(bytes + at, std::min(kBatch, stream.size() - at));
    }
    benchmark::DoNotOptimize(events.Count);
  }
  SetRate(state, stream);
}

// The decoders alone, on the plain lines in each encoding.
void BM_Decode(benchmark::State& state, Encoding encoding) {
  const std::u32string text = [] {
    Decoder utf8(Encoding::Utf8);
    std::u32string t;
    utf8.Decode(StreamOf(1), t);
    return t;
  }();
  std::string bytes;
  for (char32_t ch : text) {
    if (!EncodeCharacter(encoding, ch, bytes)) bytes += '?';
  }
  Decoder decoder(encoding);
  std::u32string out;
  for (auto _ : state) {
    out.clear();
    for (size_t at = 0; at < bytes.size(); at += kBatch) {
      decoder.Decode(std::string_view(bytes).substr(at, kBatch), out);
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state, bytes);
}

BENCHMARK_CAPTURE(BM_CellScreen, ColourBbs, 0);
BENCHMARK_CAPTURE(BM_Vterm, ColourBbs, 0);
BENCHMARK_CAPTURE(BM_AnsiParser, ColourBbs, 0);
BENCHMARK_CAPTURE(BM_CellScreen, Utf8Lines, 1);
BENCHMARK_CAPTURE(BM_Vterm, Utf8Lines, 1);
BENCHMARK_CAPTURE(BM_AnsiParser, Utf8Lines, 1);
BENCHMARK_CAPTURE(BM_Decode, Utf8, Encoding::Utf8);
BENCHMARK_CAPTURE(BM_Decode, Gbk, Encoding::Gbk);
BENCHMARK_CAPTURE(BM_Decode, Big5, Encoding::Big5);

}  // namespace
