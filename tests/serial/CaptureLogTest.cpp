// The capture log: raw and text forms, lines still open at a batch end, timestamps, and a
// target that refuses more data.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <regex>
#include <sstream>

#include "serial/CaptureLog.h"
#include "serial/TextSave.h"
#include "tests/core/ShownTextCases.h"
#include "tests/support/TempDir.h"

namespace qilfen {
namespace {

using test::ScopedFileSizeLimit;
using test::TempDir;

// A BBS session: a cleared screen, a menu with an inverse title and HZ, a prompt that
// waits for the user, a reply echoed with a backspace, then the far end's goodbye.
const std::vector<std::string> kSession = {
    "\x1b[2J\x1b[1;1H\x1b[7mMain Menu\x1b[0m\r\n",
    "1) ~{VPND~} news\r\n2) mail ~{",
    "ND~}\r\n\r\nChoice: ",
    "x\b2\r\n",
    "\xc4\xe3\xba\xc3 bye\rNO CARRIER\n",
};
const char* kSessionText =
    "Main Menu\n"
    "1) \u4e2d\u6587 news\n"
    "2) mail \u6587\n"
    "\n"
    "Choice: 2\n"
    "\u4f60\u597d bye\n"
    "NO CARRIER\n";

std::string Joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const auto& p : parts) all += p;
  return all;
}

void WriteAll(CaptureLog& log, const std::vector<std::string>& batches, bool hzInputOff = true) {
  for (const auto& b : batches) {
    ASSERT_TRUE(log.Write(b.data(), static_cast<int>(b.size()), DelimiterSet{}, hzInputOff))
        << log.Error();
  }
}

TEST(CaptureLogTest, TextAndRawFormsOfASession) {
  TempDir dir;
  for (bool hzInputOff : {true, false}) {
    const std::string path = dir.File(hzInputOff ? "off.log" : "on.log");
    CaptureLog log;
    ASSERT_TRUE(log.Open(path, {}));
    WriteAll(log, kSession, hzInputOff);
    log.Close();
    EXPECT_EQ(TempDir::Read(path), kSessionText) << hzInputOff;
  }
  // Raw: the bytes as received, appended to what the file held.
  const std::string raw = dir.Write("raw.log", "before\n");
  CaptureLog log;
  ASSERT_TRUE(log.Open(raw, {.raw = true}));
  WriteAll(log, kSession);
  log.Close();
  EXPECT_EQ(TempDir::Read(raw), "before\n" + Joined(kSession));
}

// What a killed program leaves: the file after each batch, the open line as far as it went.
TEST(CaptureLogTest, OpenLineIsInTheFileAfterEachBatch) {
  TempDir dir;
  const std::string path = dir.Write("open.log", "old\n");
  CaptureLog log;
  ASSERT_TRUE(log.Open(path, {}));
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"Login: ", "old\nLogin:"},
      {"guest", "old\nLogin: guest"},
      {"\r\n~{VP", "old\nLogin: guest\n\u4e2d"},
      {"ND~}\r\n", "old\nLogin: guest\n\u4e2d\u6587\n"},
  };
  for (const auto& [batch, file] : steps) {
    ASSERT_TRUE(log.Write(batch.data(), static_cast<int>(batch.size()), DelimiterSet{}, true));
    EXPECT_EQ(TempDir::Read(path), file) << batch;
  }
}

TEST(CaptureLogTest, EveryLineAsTheScreenShowsIt) {
  TempDir dir;
  for (const test::ShownTextCase& c : test::ShownTextCases()) {
    const std::string path = dir.File(std::string(c.name) + ".log");
    CaptureLog log;
    ASSERT_TRUE(log.Open(path, {}));
    const std::string bytes = c.received + "\r\n";
    ASSERT_TRUE(log.Write(bytes.data(), static_cast<int>(bytes.size()), c.set, c.hzInputOff));
    log.Close();
    EXPECT_EQ(TempDir::Read(path), c.text + "\n") << c.name;
  }
}

TEST(CaptureLogTest, TimestampsStartEveryLineAndIncrease) {
  TempDir dir;
  const std::string path = dir.File("stamped.log");
  CaptureLog log;
  auto now = std::chrono::system_clock::now();
  log.SetClock([&now] { return now += std::chrono::milliseconds(1250); });
  ASSERT_TRUE(log.Open(path, {.timestamps = true}));
  WriteAll(log, kSession);
  log.Close();

  std::istringstream in(TempDir::Read(path));
  const std::regex stamped(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}) (.*))");
  std::vector<std::string> stamps;
  std::string text;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, stamped)) << line;
    stamps.push_back(m[1]);
    text += m[2].str() + "\n";
  }
  EXPECT_EQ(text, kSessionText);
  ASSERT_EQ(stamps.size(), 7u);
  // Lines begun in later batches carry later times; one batch's lines share its time.
  EXPECT_LT(stamps[0], stamps[1]);  // "1) ..." came in the second batch
  EXPECT_EQ(stamps[1], stamps[2]);  // "2) mail" began there too
  EXPECT_LT(stamps[2], stamps[3]);
  EXPECT_EQ(stamps[3], stamps[4]);  // the prompt began in the third batch
  EXPECT_LT(stamps[4], stamps[5]);
  EXPECT_EQ(stamps[5], stamps[6]);
}

TEST(CaptureLogTest, TargetThatTakesNoMoreClosesTheLogWithTheReason) {
  TempDir dir;
  struct Target {
    const char* name;
    std::string path;
    rlim_t limit;  // 0: none
    std::string reason;
    std::string kept;
  };
  const std::vector<Target> targets = {
      {"DevFull", "/dev/full", 0, std::strerror(ENOSPC), ""},
      {"FileSizeLimit", dir.File("limited.log"), 40, std::strerror(EFBIG),
       std::string(kSessionText).substr(0, 40)},  // as much as fits
  };
  for (const Target& t : targets) {
    for (bool raw : {false, true}) {
      if (t.limit) std::remove(t.path.c_str());  // a fresh file; never the device
      CaptureLog log;
      ASSERT_TRUE(log.Open(t.path, {.raw = raw})) << t.name;
      std::optional<ScopedFileSizeLimit> limit;
      if (t.limit) limit.emplace(t.limit);
      bool ok = true;
      for (const auto& b : kSession) {
        ok = log.Write(b.data(), static_cast<int>(b.size()), DelimiterSet{}, true);
        if (!ok) break;
      }
      limit.reset();
      EXPECT_FALSE(ok) << t.name;
      EXPECT_FALSE(log.IsOpen()) << t.name;
      EXPECT_EQ(log.Error(), t.reason) << t.name;
      // Nothing is written after the error (a later batch is refused at once).
      EXPECT_FALSE(log.Write("more\r\n", 6, DelimiterSet{}, true));
      if (t.limit && !raw) {
        EXPECT_EQ(TempDir::Read(t.path), t.kept);
      }
    }
  }
}

TEST(CaptureLogTest, FolderIsRefused) {
  TempDir dir;
  CaptureLog log;
  EXPECT_FALSE(log.Open(dir.Path(), {}));
  EXPECT_FALSE(log.Error().empty());
}

// The UTF-8 screen save writes what it is given, atomically, and says why it cannot.
TEST(TextSaveTest, WritesTextOrSaysWhy) {
  TempDir dir;
  const std::string path = dir.Write("screen.txt", "old");
  EXPECT_TRUE(SaveText("\u4e2d\u6587\n", path).ok);
  EXPECT_EQ(TempDir::Read(path), "\u4e2d\u6587\n");
  const SaveResult full = SaveText("x\n", "/dev/full");
  EXPECT_FALSE(full.ok);
  EXPECT_NE(full.error.find(std::strerror(ENOSPC)), std::string::npos) << full.error;
  {
    ScopedFileSizeLimit limit(4);
    EXPECT_FALSE(SaveText("longer than four\n", path).ok);
  }
  EXPECT_EQ(TempDir::Read(path), "\u4e2d\u6587\n");  // the old file stays whole
}

}  // namespace
}  // namespace qilfen
