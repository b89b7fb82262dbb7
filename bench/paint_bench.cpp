// Painting through the real main window on the offscreen platform: a full Redraw Screen of
// 60 HZ lines (unchanged, and after each switch of the input mode), and one receive batch of 1024
// bytes of text lines arriving on the bottom row (each line feed a one-line scroll of the retained
// image), each with and without the paint event that copies the image to the window. The window is
// made tall enough to show all 60 rows, so nothing is clipped away. Bytes come from a lean driver
// that only serves a buffer, so the figures are the window's own cost. Last, how long a typed
// key waits before it goes out while a flood keeps the receive queue full.
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QInputDevice>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/Streams.h"
#include "serial/CommDriver.h"
#include "serial/LineSession.h"
#include "shell/ScreenPresenter.h"
#include "shell/TerminalView.h"
#include "shell/TerminalWindow.h"

namespace {

using namespace qilfen;
using namespace qilfen::bench;

using Clock = std::chrono::steady_clock;

// One port, id 0, whose receive queue is a caller's buffer, or, in a flood, always full.
class BufferDriver : public CommDriver {
 public:
  void Load(const char* data, size_t size) {
    m_data = data;
    m_left = size;
  }
  size_t Left() const { return m_left; }
  // Every poll finds kReceiveQueue bytes waiting, taken from stream in turn; null ends it.
  void Flood(const std::string* stream) {
    m_flood = stream;
    m_floodOffset = 0;
    m_floodBytes = 0;
  }
  int64_t FloodBytes() const { return m_floodBytes; }
  // When a write last held ch (any thread may ask); 0 until then.
  void Watch(char ch) {
    m_watched = ch;
    m_wroteWatched.store(0);
  }
  int64_t WroteWatched() const { return m_wroteWatched.load(std::memory_order_acquire); }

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
  int WriteComm(int, const char* data, int count) override {
    if (m_watched != 0 && count > 0 && std::memchr(data, m_watched, static_cast<size_t>(count))) {
      m_wroteWatched.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
    }
    return count;
  }
  int GetCommError(int id, ComStat* stat) override {
    const size_t waiting = m_flood ? kReceiveQueue : std::min<size_t>(m_left, kReceiveQueue);
    stat->cbInQue = m_open && id == 0 ? static_cast<uint16_t>(waiting) : 0;
    return 0;
  }
  int ReadComm(int id, char* buffer, int count) override {
    if (m_flood && m_open && id == 0 && count > 0) {
      for (int i = 0; i < count; ++i) {
        buffer[i] = (*m_flood)[m_floodOffset];
        m_floodOffset = (m_floodOffset + 1) % m_flood->size();
      }
      m_floodBytes += count;
      return count;
    }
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
  const std::string* m_flood = nullptr;
  size_t m_floodOffset = 0;
  int64_t m_floodBytes = 0;
  char m_watched = 0;
  std::atomic<int64_t> m_wroteWatched{0};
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

// How long a key waits to go out: from the moment its event is queued for the window (by
// another thread, at random moments, as the platform queues input) to the write that sends
// it. With flood 1 the receive queue never empties, so the window runs receive batches back
// to back (its poll slice) and presents frames, and the key waits for the slice under way;
// flood 0 is the same key on an idle line. Time column: the median wait.
void BM_KeyWait(benchmark::State& state) {
  constexpr int kKeys = 300;
  const bool flood = state.range(0) != 0;
  FillScreenWithHz();
  Receive(kToBottomRow);
  const std::string stream = FloodLines();
  QInputDevice::primaryKeyboard();  // made here, not lazily by the typist's first key event
  std::vector<double> waits;        // ms
  int64_t floodBytes = 0;
  double floodSeconds = 0;
  for (auto _ : state) {
    waits.clear();
    const auto start = Clock::now();
    if (flood) {
      g_driver->Flood(&stream);
      g_window->Line().PollNow();  // from here on the poll goes on by itself while bytes wait
    }
    QEventLoop loop;
    std::thread typist([&] {
      std::mt19937 random(7);
      std::uniform_int_distribution<int> pauseUs(500, 5000);
      for (int i = 0; i < kKeys; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        g_driver->Watch('a');
        const auto queued = Clock::now();
        QCoreApplication::postEvent(
            g_window->View(), new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        while (g_driver->WroteWatched() == 0 && Clock::now() - queued < std::chrono::seconds(2)) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const int64_t wrote = g_driver->WroteWatched();
        if (wrote == 0) break;  // reported below
        waits.push_back(static_cast<double>(wrote - queued.time_since_epoch().count()) / 1e6);
      }
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    typist.join();
    floodBytes += g_driver->FloodBytes();
    floodSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    g_driver->Flood(nullptr);
    g_driver->Watch(0);
    QApplication::processEvents();  // the last poll finds the queue empty
    if (waits.size() != kKeys) {
      state.SkipWithError("a key did not go out within 2 s");
      return;
    }
    std::sort(waits.begin(), waits.end());
    state.SetIterationTime(waits[kKeys / 2] / 1e3);
  }
  state.counters["median_ms"] = waits[kKeys / 2];
  state.counters["p95_ms"] = waits[kKeys * 95 / 100];
  state.counters["max_ms"] = waits.back();
  state.counters["keys"] = kKeys;
  // The flood goes on meanwhile: MB/s received while the keys were typed.
  state.counters["flood_MBps"] = static_cast<double>(floodBytes) / 1e6 / floodSeconds;
}
BENCHMARK(BM_KeyWait)
    ->ArgNames({"flood"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
