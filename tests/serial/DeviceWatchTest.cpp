// The wait for a device path: it says when the path is there again, whether the folder
// that holds it existed or not, and does not take a pty that another program got by the
// number of the one that went.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "serial/DeviceWatch.h"
#include "tests/support/PtyFixture.h"
#include "tests/support/TempDir.h"

namespace qilfen {
namespace {

using test::Pty;
using test::TempDir;

void Touch(const std::string& path) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path;
}

TEST(DeviceWatch, TellsWhenThePathIsThereAgain) {
  TempDir dir;
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"file in the folder", {"ttyUSB0"}},
      {"folders made first", {"serial/", "serial/by-id/", "serial/by-id/usb-1"}},
  };
  for (const auto& [name, steps] : cases) {
    const std::string path = dir.File(steps.back());
    DeviceWatch watch;
    QSignalSpy back(&watch, &DeviceWatch::MayBeBack);
    ASSERT_TRUE(watch.Start(path));
    QTest::qWait(1200);
    EXPECT_EQ(back.count(), 0) << name << ": nothing there yet";
    for (const std::string& step : steps) {
      if (step.back() == '/') {
        std::filesystem::create_directory(dir.File(step));
        QTest::qWait(50);
      } else {
        Touch(dir.File(step));
      }
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return back.count() > 0; }, 2000)) << name;
    watch.Stop();
    const auto seen = back.count();
    QTest::qWait(1200);
    EXPECT_EQ(back.count(), seen) << name << ": stopped";
  }
}

TEST(DeviceWatch, APtyIsTakenOnlyThroughALinkMadeAgain) {
  Pty pty;
  DeviceWatch watch;
  EXPECT_FALSE(watch.Start(pty.SlavePath()));
  EXPECT_FALSE(watch.Watching());

  TempDir dir;
  const std::string link = dir.File("modem");
  std::filesystem::create_symlink(pty.SlavePath(), link);
  QSignalSpy back(&watch, &DeviceWatch::MayBeBack);
  ASSERT_TRUE(watch.Start(link));
  QTest::qWait(1300);
  EXPECT_EQ(back.count(), 0) << "the old link names a pty it may not have named before";
  std::filesystem::remove(link);
  std::filesystem::create_symlink(pty.SlavePath(), link);
  EXPECT_TRUE(QTest::qWaitFor([&] { return back.count() > 0; }, 2000));
}

}  // namespace
}  // namespace qilfen
