// Sending a text file down the line and saving the screen to a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "serial/TextTransfer.h"
#include "tests/support/FakeCommDriver.h"
#include "tests/support/PtyFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace qilfen {
namespace {

using test::ScopedFileSizeLimit;
using test::TempDir;
using Strings = std::vector<std::string>;

Strings ReadAllLines(const std::string& bytes) {
  size_t pos = 0;
  // Bytes pass through unsigned char so that 0xFF reads as 255; as a signed char it would become
  // -1, the value that ends the input. AtEnd is asked before each ReadLine, so an empty input
  // yields no lines rather than one empty line.
  DumpLineReader reader(
      [&]() -> int { return pos < bytes.size() ? static_cast<unsigned char>(bytes[pos++]) : -1; });
  Strings lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  return lines;
}

struct LineCase {
  const char* Name;
  std::string File;
  Strings Lines;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.Name; }

class DumpLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(DumpLines, SplitAsTheDumpSendsThem) {
  EXPECT_EQ(ReadAllLines(GetParam().File), GetParam().Lines);
}

const std::string kX80(80, 'x'), kX100(100, 'x');

// Inputs holding a NUL are built with an explicit length, since a bare literal would stop at it:
// "\0yy\rz" counts five bytes, and the "yy" between NUL and CR is dropped. Literals with "cd"
// after \x1a are cut in two because the compiler would read c and d as more hex digits. In
// LfThenCr the pair is not one line end: LF ends "a", then CR ends an empty line.
INSTANTIATE_TEST_SUITE_P(
    Cases, DumpLines,
    ::testing::Values(LineCase{"Empty", "", {}}, LineCase{"LastLineWithoutEnd", "abc", {"abc"}},
                      LineCase{"EndingWithLineEndAddsNoLine", "abc\r\n", {"abc"}},
                      LineCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                      LineCase{"LfAlone", "a\nb\nc", {"a", "b", "c"}},
                      LineCase{"CrAlone", "a\rb\r", {"a", "b"}},
                      LineCase{"EmptyLines", "\r\n\r\n\n", {"", "", ""}},
                      LineCase{"LfThenCr", "a\n\rb", {"a", "", "b"}},
                      LineCase{"LongLineGoesOutWhole", kX100 + "\r\nz", {kX100, "z"}},
                      LineCase{"ExactlyEighty", kX80 + "\r\ny", {kX80, "y"}},
                      LineCase{"LongLineWithLf", kX100 + "\nz\n", {kX100, "z"}},
                      LineCase{"NulEndsALongLine", kX100 + std::string("\0yy\rz", 5), {kX100, "z"}},
                      LineCase{"CtrlZMidLine",
                               "ab\x1a"
                               "cd\r\nef",
                               {"ab"}},
                      LineCase{"CtrlZAtLineStart",
                               "ab\r\n\x1a"
                               "cd\r\n",
                               {"ab"}},
                      LineCase{"CtrlZAfterANul", std::string("ab\0c\x1a\r\nz", 8), {"ab"}},
                      LineCase{
                          "UpToTheFirstNul", std::string("a\0b\r\n\0\r\nc", 9), {"a", "", "c"}},
                      LineCase{"EightBitUnchanged", "~{\xb0\xa1~}\r\n", {"~{\xb0\xa1~}"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The source gives two 'a', then -1, and would give 'b' from then on. Three calls in all prove
// that the reader remembers the end: a fourth would mean it asked again, and the file would seem
// to go on after the error.
TEST(DumpLines, ReadErrorEndsTheFileForGood) {
  int calls = 0;
  DumpLineReader reader([&]() -> int {
    ++calls;
    if (calls <= 2) return 'a';
    if (calls == 3) return -1;  // an error; a retry would give more
    return 'b';
  });
  ASSERT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "aa");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(calls, 3);
}

class Dump : public ::testing::Test {
 protected:
  Dump() { m_port = static_cast<int16_t>(m_driver.OpenComm("Com1", 1024, 4096)); }
  FakeCommDriver m_driver;
  int16_t m_port;
  TempDir m_dir;
};

// Pins the split into writes, not just the bytes: text and its CR are separate writes, an empty
// line is a CR alone, and CR LF or LF in the file both go out as CR. Of the 10000 'p', two whole
// pieces go first and the rest makes a third write before the CR.
TEST_F(Dump, EachLineIsOneWriteThenCarriageReturn) {
  const std::pair<std::string, Strings> cases[] = {
      {"ab\r\n\r\ncd", {"ab", "\r", "\r", "cd", "\r"}},
      {"", {}},
      {"one\ntwo\n", {"one", "\r", "two", "\r"}},
      {kX100 + "\r\n", {kX100, "\r"}},
      {std::string(200, 'L') + "\r\n", {std::string(200, 'L'), "\r"}},
      // Longer than a piece: consecutive writes, the same bytes on the wire, then CR.
      {std::string(10000, 'p') + "\n",
       {std::string(Transmitter::kPiece, 'p'), std::string(Transmitter::kPiece, 'p'),
        std::string(10000 - 2 * Transmitter::kPiece, 'p'), "\r"}},
      {std::string("\0x\r\n", 4), {"\r"}},
  };
  for (const auto& [file, writes] : cases) {
    m_driver.ClearCalls();
    EXPECT_EQ(DumpFile(m_driver, m_port, m_dir.Write("t.txt", file)), DumpResult::Sent);
    EXPECT_EQ(m_driver.Writes(m_port), writes);
  }
}

TEST_F(Dump, BinaryFileStopsAtCtrlZ) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // The file has 512 bytes, but its first Ctrl-Z stands at offset 26 (0x1A). Nothing from there on
  // is sent, so the second copy of the range must leave no trace in the writes.
  DumpFile(m_driver, m_port, m_dir.Write("bin", all + all));
  std::string controls = "\x0b\x0c";
  std::string beforeCtrlZ;
  for (int i = 0x0e; i < 0x1a; ++i) beforeCtrlZ += static_cast<char>(i);
  // 00..09 LF: a line that starts with NUL; 0B 0C CR; 0E..19 then Ctrl-Z ends the file.
  EXPECT_EQ(m_driver.Writes(m_port), (Strings{"\r", controls, "\r", beforeCtrlZ, "\r"}));
}

TEST_F(Dump, FiftyMegabytesGoOutWhole) {
  // 4000-byte lines with LF ends: each goes out whole, then CR.
  const std::string path = m_dir.File("big.txt");
  const std::string line = std::string(3999, 'w') + "\n";
  // 52428800 / 4000 is 13107 with a remainder, and the 1 added takes the file past 50 MB: 13108
  // lines, 52432000 bytes. One CR replaces each LF, so as many bytes go out as the file holds, in
  // 26216 writes, two a line.
  const long long lines = (50LL << 20) / static_cast<long long>(line.size()) + 1;
  {
    std::ofstream out(path, std::ios::binary);
    for (long long i = 0; i < lines; ++i) out << line;
  }
  // The checks below need only the byte total and the number of writes, so the fake is told not to
  // keep the 52 MB.
  m_driver.SetKeepBytes(false);
  EXPECT_EQ(DumpFile(m_driver, m_port, path), DumpResult::Sent);
  EXPECT_EQ(m_driver.BytesWritten(m_port), lines * 4000);
  EXPECT_EQ(static_cast<long long>(m_driver.Writes(m_port).size()), lines * 2);
}

TEST_F(Dump, OnlyRegularFilesAreOpened) {
  const std::string folder = m_dir.File("folder");
  std::filesystem::create_directory(folder);
  const std::string fifo = m_dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);  // opening it for reading would block
  test::Pty pty;
  const std::pair<std::string, std::string> cases[] = {
      {folder, "not a regular file"},
      {fifo, "not a regular file"},
      {m_dir.File("missing.txt"), "no such file or directory"},
      {"/dev/null", "not a regular file"},
      {pty.SlavePath(), "not a regular file"},
      {"", "no such file or directory"},
  };
  for (const auto& [path, why] : cases) {
    EXPECT_EQ(DumpFile(m_driver, m_port, path), DumpResult::NotFound) << path;
    std::string reason;
    EXPECT_EQ(DumpFileSource::Open(path, &reason), nullptr) << path;
    EXPECT_EQ(reason, why) << path;
  }
  EXPECT_TRUE(m_driver.CallsOf(FakeCommDriver::Op::Write).empty());

  // A file the user may not read.
  const std::string secret = m_dir.Write("secret.txt", "x\r\n");
  ::chmod(secret.c_str(), 0);
  ::chmod(m_dir.Path().c_str(), 0755);
  // Root may read a file whatever its mode, so the attempt is made as an ordinary user. The folder
  // was opened to 0755 for that user to reach the file; the refusal then comes from the file's own
  // mode 0.
  EXPECT_TRUE(test::AsOrdinaryUser([&] {
    std::string reason;
    return DumpFileSource::Open(secret, &reason) == nullptr && reason == "permission denied";
  }));
}

// A dump that ends before the size its file had at the start is not reported whole: a
// file cut while it is sent, a /proc file whose size says 0; one that grows or stays is.
TEST_F(Dump, FileThatEndsShortSaysSo) {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i) + "\r\n";
  struct Case {
    const char* Name;
    std::string Path;
    std::function<void(const std::string&)> Meanwhile;
    std::string Note;
  };
  const Case cases[] = {
      {"Whole", m_dir.Write("whole.txt", text), [](const std::string&) {}, ""},
      {"Grown", m_dir.Write("grown.txt", text),
       [](const std::string& path) { std::ofstream(path, std::ios::app) << "more\r\n"; }, ""},
      {"Truncated", m_dir.Write("cut.txt", text),
       [](const std::string& path) { ::truncate(path.c_str(), 100000); },
       "ended early: the file shrank"},
      {"ProcFile", "/proc/self/status", [](const std::string&) {},
       "ended early: the file says it is empty"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<DumpFileSource> source = DumpFileSource::Open(c.Path, nullptr);
    ASSERT_NE(source, nullptr) << c.Name;
    std::string out;
    // One Next comes before the change, so the file is altered under a source that is already open
    // and part way through its 300000 or so bytes.
    source->Next(out, 4096);
    c.Meanwhile(c.Path);
    while (source->Next(out, 4096)) {
    }
    EXPECT_EQ(source->EndedEarly(), c.Note) << c.Name;
    if (std::string(c.Name) == "Truncated") {
      EXPECT_LE(source->Count().Bytes, 100000);
    }
    // Whole and Grown must count exactly the starting size: the six bytes of "more\r\n" appended
    // to the second are left out.
    if (c.Note.empty()) {
      EXPECT_EQ(source->Count().Bytes, static_cast<long long>(text.size())) << c.Name;
    }
  }
}

// A closed port does not make the dump fail: the result is still Sent. The four write calls are
// two lines with a text and a CR each; they are made on the closed port, which records no bytes
// for any of them.
TEST_F(Dump, WithoutAPortTheFileIsReadAndNothingSent) {
  m_driver.CloseComm(m_port);
  EXPECT_EQ(DumpFile(m_driver, m_port, m_dir.Write("t.txt", "ab\r\ncd\r\n")), DumpResult::Sent);
  EXPECT_TRUE(m_driver.Writes(m_port).empty());
  EXPECT_EQ(m_driver.CallsOf(FakeCommDriver::Op::Write).size(), 4u);
}

// ---------------------------------------------------------------- screen save

std::string ExpectedSave(const ScreenBuffer& buffer) {
  std::string out;
  for (int i = 0; i < buffer.Count(); ++i)
    out += std::string(reinterpret_cast<const char*>(buffer.At(i).Text)) + "\r\n";
  return out;
}

// Fills the first four rows and the last one, which gets kLineCapacity bytes. The text is put
// straight into the rows, so SyncLength has to follow for each row touched.
void Fill(ScreenBuffer& buffer) {
  const char* rows[] = {"first line", "~{<V;*~} HZ", "\xb0\xa1 8-bit", ""};
  for (int i = 0; i < 4; ++i) std::strcpy(reinterpret_cast<char*>(buffer.At(i).Text), rows[i]);
  std::memset(buffer.At(59).Text, 'e', kLineCapacity);
  for (int i : {0, 1, 2, 3, 59}) buffer.At(i).SyncLength();
}

TEST(SaveScreen, SixtyLinesEachWithCrLf) {
  TempDir dir;
  ScreenBuffer empty;
  const std::string path = dir.File("screen.txt");
  ASSERT_TRUE(SaveScreen(empty, path).Ok);
  std::string sixtyEmpty;
  for (int i = 0; i < 60; ++i) sixtyEmpty += "\r\n";
  EXPECT_EQ(TempDir::Read(path), sixtyEmpty);

  ScreenBuffer filled;
  Fill(filled);
  dir.Write("old.txt", std::string(10000, 'o'));  // an existing file is replaced
  SaveResult r = SaveScreen(filled, dir.File("old.txt"));
  EXPECT_TRUE(r.Ok) << r.Error;
  const std::string saved = TempDir::Read(dir.File("old.txt"));
  EXPECT_EQ(saved, ExpectedSave(filled));
  // The ten characters of "first line", CR LF and two characters of the next row make 14, so the
  // HZ escape is saved as it stands. The last 83 bytes are 81 'e' and CR LF: the end of a full row
  // is not lost.
  EXPECT_EQ(saved.substr(0, 14), "first line\r\n~{");
  EXPECT_EQ(saved.substr(saved.size() - 83), std::string(81, 'e') + "\r\n");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"old.txt", "screen.txt"}));
}

TEST(SaveScreen, FailuresAreReportedAndNothingIsDestroyed) {
  TempDir dir;
  ScreenBuffer buffer;
  Fill(buffer);

  // A full device: written in place, never replaced; the reason names the path.
  SaveResult full = SaveScreen(buffer, "/dev/full");
  EXPECT_FALSE(full.Ok);
  EXPECT_NE(full.Error.find("/dev/full"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // A write that fails half way: the old file stays whole, no temporary file is left.
  const std::string old = "keep me\r\n";
  const std::string path = dir.Write("keep.txt", old);
  {
    // Sixty line ends alone take 120 bytes, so the save is bound to pass 64. The limit has a block
    // of its own, which lifts it before the file is read back and the later files are made.
    ScopedFileSizeLimit limit(64);  // the screen needs more
    SaveResult r = SaveScreen(buffer, path);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.empty());
  }
  EXPECT_EQ(TempDir::Read(path), old);

  // A read-only file (root too) is not replaced.
  const std::string readOnly = dir.Write("ro.txt", old);
  ::chmod(readOnly.c_str(), 0444);
  EXPECT_FALSE(SaveScreen(buffer, readOnly).Ok);
  EXPECT_EQ(TempDir::Read(readOnly), old);

  // Targets that cannot be files.
  const std::string folder = dir.File("folder");
  std::filesystem::create_directory(folder);
  EXPECT_FALSE(SaveScreen(buffer, folder).Ok);
  EXPECT_FALSE(SaveScreen(buffer, dir.File("none/screen.txt")).Ok);
  EXPECT_FALSE(SaveScreen(buffer, "").Ok);

  // A FIFO nobody reads: refused at once instead of blocking, and still a FIFO.
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_FALSE(SaveScreen(buffer, fifo).Ok);
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // Just the four entries the test itself made: none of the failed saves left a temporary file
  // behind.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"fifo", "folder", "keep.txt", "ro.txt"}));
}

// A target that cannot be replaced by a rename is written in place, as an ordinary user
// meets it; links stay links. A new file in a read-only folder cannot be made at all.
TEST(SaveScreen, InPlaceWhereNoRenameCanDo) {
  TempDir dir;
  ScreenBuffer buffer;
  Fill(buffer);
  const std::string expected = ExpectedSave(buffer);
  // Each target is saved through Save and read back through every path in Names. The old content
  // is 20000 'o', so any of it left behind the new text would break the comparison.
  for (const test::SaveTarget& t :
       test::MakeSaveTargets(dir, "screen.txt", std::string(20000, 'o'))) {
    const ino_t before = test::InodeOf(t.Save);
    EXPECT_TRUE(test::AsOrdinaryUser([&] { return SaveScreen(buffer, t.Save).Ok; })) << t.Name;
    for (const std::string& name : t.Names)
      EXPECT_EQ(TempDir::Read(name), expected) << t.Name << " " << name;
    // The inode tells the two ways apart: a rename puts a new file under the name, while writing
    // in place keeps the old one. A target expected to be replaced must therefore change its
    // inode, and one written in place must not.
    EXPECT_EQ(test::InodeOf(t.Save) == before, t.InPlace) << t.Name;
  }
  EXPECT_TRUE(test::AsOrdinaryUser([&] { return !SaveScreen(buffer, dir.File("ro/new.txt")).Ok; }));
  EXPECT_FALSE(TempDir::Exists(dir.File("ro/new.txt")));
}

TEST(SaveScreen, AFailedWriteInPlacePutsTheOldContentBack) {
  TempDir dir;
  const std::string old = "keep me\r\n";
  const std::string path = dir.Write("screen.txt", old);
  // The second name forces the save in place: a rename would leave other.txt on the old file and
  // part the two names. That is also why both names are read at the end.
  std::filesystem::create_hard_link(path, dir.File("other.txt"));
  ScreenBuffer buffer;
  Fill(buffer);
  SaveResult r;
  {
    // In place, a failure strikes after the old content has been touched, so it has to be
    // restored. The old text is 9 bytes and fits under the limit of 64, so putting it back can
    // succeed while the limit still holds.
    ScopedFileSizeLimit limit(64);  // the screen needs more
    r = SaveScreen(buffer, path);
  }
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find("put back"), std::string::npos) << r.Error;
  EXPECT_EQ(TempDir::Read(path), old);
  EXPECT_EQ(TempDir::Read(dir.File("other.txt")), old);
}

TEST(SaveScreen, ToATerminalDeviceInPlace) {
  test::Pty pty;
  ScreenBuffer buffer;
  Fill(buffer);
  const std::string expected = ExpectedSave(buffer);
  // The pty's buffer holds the whole screen, so the save does not wait for the reader.
  SaveResult r = SaveScreen(buffer, pty.SlavePath());
  EXPECT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(pty.Read(expected.size()), expected);
  struct stat st {};
  ASSERT_EQ(::stat(pty.SlavePath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
}  // namespace qilfen
