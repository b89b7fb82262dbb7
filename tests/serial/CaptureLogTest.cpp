// The capture log: raw and text forms, lines still open at a batch end, timestamps, a
// target that refuses more data, a reader that goes away or stalls, a file changed under
// the log, and what a hostile far end can make the log cost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

#include "serial/CaptureLog.h"
#include "serial/TextSave.h"
#include "tests/core/ShownTextCases.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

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
  ASSERT_TRUE(log.Open(raw, {.Raw = true}));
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
    const std::string path = dir.File(std::string(c.Name) + ".log");
    CaptureLog log;
    ASSERT_TRUE(log.Open(path, {}));
    const std::string bytes = c.Received + "\r\n";
    ASSERT_TRUE(log.Write(bytes.data(), static_cast<int>(bytes.size()), c.Set, c.HzInputOff));
    log.Close();
    EXPECT_EQ(TempDir::Read(path), c.Text + "\n") << c.Name;
  }
}

TEST(CaptureLogTest, TimestampsStartEveryLineAndIncrease) {
  TempDir dir;
  const std::string path = dir.File("stamped.log");
  CaptureLog log;
  auto now = std::chrono::system_clock::now();
  log.SetClock([&now] { return now += std::chrono::milliseconds(1250); });
  ASSERT_TRUE(log.Open(path, {.Timestamps = true}));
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
    const char* Name;
    std::string Path;
    rlim_t Limit;  // 0: none
    std::string Reason;
    std::string Kept;
  };
  const std::vector<Target> targets = {
      {"DevFull", "/dev/full", 0, std::strerror(ENOSPC), ""},
      {"FileSizeLimit", dir.File("limited.log"), 40, std::strerror(EFBIG),
       std::string(kSessionText).substr(0, 40)},  // as much as fits
  };
  for (const Target& t : targets) {
    for (bool raw : {false, true}) {
      if (t.Limit) std::remove(t.Path.c_str());  // a fresh file; never the device
      CaptureLog log;
      ASSERT_TRUE(log.Open(t.Path, {.Raw = raw})) << t.Name;
      std::optional<ScopedFileSizeLimit> limit;
      if (t.Limit) limit.emplace(t.Limit);
      bool ok = true;
      for (const auto& b : kSession) {
        ok = log.Write(b.data(), static_cast<int>(b.size()), DelimiterSet{}, true);
        if (!ok) break;
      }
      limit.reset();
      EXPECT_FALSE(ok) << t.Name;
      EXPECT_FALSE(log.IsOpen()) << t.Name;
      EXPECT_EQ(log.Error(), t.Reason) << t.Name;
      // Nothing is written after the error (a later batch is refused at once).
      EXPECT_FALSE(log.Write("more\r\n", 6, DelimiterSet{}, true));
      if (t.Limit && !raw) {
        EXPECT_EQ(TempDir::Read(t.Path), t.Kept);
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
  EXPECT_TRUE(SaveText("\u4e2d\u6587\n", path).Ok);
  EXPECT_EQ(TempDir::Read(path), "\u4e2d\u6587\n");
  const SaveResult full = SaveText("x\n", "/dev/full");
  EXPECT_FALSE(full.Ok);
  EXPECT_NE(full.Error.find(std::strerror(ENOSPC)), std::string::npos) << full.Error;
  {
    ScopedFileSizeLimit limit(4);
    EXPECT_FALSE(SaveText("longer than four\n", path).Ok);
  }
  EXPECT_EQ(TempDir::Read(path), "\u4e2d\u6587\n");  // the old file stays whole
}

// A FIFO (as `--log f` with `head -n1 f` reading) whose reader goes away, before and while
// a backlog waits: the log stops with the reason and the program lives (SIGPIPE would
// kill it with the default action this test runs under).
TEST(CaptureLogTest, ReaderThatGoesAwayStopsTheLogAndKillsNothing) {
  ASSERT_EQ(std::signal(SIGPIPE, SIG_DFL), SIG_DFL);
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (bool raw : {false, true}) {
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    CaptureLog log;
    ASSERT_TRUE(log.Open(fifo, {.Raw = raw}));
    ASSERT_TRUE(log.Write("first\r\n", 7, DelimiterSet{}, true));
    char line[16] = {};
    EXPECT_EQ(::read(reader, line, sizeof line), 6 + raw);
    ::close(reader);
    EXPECT_FALSE(log.Write("second\r\n", 8, DelimiterSet{}, true));
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.Error(), "no program is reading from it any more");
  }
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));  // nothing left to strike later
}

// A reader that stalls: no write waits for it (the alarm ends a test that hangs), what it
// does not take waits in a bounded backlog that drains, in order, as it reads again, with
// the event loop turning; a backlog past the bound stops the log and says why.
TEST(CaptureLogTest, StalledReaderNeverBlocksAndOverflowStopsTheLog) {
  int argc = 1;
  char name[] = "capture";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  CaptureLog log;
  ASSERT_TRUE(log.Open(fifo, {.Raw = true}));
  ::alarm(60);
  std::string sent;
  std::string block(1000, 'x');
  for (int i = 0; log.Backlog() < kMaxLogBacklog / 2; ++i) {
    block[0] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(log.Write(block.data(), 1000, DelimiterSet{}, true)) << log.Error();
    sent += block;
  }
  // The reader takes it all again; the rest follows as the FIFO drains.
  std::string got;
  char buffer[65536];
  for (int turns = 0; got.size() < sent.size() && turns < 10000; ++turns) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size();
  EXPECT_EQ(log.Backlog(), 0u);
  // Stalled for good: the bound is reached and the log stops.
  bool stopped = false;
  for (int i = 0; i < 2 * static_cast<int>(kMaxLogBacklog / 1000) && !stopped; ++i)
    stopped = !log.Write(block.data(), 1000, DelimiterSet{}, true);
  ::alarm(0);
  EXPECT_TRUE(stopped);
  EXPECT_NE(log.Error().find("does not keep up"), std::string::npos) << log.Error();
  // A reader that goes while a backlog waits is found as the target drains.
  CaptureLog second;
  ASSERT_TRUE(second.Open(fifo, {.Raw = true}));
  while (second.Backlog() == 0) ASSERT_TRUE(second.Write(block.data(), 1000, DelimiterSet{}, true));
  std::string why;
  second.SetStoppedHandler([&] { why = second.Error(); });
  ::close(reader);
  for (int turns = 0; why.empty() && turns < 100; ++turns)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(why, "no program is reading from it any more");
  EXPECT_FALSE(second.IsOpen());
}

// Another program appends or cuts the file while a line is open: nothing the log did not
// write is cut, the line goes on at the end on a line of its own, and the log says so.
TEST(CaptureLogTest, FileChangedUnderTheOpenLineIsNeverCut) {
  struct Case {
    const char* Name;
    std::function<void(const std::string&)> Change;
    std::string File;
  };
  auto append = [](const std::string& text) {
    return [text](const std::string& path) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
      ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(fd);
    };
  };
  const Case cases[] = {
      {"Untouched", [](const std::string&) {}, "old\nLogin: guest\n"},
      {"AnotherWritersLine", append("other\n"), "old\nLogin:other\nLogin: guest\n"},
      {"AnotherWritersOpenLine", append("part"), "old\nLogin:part\nLogin: guest\n"},
      {"TruncatedOutside", [](const std::string& path) { ::truncate(path.c_str(), 0); },
       "Login: guest\n"},
      {"SameSizeOtherBytes",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY);
         ::pwrite(fd, "LOGIN:", 6, 4);
         ::close(fd);
       },
       "old\nLOGIN:\nLogin: guest\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Write(std::string(c.Name) + ".log", "old\n");
    CaptureLog log;
    ASSERT_TRUE(log.Open(path, {}));
    ASSERT_TRUE(log.Write("Login: ", 7, DelimiterSet{}, true));
    c.Change(path);
    ASSERT_TRUE(log.Write("guest\r\n", 7, DelimiterSet{}, true)) << c.Name << ": " << log.Error();
    EXPECT_EQ(TempDir::Read(path), c.File) << c.Name;
    EXPECT_EQ(log.TakeNotice().empty(), std::string(c.Name) == "Untouched") << c.Name;
  }
}

// A session ends its open line at the close, and a file left mid-line (a killed writer)
// gets a line end before the next session's first line; raw logs stay byte for byte.
TEST(CaptureLogTest, SessionsNeverGlueOntoAnOpenLine) {
  TempDir dir;
  const std::string path = dir.Write("sessions.log", "killed mid-li");
  for (const char* batch : {"prompt> ", "next\r\nopen"}) {
    CaptureLog log;
    ASSERT_TRUE(log.Open(path, {}));
    ASSERT_TRUE(log.Write(batch, static_cast<int>(std::strlen(batch)), DelimiterSet{}, true));
  }
  EXPECT_EQ(TempDir::Read(path), "killed mid-li\nprompt>\nnext\nopen\n");
  {
    CaptureLog log;  // an open line that shows nothing adds no line
    ASSERT_TRUE(log.Open(path, {}));
    ASSERT_TRUE(log.Write("\t \x07", 3, DelimiterSet{}, true));
  }
  EXPECT_EQ(TempDir::Read(path), "killed mid-li\nprompt>\nnext\nopen\n");
  const std::string raw = dir.Write("raw.log", "no end");
  CaptureLog log;
  ASSERT_TRUE(log.Open(raw, {.Raw = true}));
  ASSERT_TRUE(log.Write("more", 4, DelimiterSet{}, true));
  log.Close();
  EXPECT_EQ(TempDir::Read(raw), "no endmore");
}

// What a far end's stream costs in the text log: a line without end is written in pieces
// (each byte once, none lost), a run of CRs counts as one; fed whole or a byte at a time.
TEST(CaptureLogTest, LongLinesGoInPiecesAndCrRunsCollapse) {
  const std::string endless(3 * kLogPiece + 10, 'y');
  const std::string piece(kLogPiece, 'y');
  const std::pair<std::string, std::string> cases[] = {
      {endless, piece + "\n" + piece + "\n" + piece + "\n" + std::string(10, 'y') + "\n"},
      {piece + "\r\n\r\nnext\r\n", piece + "\n\nnext\n"},  // the line end after a cut adds none
      {"a\r\r\r\r\rb\r\n\r\r\n", "a\nb\n\n"},
      {std::string(100000, '\r') + "x\r", "\nx\n"},
  };
  TempDir dir;
  for (const auto& [stream, file] : cases) {
    for (size_t step : {stream.size(), size_t{1}, size_t{333}}) {
      const std::string path = dir.File("cost.log");
      std::remove(path.c_str());
      CaptureLog log;
      ASSERT_TRUE(log.Open(path, {}));
      for (size_t at = 0; at < stream.size(); at += step) {
        const int n = static_cast<int>(std::min(step, stream.size() - at));
        ASSERT_TRUE(log.Write(stream.data() + at, n, DelimiterSet{}, true));
      }
      log.Close();
      EXPECT_EQ(TempDir::Read(path), file) << stream.size() << " in steps of " << step;
    }
  }
}

// One rule for every writer: a file whose mode denies writing is refused, even to root.
TEST(CaptureLogTest, ReadOnlyFileIsRefusedEvenToRoot) {
  TempDir dir;
  const std::string path = dir.Write("ro.log", "kept\n");
  ::chmod(path.c_str(), 0444);
  CaptureLog log;
  EXPECT_FALSE(log.Open(path, {.Raw = true}));
  EXPECT_TRUE(log.Error() == "the file is read-only" || log.Error() == std::strerror(EACCES))
      << log.Error();
  EXPECT_EQ(TempDir::Read(path), "kept\n");
  EXPECT_FALSE(SaveText("x\n", path).Ok);
}

// A link planted in a shared sticky folder by another user is not followed by a save (the
// kernel's fs.protected_symlinks rule, kept by hand where the save resolves links itself);
// the user's own link there, and another's link in a folder of the user's, still are.
TEST(TextSaveTest, PlantedLinkInAStickyFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting another user's link needs root";
  TempDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  const uid_t user = test::OrdinaryUid();
  const uid_t other = user - 1;
  const std::string home = dir.File("home");
  const std::string shared = dir.File("shared");
  ::mkdir(home.c_str(), 0755);
  ::mkdir(shared.c_str(), 0777);
  ::chmod(shared.c_str(), 01777);
  ASSERT_EQ(::chown(home.c_str(), user, test::OrdinaryGid()), 0);
  struct Case {
    const char* Name;
    std::string Folder;
    uid_t LinkOwner;
    bool Followed;
  };
  const Case cases[] = {
      {"planted", shared, other, false},
      {"own", shared, user, true},
      {"othersInOwnFolder", home, other, true},
  };
  for (const Case& c : cases) {
    const std::string victim = home + "/" + c.Name + ".txt";
    dir.Write("home/" + std::string(c.Name) + ".txt", "precious\n");
    ASSERT_EQ(::chown(victim.c_str(), user, test::OrdinaryGid()), 0);
    const std::string link = c.Folder + "/" + c.Name + "-screen.txt";
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.LinkOwner, test::OrdinaryGid()), 0);
    const bool saved = test::AsOrdinaryUser([&] { return SaveText("saved\n", link).Ok; });
    EXPECT_EQ(saved, c.Followed) << c.Name;
    EXPECT_EQ(TempDir::Read(victim), c.Followed ? "saved\n" : "precious\n") << c.Name;
  }
  const SaveResult refused = SaveText("x\n", shared + "/planted-screen.txt");
  EXPECT_NE(refused.Error.find(std::strerror(EACCES)), std::string::npos) << refused.Error;
}

}  // namespace
}  // namespace qilfen
