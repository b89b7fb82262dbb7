// The file side's costs: a 100 MB Qilfen.ini (empty lines around the settings) loaded and
// read as the window's start does, and loaded, written and saved as its exit does; the
// dump's reading of a 200 MB file that is mostly holes, and of 64 MB of text lines (the
// writes it would hand to the port, without a port); the dump of 8 MB of text lines through
// the Qt driver to a pty whose far end reads as fast as it can, with the queue filled for
// a fast line (4096 bytes) and for a slow one (256).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "serial/QtCommDriver.h"
#include "serial/TextTransfer.h"
#include "settings/IniFile.h"
#include "settings/Options.h"
#include "settings/SettingsFile.h"

namespace {

using namespace qilfen;

std::string TempPath(const char* name) { return std::string("/tmp/qilfen-files-bench-") + name; }

const std::string& LargeIni() {
  static const std::string kPath = [] {
    std::string p = TempPath("Qilfen.ini");
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << "[Terminal Setting]\r\nBaud=96\r\n";
    std::string lines;
    for (int i = 0; i < (1 << 19); ++i) lines += "\r\n";
    for (int mb = 0; mb < 100; ++mb) out << lines;
    out << "[Dialing]\r\nPhoneNumber=555-0142\r\n";
    return p;
  }();
  return kPath;
}

void BM_IniStart(benchmark::State& state) {
  const std::string& path = LargeIni();
  for (auto _ : state) {
    const IniFile ini = IniFile::Load(path);
    TerminalSettings settings;
    Options options;
    LoadSettings(ini, settings);
    LoadOptions(ini, options);
    benchmark::DoNotOptimize(settings.PhoneNumber.data());
    state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(ini.Bytes().size()));
  }
}
BENCHMARK(BM_IniStart)->Unit(benchmark::kMillisecond);

void BM_IniQuit(benchmark::State& state) {
  const std::string& path = LargeIni();
  int round = 0;
  for (auto _ : state) {
    IniFile ini = IniFile::Load(path);
    TerminalSettings settings;
    settings.DialStart = ++round % 2 ? "ATDP" : "ATDT";  // a change every time
    Options options;
    options.FontSize = round % 2 ? 14 : 0;
    WriteSettings(ini, settings);
    WriteOptions(ini, options);
    if (!ini.Save(path)) state.SkipWithError("save");
    state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(ini.Bytes().size()));
  }
}
BENCHMARK(BM_IniQuit)->Unit(benchmark::kMillisecond);

// Every write the dump would make, counted.
void ReadDump(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    std::unique_ptr<DumpFileSource> source = DumpFileSource::Open(path, nullptr);
    if (!source) {
      state.SkipWithError("open");
      return;
    }
    std::string write;
    long long writes = 0;
    while (source->Next(write, kTransmitQueue)) writes += !write.empty();
    benchmark::DoNotOptimize(writes);
    state.SetBytesProcessed(state.bytes_processed() + source->Count().Bytes);
  }
}

void BM_DumpSparse(benchmark::State& state) {
  static const std::string kPath = [] {
    std::string p = TempPath("sparse.txt");
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)::ftruncate(fd, 200LL << 20);
    for (long long at = 4 << 20; at < (200LL << 20); at += 4 << 20)
      (void)::pwrite(fd, "\nisland line\n", 13, at);
    ::close(fd);
    return p;
  }();
  ReadDump(state, kPath);
}
BENCHMARK(BM_DumpSparse)->Unit(benchmark::kMillisecond);

void BM_DumpLines(benchmark::State& state) {
  static const std::string kPath = [] {
    std::string p = TempPath("lines.txt");
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    const std::string line = std::string(98, 'l') + "\r\n";
    for (long long done = 0; done < (64LL << 20); done += 100) out << line;
    return p;
  }();
  ReadDump(state, kPath);
}
BENCHMARK(BM_DumpLines)->Unit(benchmark::kMillisecond);

void BM_DumpToPty(benchmark::State& state) {
  static const std::string kPath = [] {
    std::string p = TempPath("pty-lines.txt");
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    const std::string line = std::string(98, 'p') + "\r\n";
    for (long long done = 0; done < (8LL << 20); done += 100) out << line;
    return p;
  }();
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ::grantpt(master);
  ::unlockpt(master);
  termios raw{};
  ::tcgetattr(master, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(master, TCSANOW, &raw);
  QtCommDriver driver({{"Com1", ::ptsname(master)}});
  const int id = driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue);
  std::atomic<bool> stop{false};
  std::atomic<long long> got{0};
  std::thread reader([&] {
    char buffer[65536];
    while (!stop) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) got += n;
      }
    }
  });
  for (auto _ : state) {
    const long long before = got;
    Transmitter job(driver, static_cast<int16_t>(id), DumpFileSource::Open(kPath, nullptr));
    job.SetQueueTarget(static_cast<int>(state.range(0)));
    job.Start();
    while (job.Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The last queued bytes go out as the loop turns.
    while (got - before < job.BytesWritten())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.SetBytesProcessed(state.bytes_processed() + job.BytesWritten());
  }
  stop = true;
  reader.join();
  driver.CloseComm(id);
  ::close(master);
}
BENCHMARK(BM_DumpToPty)
    ->Arg(kTransmitQueue)
    ->Arg(Transmitter::kLeastQueue)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* name : {"Qilfen.ini", "sparse.txt", "lines.txt", "pty-lines.txt"})
    std::remove(TempPath(name).c_str());
  return 0;
}
