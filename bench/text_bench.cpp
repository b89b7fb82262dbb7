// The text features' costs: the capture log fed a flood (text and raw, to a regular file,
// in receive batches of 1024 bytes), and a far end's worst cases for the text log (one
// endless line, a flood of bare CRs; log_bytes_per_byte: what the file grew by for each
// byte received), a screen line as UTF-8 text, and the memory the
// history holds at 10,000 lines (a counter: bytes of heap per line, from mallinfo2).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <string>

#include "Streams.h"
#include "core/ScreenText.h"
#include "serial/CaptureLog.h"
#include "shell/HistoryWindow.h"

namespace {

using namespace qilfen;

constexpr size_t kFloodBytes = 4 << 20;
constexpr int kBatch = 1024;

void LogStream(benchmark::State& state, const std::string& flood, bool raw, bool timestamps) {
  char path[] = "/tmp/qilfen-log-bench.XXXXXX";
  const int fd = ::mkstemp(path);
  ::close(fd);
  for (auto _ : state) {
    std::remove(path);
    CaptureLog log;
    log.Open(path, {.Raw = raw, .Timestamps = timestamps});
    for (size_t at = 0; at < flood.size(); at += kBatch) {
      const int n = static_cast<int>(std::min<size_t>(kBatch, flood.size() - at));
      if (!log.Write(flood.data() + at, n, DelimiterSet{}, true)) state.SkipWithError("write");
    }
    log.Close();
  }
  struct stat st {};
  ::stat(path, &st);
  state.counters["log_bytes_per_byte"] =
      static_cast<double>(st.st_size) / static_cast<double>(flood.size());
  std::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * flood.size()));
}

void LogFlood(benchmark::State& state, bool raw, bool timestamps) {
  LogStream(state, bench::Repeat(bench::FloodLines(), kFloodBytes), raw, timestamps);
}
BENCHMARK_CAPTURE(LogFlood, Text, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LogFlood, TextWithTimestamps, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LogFlood, Raw, true, false)->Unit(benchmark::kMillisecond);

// Printable text without a line end, and CRs alone, as a hostile far end sends them.
void LogEndlessLine(benchmark::State& state) {
  LogStream(state, bench::Repeat("endless line of text ~{VPND~} ", kFloodBytes), false, true);
}
BENCHMARK(LogEndlessLine)->Unit(benchmark::kMillisecond);

void LogCrFlood(benchmark::State& state) {
  LogStream(state, std::string(kFloodBytes, '\r'), false, true);
}
BENCHMARK(LogCrFlood)->Unit(benchmark::kMillisecond);

void ShownTextOfHzLines(benchmark::State& state) {
  const std::vector<std::string> lines = bench::HzScreenLines();
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      const auto* text = reinterpret_cast<const unsigned char*>(line.data());
      benchmark::DoNotOptimize(
          ShownText(ShownChars(text, static_cast<int>(line.size()), DelimiterSet{}, true)));
      bytes += line.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(ShownTextOfHzLines);

// Heap bytes per line of a full history of 10,000 lines of 78 characters, a tenth HZ.
void HistoryMemory(benchmark::State& state) {
  std::vector<std::string> lines;
  const std::string flood = bench::FloodLines();
  for (size_t at = 0, end; (end = flood.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(flood.substr(at, end - at));
  }
  double perLine = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    {
      ScreenHistory history(10000);
      for (int i = 0; i < 12000; ++i) history.Add(lines[i % lines.size()]);
      perLine = static_cast<double>(mallinfo2().uordblks - before) / history.Size();
    }
  }
  state.counters["heap_bytes_per_line"] = perLine;
  state.counters["heap_MiB_at_10000"] = perLine * 10000 / (1 << 20);
}
BENCHMARK(HistoryMemory)->Iterations(3);

// The history window holding 10,000 lines and a screen: heap for its document, and the
// time of a refresh after 60 more lines came (the most a batch can bring in its interval).
void HistoryWindowAtTenThousand(benchmark::State& state) {
  ScreenHistory history(10000);
  std::vector<std::string> screen;
  screen.reserve(60);
  for (int i = 0; i < 60; ++i) screen.push_back("screen line " + std::to_string(i));
  const size_t before = mallinfo2().uordblks;
  HistoryWindow window(history);
  int n = 0;
  for (; n < 10000; ++n) history.Add("history line " + std::to_string(n) + std::string(60, 'x'));
  window.Refresh(screen);
  const double heap = static_cast<double>(mallinfo2().uordblks - before);
  for (auto _ : state) {
    for (int i = 0; i < 60; ++i, ++n)
      history.Add("history line " + std::to_string(n) + std::string(60, 'x'));
    window.Refresh(screen);
  }
  state.counters["heap_MiB"] = heap / (1 << 20);
}
BENCHMARK(HistoryWindowAtTenThousand)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
