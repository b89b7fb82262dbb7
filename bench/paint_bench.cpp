// Painting through the real main window on the offscreen platform: a full Redraw Screen of
// 60 HZ lines (unchanged, and after each switch of the input mode), and one receive batch of 1024
// bytes of text lines arriving on the bottom row (each line feed a one-line scroll of the retained
// image), each with and without the paint event that copies the image to the window. The window is
// made tall enough to show all 60 rows, so nothing is clipped away. Bytes come from a lean driver
// that only serves a buffer, so the figures are the window's own cost.
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/Streams.h"
#include "serial/CommDriver.h"
#include "shell/TerminalView.h"
#include "serial/LineSession.h"
#include "shell/ScreenPresenter.h"
#include "shell/TerminalWindow.h"

namespace {

using namespace qilfen;
using namespace qilfen::bench;

// One port, id 0, whose receive queue is a caller's buffer.
class BufferDriver : public CommDriver {
 public:
  void Load(const char* data, size_t size) {
    m_data = data;
    m_left = size;
  }
  size_t Left() const { return m_left; }

  int OpenComm(const std::string&, int, int) override {
    if (m_open) return -1;
    m_open = true;
    return 0;
  }
  int SetCommState(const Dcb&) override { return 0; }
  int CloseComm(int) override {
    m_open = false;
    return 0;
  }
  int WriteComm(int, const char*, int count) override { return count; }
  int GetCommError(int id, ComStat* stat) override {
    stat->cbInQue =
        m_open && id == 0 ? static_cast<uint16_t>(std::min<size_t>(m_left, kReceiveQueue)) : 0;
    return 0;
  }
  int ReadComm(int id, char* buffer, int count) override {
    if (!m_open || id != 0 || m_left == 0 || count <= 0) return 0;
    const size_t n = std::min<size_t>(m_left, static_cast<size_t>(count));
    std::memcpy(buffer, m_data, n);
    m_data += n;
    m_left -= n;
    return static_cast<int>(n);
  }
  int EscapeCommFunction(int, int) override { return 0; }

 private:
  bool m_open = false;
  const char* m_data = nullptr;
  size_t m_left = 0;
};

BufferDriver* g_driver = nullptr;
TerminalWindow* g_window = nullptr;

// What waits for the next display frame goes to the screen now.
void Present() {
  g_window->Presenter().PresentNow();
  QApplication::processEvents();
}

// Hands the bytes to the window batch by batch, as its poll takes them.
void Receive(const std::string& bytes) {
  g_driver->Load(bytes.data(), bytes.size());
  for (int guard = 0; guard < 100000 && g_driver->Left() > 0; ++guard) g_window->Line().PollNow();
  Present();
}

void FillScreenWithHz() {
  std::string bytes = "\x1b[2J";
  const std::vector<std::string> lines = HzScreenLines();
  for (int row = 1; row <= kScreenRows; ++row) {
    bytes += "\x1b[" + std::to_string(row) + ";1H" + lines[row - 1];
  }
  Receive(bytes);
}

int VisibleRows() {
  TerminalView* view = g_window->View();
  return view->viewport()->height() / view->LineHeight();
}

// Arg: 1 with the paint event that shows the image, 0 into the retained image only.
void BM_RedrawScreen(benchmark::State& state) {
  FillScreenWithHz();
  const bool present = state.range(0) != 0;
  for (auto _ : state) {
    g_window->Dispatch(RedrawScreenCommand);
    if (present) {
      Present();
    } else {
      state.PauseTiming();
      Present();
      state.ResumeTiming();
    }
  }
  state.counters["rows_visible"] = VisibleRows();
}
BENCHMARK(BM_RedrawScreen)->ArgNames({"present"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The input mode switched back and forth, each switch a Redraw Screen that shows the HZ
// delimiters or hides them, so every row changes (an unchanged screen costs next to nothing
// to redraw). Arg: 1 with the paint event.
void BM_RedrawAfterModeChange(benchmark::State& state) {
  FillScreenWithHz();
  const bool present = state.range(0) != 0;
  bool hzOn = false;
  for (auto _ : state) {
    hzOn = !hzOn;
    g_window->Dispatch(hzOn ? HzOnCommand : HzOffCommand);
    if (present) {
      Present();
    } else {
      state.PauseTiming();
      Present();
      state.ResumeTiming();
    }
  }
  g_window->Dispatch(HzOffCommand);
  state.counters["rows_visible"] = VisibleRows();
}
BENCHMARK(BM_RedrawAfterModeChange)
    ->ArgNames({"present"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// One receive batch of kReceiveQueue bytes taken in turn from a stream that repeats.
class Batches {
 public:
  explicit Batches(std::string stream) : m_stream(std::move(stream)) {}
  const char* Next() {
    for (size_t i = 0; i < sizeof m_batch; ++i) {
      m_batch[i] = m_stream[m_offset];
      m_offset = (m_offset + 1) % m_stream.size();
    }
    return m_batch;
  }

 private:
  std::string m_stream;
  size_t m_offset = 0;
  char m_batch[kReceiveQueue];
};

void RunBatches(benchmark::State& state, Batches& batches, bool present) {
  int64_t lineFeeds = 0;
  for (auto _ : state) {
    const char* batch = batches.Next();
    lineFeeds += std::count(batch, batch + kReceiveQueue, '\n');
    g_driver->Load(batch, kReceiveQueue);
    g_window->Line().PollNow();
    if (present) {
      Present();
    } else {
      state.PauseTiming();
      Present();
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kReceiveQueue);
  state.counters["line_feeds"] = static_cast<double>(lineFeeds) /
                                 static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["rows_visible"] = VisibleRows();
}

// Args: line length (80: about 12 line feeds, so one-line scrolls, per batch; 24: about
// 40), and 1 with the paint event.
void BM_PumpBatch(benchmark::State& state) {
  FillScreenWithHz();
  Receive(kToBottomRow);
  Batches batches(TextLines(static_cast<int>(state.range(0)), 4000));
  RunBatches(state, batches, state.range(1) != 0);
  if (g_window->Buffer()->CursorRow != kScreenRows)
    state.SkipWithError("cursor left the bottom row");
}
BENCHMARK(BM_PumpBatch)
    ->ArgNames({"line", "present"})
    ->Args({80, 0})
    ->Args({80, 1})
    ->Args({24, 0})
    ->Args({24, 1})
    ->Unit(benchmark::kMicrosecond);

// The BBS-like stream of the end-to-end run, batch by batch (a screen erase about every
// 1.3 kB). Arg: 1 with the paint event.
void BM_PumpBatchBbs(benchmark::State& state) {
  Receive("\x1b[2J\x1b[H");
  Batches batches(BbsScreens());
  RunBatches(state, batches, state.range(0) != 0);
}
BENCHMARK(BM_PumpBatchBbs)->ArgNames({"present"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  benchmark::Initialize(&argc, argv);
  QApplication app(argc, argv);
  // The window reads and writes Qilfen.ini in the current directory: keep it out of the tree.
  QTemporaryDir dir;
  if (!dir.isValid() || !QDir::setCurrent(dir.path())) return 1;

  BufferDriver driver;
  g_driver = &driver;
  auto* window = new TerminalWindow(driver);
  g_window = window;
  window->Create();
  window->show();
  window->activateWindow();
  window->View()->setFocus();
  QApplication::processEvents();
  window->StartLoop();
  QApplication::processEvents();
  // Tall enough for all 60 rows.
  const int missing = kScreenRows - VisibleRows();
  if (missing > 0)
    window->resize(window->width(), window->height() + missing * window->View()->LineHeight());
  QApplication::processEvents();
  if (VisibleRows() < kScreenRows) {
    std::fprintf(stderr, "the window shows only %d rows\n", VisibleRows());
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete window;
  return 0;
}
