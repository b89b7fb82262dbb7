// A Qilfen.ini of 100 MB (empty lines around the settings): the window starts with the
// settings it holds and quits writing them back, and the process's peak memory grows by
// no more than about twice the file's size (shown, not checked, under AddressSanitizer).
// A program of its own, so the peak (getrusage's maxrss) is this test's alone.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/Dialogs.h"
#include "tests/shell/WindowTestSupport.h"
#include "tests/support/FakeCommDriver.h"
#include "tests/support/Sanitized.h"

namespace qilfen {
namespace {

long PeakKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(LargeSettingsFile, StartAndQuitInBoundedMemory) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath("Qilfen.ini").toStdString();
  const long long blank = 100LL << 20;
  {
    std::ofstream out(path, std::ios::binary);
    out << "[Terminal Setting]\r\nBaud=96\r\n";
    std::string lines;  // 1 MB at a time: the test itself stays small
    for (int i = 0; i < (1 << 19); ++i) lines += "\r\n";
    for (long long done = 0; done < blank; done += static_cast<long long>(lines.size()))
      out << lines;
    out << "[Dialing]\r\nPhoneNumber=555-0142\r\n";
  }
  const long long size = static_cast<long long>(std::filesystem::file_size(path));
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));

  FakeCommDriver driver;
  const long peakBefore = PeakKiB();
  QElapsedTimer clock;
  clock.start();
  auto* window = new TerminalWindow(driver);
  window->Create();
  const qint64 startMs = clock.restart();
  EXPECT_EQ(WindowInternals::Settings(*window).BaudCode, 96);
  EXPECT_EQ(WindowInternals::Settings(*window).PhoneNumber, "555-0142");
  WindowInternals::Settings(*window).DialStart = "ATDP";
  delete window;  // as after a confirmed quit: the settings are written
  const qint64 quitMs = clock.elapsed();
  const long growthKiB = PeakKiB() - peakBefore;
  QDir::setCurrent(before);

  std::ifstream in(path, std::ios::binary);
  std::string first(64, '\0');
  in.read(first.data(), 64);
  EXPECT_EQ(first.substr(0, 29), "[Terminal Setting]\r\nBaud=96\r\n");
  in.seekg(-120, std::ios::end);
  std::string tail(120, '\0');
  in.read(tail.data(), 120);
  EXPECT_NE(tail.find("DialStart=ATDP\r\n"), std::string::npos) << tail;
  EXPECT_NE(tail.find("PhoneNumber=555-0142\r\n"), std::string::npos) << tail;
  EXPECT_GE(static_cast<long long>(std::filesystem::file_size(path)), size);

  const long sizeKiB = static_cast<long>(size / 1024);
  if (!test::kSanitized) {
    EXPECT_LT(growthKiB, 2 * sizeKiB + 16L * 1024) << "peak grew by " << growthKiB << " KiB";
  }
  EXPECT_LT(startMs + quitMs, 30000);  // generous: the bound stated is a few seconds each
  RecordProperty("start_ms", static_cast<int>(startMs));
  RecordProperty("quit_ms", static_cast<int>(quitMs));
  RecordProperty("peak_growth_kib", static_cast<int>(growthKiB));
  std::printf("%lld-byte file: start %lld ms, quit %lld ms, peak RSS grew by %ld KiB (%.2fx)\n",
              size, static_cast<long long>(startMs), static_cast<long long>(quitMs), growthKiB,
              static_cast<double>(growthKiB) / static_cast<double>(sizeKiB));
}

}  // namespace
}  // namespace qilfen
