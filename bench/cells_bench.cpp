// The ANSI profile's cell screen beside libvterm on the same UTF-8 streams, fed in the
// receive pump's 1024-byte batches to screens of 80 x 24: a colour BBS stream (positioned
// menus in 16 and 256 colours, Chinese text, box drawing, erases) and plain UTF-8 lines.
// Until the ANSI grammar table exists, the tests' driver (tests/support/CellsTestDriver.h)
// reads the sequences for the cell screen; it decodes first and then parses, as the real
// table will. BM_CellScreenOperations times the screen alone: the operations the stream
// makes, recorded once and replayed. Also the decoders on their own. Rates are bytes of
// the stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "bench/Streams.h"
#include "core/CellScreen.h"
#include "core/Encoding.h"
#include "tests/support/CellsTestDriver.h"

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
  test::CellsTestDriver driver(screen, Encoding::Utf8);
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

// The stream read once into the screen operations it makes (what a parser's events would
// call), then only those operations timed: the cell screen's own cost under any parser.
struct Operation {
  enum Code : uint8_t { Print, PrintRun, Control, Move, Sgr, Mode } Kind;
  int A = 0;
  int B = 0;
};

class Recorder {
 public:
  std::vector<Operation> Operations;
  std::vector<std::vector<int>> Renditions;
  std::u32string Text;

  void Print(char32_t ch) { Add(Operation::Print, static_cast<int>(ch)); }
  void Print(std::u32string_view text) {
    Add(Operation::PrintRun, static_cast<int>(Text.size()), static_cast<int>(text.size()));
    Text += text;
  }
  void Backspace() { Add(Operation::Control, 0); }
  void Tab() { Add(Operation::Control, 1); }
  void LineFeed() { Add(Operation::Control, 2); }
  void CarriageReturn() { Add(Operation::Control, 3); }
  void Index() { Add(Operation::Control, 4); }
  void NextLine() { Add(Operation::Control, 5); }
  void ReverseIndex() { Add(Operation::Control, 6); }
  void SaveCursor() { Add(Operation::Control, 7); }
  void RestoreCursor() { Add(Operation::Control, 8); }
  void Reset() { Add(Operation::Control, 9); }
  void SetTabStop() { Add(Operation::Control, 10); }
  void CursorUp(int n) { Add(Operation::Move, 'A', n); }
  void CursorDown(int n) { Add(Operation::Move, 'B', n); }
  void CursorForward(int n) { Add(Operation::Move, 'C', n); }
  void CursorBackward(int n) { Add(Operation::Move, 'D', n); }
  void CursorNextLine(int n) { Add(Operation::Move, 'E', n); }
  void CursorPrecedingLine(int n) { Add(Operation::Move, 'F', n); }
  void CursorColumn(int n) { Add(Operation::Move, 'G', n); }
  void CursorLine(int n) { Add(Operation::Move, 'd', n); }
  void CursorPosition(int row, int column) { Add(Operation::Move, 'H', row << 16 | column); }
  void EraseInDisplay(int n) { Add(Operation::Move, 'J', n); }
  void EraseInLine(int n) { Add(Operation::Move, 'K', n); }
  void InsertLines(int n) { Add(Operation::Move, 'L', n); }
  void DeleteLines(int n) { Add(Operation::Move, 'M', n); }
  void InsertCharacters(int n) { Add(Operation::Move, '@', n); }
  void DeleteCharacters(int n) { Add(Operation::Move, 'P', n); }
  void EraseCharacters(int n) { Add(Operation::Move, 'X', n); }
  void RepeatCharacter(int n) { Add(Operation::Move, 'b', n); }
  void ScrollUp(int n) { Add(Operation::Move, 'S', n); }
  void ScrollDown(int n) { Add(Operation::Move, 'T', n); }
  void SetScrollRegion(int top, int bottom) { Add(Operation::Move, 'r', top << 16 | bottom); }
  void ClearTabStop(int n) { Add(Operation::Move, 'g', n); }
  void SelectGraphicRendition(std::span<const int> p) {
    Renditions.emplace_back(p.begin(), p.end());
    Add(Operation::Sgr, static_cast<int>(Renditions.size() - 1));
  }
  void SetPrivateMode(int mode, bool on) { Add(Operation::Mode, mode, on); }

 private:
  void Add(Operation::Code code, int a, int b = 0) { Operations.push_back({code, a, b}); }
};

void Replay(const Recorder& r, CellScreen& screen) {
  for (const Operation& op : r.Operations) {
    switch (op.Kind) {
      case Operation::Print:
        screen.Print(static_cast<char32_t>(op.A));
        break;
      case Operation::PrintRun:
        screen.Print(std::u32string_view(r.Text).substr(static_cast<size_t>(op.A),
                                                        static_cast<size_t>(op.B)));
        break;
      case Operation::Control:
        switch (op.A) {
          case 0:
            screen.Backspace();
            break;
          case 1:
            screen.Tab();
            break;
          case 2:
            screen.LineFeed();
            break;
          case 3:
            screen.CarriageReturn();
            break;
          case 4:
            screen.Index();
            break;
          case 5:
            screen.NextLine();
            break;
          case 6:
            screen.ReverseIndex();
            break;
          case 7:
            screen.SaveCursor();
            break;
          case 8:
            screen.RestoreCursor();
            break;
          case 9:
            screen.Reset();
            break;
          default:
            screen.SetTabStop();
            break;
        }
        break;
      case Operation::Move:
        switch (op.A) {
          case 'A':
            screen.CursorUp(op.B);
            break;
          case 'B':
            screen.CursorDown(op.B);
            break;
          case 'C':
            screen.CursorForward(op.B);
            break;
          case 'D':
            screen.CursorBackward(op.B);
            break;
          case 'E':
            screen.CursorNextLine(op.B);
            break;
          case 'F':
            screen.CursorPrecedingLine(op.B);
            break;
          case 'G':
            screen.CursorColumn(op.B);
            break;
          case 'd':
            screen.CursorLine(op.B);
            break;
          case 'H':
            screen.CursorPosition(op.B >> 16, op.B & 0xFFFF);
            break;
          case 'J':
            screen.EraseInDisplay(op.B);
            break;
          case 'K':
            screen.EraseInLine(op.B);
            break;
          case 'L':
            screen.InsertLines(op.B);
            break;
          case 'M':
            screen.DeleteLines(op.B);
            break;
          case '@':
            screen.InsertCharacters(op.B);
            break;
          case 'P':
            screen.DeleteCharacters(op.B);
            break;
          case 'X':
            screen.EraseCharacters(op.B);
            break;
          case 'b':
            screen.RepeatCharacter(op.B);
            break;
          case 'S':
            screen.ScrollUp(op.B);
            break;
          case 'T':
            screen.ScrollDown(op.B);
            break;
          case 'r':
            screen.SetScrollRegion(op.B >> 16, op.B & 0xFFFF);
            break;
          default:
            screen.ClearTabStop(op.B);
            break;
        }
        break;
      case Operation::Sgr:
        screen.SelectGraphicRendition(r.Renditions[static_cast<size_t>(op.A)]);
        break;
      case Operation::Mode:
        screen.SetPrivateMode(op.A, op.B != 0);
        break;
    }
  }
}

void BM_CellScreenOperations(benchmark::State& state, int which) {
  const std::string& stream = StreamOf(which);
  Recorder recorder;
  test::BasicCellsTestDriver<Recorder> driver(recorder, Encoding::Utf8);
  driver.Feed(stream);
  CellScreen screen(kColumns, kRows);
  state.counters["operations"] = static_cast<double>(recorder.Operations.size());
  for (auto _ : state) {
    Replay(recorder, screen);
    benchmark::DoNotOptimize(screen.At(0, 0));
    benchmark::ClobberMemory();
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
BENCHMARK_CAPTURE(BM_CellScreenOperations, ColourBbs, 0);
BENCHMARK_CAPTURE(BM_CellScreen, Utf8Lines, 1);
BENCHMARK_CAPTURE(BM_Vterm, Utf8Lines, 1);
BENCHMARK_CAPTURE(BM_CellScreenOperations, Utf8Lines, 1);
BENCHMARK_CAPTURE(BM_Decode, Utf8, Encoding::Utf8);
BENCHMARK_CAPTURE(BM_Decode, Gbk, Encoding::Gbk);
BENCHMARK_CAPTURE(BM_Decode, Big5, Encoding::Big5);

}  // namespace
