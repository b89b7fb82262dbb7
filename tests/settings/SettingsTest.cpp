// The INI layer and TerminalSettings in Qilfen.ini.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace qilfen {
namespace {

using test::ScopedFileSizeLimit;
using test::TempDir;

// Checks the settings file from the bytes up: IniFile reading and writing text in memory, the
// profile functions doing the same on a path, and then the settings loaded and saved through them.
// Tables compare whole files, so a line that should have stayed untouched shows up as a
// difference. The disk tests use a temporary folder of their own and look at what is left there
// after refused, failed and in-place writes. Loads fill a struct that already holds defaults, so a
// missing key keeps what was there. The text here is the exact file that default settings produce.
const std::string kDefaultFile =
    "[Terminal Setting]\r\n"
    "Comm Port=1\r\n"
    "Baud=24\r\n"
    "Parity=n\r\n"
    "Stop Bits=1\r\n"
    "Data Bits=8\r\n"
    "Modem Initial Sequence=ATZ\r\n"
    "\r\n"
    "[Dialing]\r\n"
    "DialStart=ATDT\r\n"
    "PhoneNumber=555-0100\r\n";

// ---------------------------------------------------------------- reading text

struct ReadCase {
  // Also becomes the end of the test's name, so it must be unique in its table and hold letters,
  // digits or underscores only, as GoogleTest requires.
  const char* Name;
  // A std::string, not a C string, because a case may hold NUL bytes and then gives its length
  // itself.
  std::string File;
  std::string Section, Key, Fallback;
  // Counts a closing NUL, like the size of a C buffer: 51 gives at most 50 characters, and 2 gives
  // "C" from "COM2".
  int Capacity;
  std::string Expected;
};
// GoogleTest calls this to show the parameter in its messages; the name is printed instead of file
// bytes that may be binary.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.Name; }

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, GivesValueOrDefault) {
  const ReadCase& c = GetParam();
  IniFile ini = IniFile::FromBytes(c.File);
  EXPECT_EQ(ini.ReadText(c.Section, c.Key, c.Fallback, c.Capacity), c.Expected);
}

const std::string k60(60, 'x');

// The search stops at the first section of the name: in KeyOnlyInSecondDuplicate the key exists
// further down and the fallback is still given. The fallback is cut like a value, "dflt" at
// capacity 3 being "df". A header without its closing bracket opens a section all the same. The
// length 14 in ValueEndsAtNul keeps the bytes after the NUL in the input.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(
        ReadCase{"Plain", "[S]\r\nK=v\r\n", "S", "K", "d", 51, "v"},
        ReadCase{"LfFile", "[S]\nK=v\nL=w\n", "S", "L", "d", 51, "w"},
        ReadCase{"NoFinalLineEnd", "[S]\r\nK=v", "S", "K", "d", 51, "v"},
        ReadCase{"NamesIgnoreCase", "[terminal SETTING]\r\nbAuD=96\r\n", "Terminal Setting", "Baud",
                 "d", 51, "96"},
        ReadCase{"BlanksAroundNamesAndValue", "  [ S ]  \r\n  K  =  v w  \r\n", "S", "K", "d", 51,
                 "v w"},
        ReadCase{"QuotesStripped", "[S]\r\nK=\"a b\"\r\n", "S", "K", "d", 51, "a b"},
        ReadCase{"EmptyValueIsNotMissing", "[S]\r\nK=\r\n", "S", "K", "d", 51, ""},
        ReadCase{"MissingKey", "[S]\r\nK=v\r\n", "S", "X", "dflt", 51, "dflt"},
        ReadCase{"MissingSection", "[S]\r\nK=v\r\n", "T", "K", "dflt", 51, "dflt"},
        ReadCase{"EmptyFile", "", "S", "K", "dflt", 51, "dflt"},
        ReadCase{"KeyOfOtherSection", "[A]\r\nK=a\r\n[B]\r\nJ=b\r\n", "B", "K", "d", 51, "d"},
        ReadCase{"KeyBeforeAnySection", "K=top\r\n[S]\r\nJ=1\r\n", "S", "K", "d", 51, "d"},
        ReadCase{"DuplicateKeyFirstWins", "[S]\r\nK=first\r\nK=second\r\n", "S", "K", "d", 51,
                 "first"},
        ReadCase{"DuplicateSectionFirstWins", "[S]\r\nK=first\r\n[S]\r\nK=second\r\n", "S", "K",
                 "d", 51, "first"},
        ReadCase{"KeyOnlyInSecondDuplicate", "[S]\r\nA=1\r\n[s]\r\nK=second\r\n", "S", "K", "d", 51,
                 "d"},
        ReadCase{"LineWithoutEqualsIsNoKey", "[S]\r\nK\r\nK v\r\n", "S", "K", "d", 51, "d"},
        ReadCase{"CommentIsNoKey", "[S]\r\n;K=c\r\n", "S", "K", "d", 51, "d"},
        ReadCase{"ValueEndsAtNul", std::string("[S]\r\nK=ab\0cd\r\n", 14), "S", "K", "d", 51, "ab"},
        ReadCase{"EightBitUnchanged", "[S]\r\nK=\xb0\xa1\xff\x80~{\r\n", "S", "K", "d", 51,
                 "\xb0\xa1\xff\x80~{"},
        ReadCase{"EqualsInValue", "[S]\r\nK=a=b\r\n", "S", "K", "d", 51, "a=b"},
        ReadCase{"CutToCapacity", "[S]\r\nK=" + k60 + "\r\n", "S", "K", "d", 51,
                 std::string(50, 'x')},
        ReadCase{"CapacityTwoKeepsOneChar", "[S]\r\nK=COM2\r\n", "S", "K", "d", 2, "C"},
        ReadCase{"DefaultCutToo", "[S]\r\n", "S", "K", "dflt", 3, "df"},
        ReadCase{"SectionWithoutBracket", "[S\r\nK=v\r\n", "S", "K", "d", 51, "v"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct IntCase {
  std::string Value;  // empty optional: the key is missing
  // Tells a missing key from an empty value: both have "" in Value, but the empty one reads as 0
  // and the missing one as the fallback 777.
  bool Present;
  uint32_t Expected;
};

TEST(IniReadInt, LeadingDigitsOrZeroOrDefault) {
  // Digits count up to the first other character, so 12abc is 12. A minus sign is no digit, which
  // makes -5 read as 0, and a number beyond 32 bits stops at UINT32_MAX instead of wrapping.
  const IntCase cases[] = {
      {"96", true, 96},   {"9600", true, 9600}, {"12abc", true, 12},
      {"abc", true, 0},   {"", true, 0},        {"-5", true, 0},
      {" 48 ", true, 48}, {"007", true, 7},     {"99999999999", true, UINT32_MAX},
      {"", false, 777},
  };
  for (const IntCase& c : cases) {
    IniFile ini = IniFile::FromBytes(c.Present ? "[S]\r\nBaud=" + c.Value + "\r\n" : "[S]\r\n");
    // Section and key are asked for in another case than the file has them.
    EXPECT_EQ(ini.ReadInt("s", "BAUD", 777), c.Expected) << "value '" << c.Value << "'";
  }
}

// ---------------------------------------------------------------- writing text

struct WriteCase {
  const char* Name;
  // Before and After are complete files, so line ends, blank lines and foreign bytes are compared
  // too.
  std::string Before, Section, Key, Value, After;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.Name; }

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, ChangesOnlyItsLine) {
  const WriteCase& c = GetParam();
  IniFile ini = IniFile::FromBytes(c.Before);
  ini.WriteText(c.Section, c.Key, c.Value);
  EXPECT_EQ(ini.Bytes(), c.After);
}

// A replaced line keeps the file's spelling of the key but loses its blanks: "  k = old  " becomes
// "k=new". A new key goes after the last line of its section, before the blank line that parts it
// from the next. A new section gets a blank line in front unless the file is empty, with the line
// ends the file uses. A value is cut at its first line end, so "1" is what remains in
// ValueCannotAddLines.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    ::testing::Values(
        WriteCase{"NewFileUsesCrLf", "", "S", "K", "v", "[S]\r\nK=v\r\n"},
        WriteCase{"ReplaceKeepsOtherLines",
                  "; note\r\n[S]\r\nA=1\r\n  k = old  \r\nodd line\r\n[T]\r\nK=t\r\n", "s", "K",
                  "new", "; note\r\n[S]\r\nA=1\r\nk=new\r\nodd line\r\n[T]\r\nK=t\r\n"},
        WriteCase{"ReplaceFirstOfDuplicates", "[S]\r\nK=1\r\nK=2\r\n", "S", "K", "x",
                  "[S]\r\nK=x\r\nK=2\r\n"},
        WriteCase{"AddKeyAfterLastOfSection", "[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n", "S", "K", "v",
                  "[S]\r\nA=1\r\nK=v\r\n\r\n[T]\r\nB=2\r\n"},
        WriteCase{"AddKeyToEmptySectionAtEnd", "[S]", "S", "K", "v", "[S]\r\nK=v\r\n"},
        WriteCase{"AddSectionToLfFile", "[A]\nB=1\n", "S", "K", "v", "[A]\nB=1\n\n[S]\nK=v\n"},
        WriteCase{"AddSectionAfterUnendedLine", "[A]\r\nB=1", "S", "K", "v",
                  "[A]\r\nB=1\r\n\r\n[S]\r\nK=v\r\n"},
        WriteCase{"MixedEndsKeptPerLine", "[S]\nA=1\r\nK=0\n", "S", "K", "9", "[S]\nA=1\r\nK=9\n"},
        WriteCase{"EmptyValue", "[S]\r\nK=v\r\n", "S", "K", "", "[S]\r\nK=\r\n"},
        WriteCase{"EightBitAndBinaryLinesKept", "[S]\r\n\x01\xff\x80junk\r\nK=a\r\n", "S", "K",
                  "\xb0\xa1", "[S]\r\n\x01\xff\x80junk\r\nK=\xb0\xa1\r\n"},
        WriteCase{"ValueCannotAddLines", "[S]\r\nK=v\r\n", "S", "K", "1\r\n[Ports]\r\nCom1=/x",
                  "[S]\r\nK=1\r\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(IniWrite, NulBytesInOtherLinesSurvive) {
  // The length is given because the constructor would otherwise stop at the NUL: 5 bytes of
  // header, 7 for the X line with its NUL, 5 for the K line.
  const std::string before("[S]\r\nX=a\0b\r\nK=1\r\n", 17);
  IniFile ini = IniFile::FromBytes(before);
  ini.WriteText("S", "K", "2");
  EXPECT_EQ(ini.Bytes(), std::string("[S]\r\nX=a\0b\r\nK=2\r\n", 17));
}

// ---------------------------------------------------------------- the file on disk

TEST(IniFileDisk, MissingFileIsEmptyAndWriteCreatesIt) {
  TempDir dir;
  const std::string path = dir.File("Qilfen.ini");
  EXPECT_EQ(ReadProfileText("S", "K", "dflt", 51, path), "dflt");
  EXPECT_EQ(ReadProfileInt("S", "K", 5, path), 5u);
  WriteProfileText("S", "K", "v", path);
  // Each call loads, changes and saves the file by itself, so this one must find and keep the K
  // line of the call before.
  WriteProfileText("S", "L", "w", path);
  EXPECT_EQ(TempDir::Read(path), "[S]\r\nK=v\r\nL=w\r\n");
  EXPECT_EQ(ReadProfileText("S", "L", "d", 51, path), "w");
}

TEST(IniFileDisk, RefusedTargetsStayAsTheyWere) {
  TempDir dir;
  // A read-only file: not written even by root (who ignores permissions).
  const std::string readOnly = dir.Write("ro.ini", "[S]\r\nK=old\r\n");
  ::chmod(readOnly.c_str(), 0444);
  WriteProfileText("S", "K", "new", readOnly);
  EXPECT_EQ(TempDir::Read(readOnly), "[S]\r\nK=old\r\n");

  // A directory is neither read nor replaced.
  const std::string folder = dir.File("folder.ini");
  std::filesystem::create_directory(folder);
  WriteProfileText("S", "K", "new", folder);
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  // A FIFO is never opened (a read would block) and never replaced by a file.
  const std::string fifo = dir.File("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(ReadProfileText("S", "K", "dflt", 51, fifo), "dflt");
  WriteProfileText("S", "K", "new", fifo);
  struct stat st {};
  // The type is taken from the path again after the write: a file renamed over the FIFO would show
  // as a regular file here.
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A file in a folder that does not exist.
  WriteProfileText("S", "K", "new", dir.File("none/Qilfen.ini"));
  // The missing folder is not created on the way to the file.
  EXPECT_FALSE(TempDir::Exists(dir.File("none")));

  // The exact listing also shows that none of the refused writes left a temporary file behind.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"fifo.ini", "folder.ini", "ro.ini"}));
}

// Settings that cannot be saved by a rename are written in place, as an ordinary user
// would meet it (root writes into read-only folders); links stay links.
TEST(IniFileDisk, SavedInPlaceWhereNoRenameCanDo) {
  TempDir dir;
  const std::string old = "[Dialing]\r\nPhoneNumber=555-0100\r\n; kept\r\n";
  for (const test::SaveTarget& t : test::MakeSaveTargets(dir, "Qilfen.ini", old)) {
    // Taken before the save: a rename puts a new inode under the name, a write in place keeps the
    // old one. That difference is what InPlace is compared with below.
    const ino_t before = test::InodeOf(t.Save);
    TerminalSettings settings;
    settings.PhoneNumber = "555-0177";
    // The child shares the disk with the parent but not its memory, so its true means just that
    // the save ran to its end; the parent then reads the files to judge the result.
    EXPECT_TRUE(test::AsOrdinaryUser([&] {
      SaveSettings(t.Save, settings);
      return true;
    })) << t.Name;
    // A target can be reached by more than one name, and the new number and the kept comment must
    // be seen through each of them.
    for (const std::string& name : t.Names) {
      const std::string text = TempDir::Read(name);
      EXPECT_NE(text.find("PhoneNumber=555-0177\r\n"), std::string::npos) << t.Name << " " << name;
      EXPECT_NE(text.find("; kept\r\n"), std::string::npos) << t.Name << " " << name;
    }
    EXPECT_EQ(test::InodeOf(t.Save) == before, t.InPlace) << t.Name;
    if (t.Name == "SymlinkIntoAReadOnlyFolder") {
      EXPECT_TRUE(std::filesystem::is_symlink(t.Save));
    }
  }
  // A save the folder cannot take and the file refuses as well is still refused.
  const std::string locked = dir.File("ro/Qilfen.ini");
  ::chmod(locked.c_str(), 0444);
  // Here the check itself runs in the child, and its answer comes back as the exit status. It
  // passes when the new number is not in the file.
  EXPECT_TRUE(test::AsOrdinaryUser([&] {
    TerminalSettings settings;
    settings.PhoneNumber = "555-0199";
    SaveSettings(locked, settings);
    return TempDir::Read(locked).find("555-0199") == std::string::npos;
  }));
}

TEST(IniFileDisk, FailedWriteLeavesTheOldFileWhole) {
  // Replaced by a rename, and written in place (a second link): either way the old
  // content stays whole, under both names.
  for (const bool linked : {false, true}) {
    TempDir dir;
    // These are 12 bytes and the limit below is 16. The new file would need 59, with 50 of them
    // the value, so the write has to fail part way, while the old content still fits under the
    // limit.
    const std::string old = "[S]\r\nK=old\r\n";
    const std::string path = dir.Write("Qilfen.ini", old);
    // A rename would leave the second name on the old inode, so a file with two links is written
    // in place.
    if (linked) std::filesystem::create_hard_link(path, dir.File("other.ini"));
    {
      // The new file would be larger than any file may now grow.
      ScopedFileSizeLimit limit(old.size() + 4);
      WriteProfileText("S", "K", std::string(50, 'n'), path);
    }
    EXPECT_EQ(TempDir::Read(path), old) << linked;
    if (linked) {
      EXPECT_EQ(TempDir::Read(dir.File("other.ini")), old);
      // Nothing but the two names: no half-written temporary file remains.
      EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"Qilfen.ini", "other.ini"}));
    } else {
      EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"Qilfen.ini"}));
    }
  }
}

TEST(IniFileDisk, SymlinkedFileIsUpdatedThroughTheLink) {
  TempDir dir;
  const std::string target = dir.Write("real.ini", "[S]\nK=1\n");
  const std::string link = dir.File("Qilfen.ini");
  std::filesystem::create_symlink(target, link);
  WriteProfileText("S", "K", "2", link);
  // A rename onto the link's own path would turn it into a plain file and leave real.ini at K=1.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(TempDir::Read(target), "[S]\nK=2\n");
}

TEST(IniFileDisk, PermissionsOfTheFileAreKept) {
  TempDir dir;
  const std::string path = dir.Write("Qilfen.ini", "[S]\r\nK=1\r\n");
  ::chmod(path.c_str(), 0640);
  WriteProfileText("S", "K", "2", path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds. A save by rename makes a new file,
  // which has to be given the old mode or it would end up with that of its creation.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Hostile files: nothing crashes, and the keys that are there are still found.
TEST(IniFileDisk, BadInputIsSurvived) {
  // The seed is fixed, so the 64 KiB of noise are the same in each run and a failure can be
  // repeated.
  std::mt19937 random(7);
  std::string binary(1 << 16, '\0');
  for (char& c : binary) c = static_cast<char>(random());
  const std::string hugeLine(1 << 20, 'q');
  // What a file without a readable number has to give, taken from the struct so that the table
  // follows the default.
  const std::string phone = TerminalSettings{}.PhoneNumber;
  // Noise, a line of 1 MiB or 65536 empty lines must not hide a section that follows. A NUL after
  // the header does not spoil it, and one after the value ends the value. In the last case
  // PhoneNumber has no equals sign in the first [Dialing], and the second is not searched, so the
  // default stands.
  const std::pair<std::string, std::string> cases[] = {
      {binary, phone},
      {binary + "\r\n[Dialing]\r\nPhoneNumber=123\r\n", "123"},
      {hugeLine + "\r\n[Dialing]\r\nPhoneNumber=123\r\n", "123"},
      {"[Dialing]\r\nPhoneNumber=" + hugeLine + "\r\n", std::string(50, 'q')},
      {"[" + hugeLine + "\r\n[Dialing]\r\nPhoneNumber=123\r\n", "123"},
      {std::string(1 << 16, '\n') + "[Dialing]\nPhoneNumber=123\n", "123"},
      {std::string(1 << 16, '\0'), phone},
      {std::string("[Dialing]\0\r\nPhoneNumber=1\0\0", 27), "1"},
      {"[Dialing]\r\nPhoneNumber\r\n=\r\n==\r\n[Dialing]\r\nPhoneNumber=2\r\n", phone},
  };
  TempDir dir;
  for (const auto& [bytes, expectedPhone] : cases) {
    const std::string path = dir.Write("Qilfen.ini", bytes);
    TerminalSettings s;
    LoadSettings(path, s);
    EXPECT_EQ(s.PhoneNumber, expectedPhone);
    EXPECT_EQ(s.BaudCode, 24);
    // Saving over the same bytes and loading again must give equal settings: the writer has to
    // place its keys where the reader will find them, even in such a file.
    SaveSettings(path, s);
    TerminalSettings back;
    LoadSettings(path, back);
    EXPECT_EQ(back, s);
  }
}

// ---------------------------------------------------------------- TerminalSettings

TEST(Settings, DefaultsWithoutAFileAndTheFileWrittenAtExit) {
  TempDir dir;
  const std::string path = dir.File("Qilfen.ini");
  TerminalSettings s;
  LoadSettings(path, s);
  EXPECT_EQ(s, TerminalSettings{});
  EXPECT_EQ(s.CommPort, '1');
  EXPECT_EQ(s.BaudCode, 24);
  EXPECT_EQ(s.Parity, 'n');
  EXPECT_EQ(s.StopBits, '1');
  EXPECT_EQ(s.DataBits, '8');
  EXPECT_EQ(s.ModemInitialSequence, "ATZ");
  EXPECT_EQ(s.DialStart, "ATDT");
  // The number is checked by its shape, eight characters with a hyphen at the fourth; its text is
  // pinned by the file comparison below.
  EXPECT_EQ(s.PhoneNumber.size(), 8u);
  EXPECT_EQ(s.PhoneNumber[3], '-');
  SaveSettings(path, s);
  // Byte for byte: the order of sections and keys, CRLF ends and the blank line between the
  // sections all count.
  EXPECT_EQ(TempDir::Read(path), kDefaultFile);
}

// What the file holds -> the settings read (starting from the defaults).
struct LoadCase {
  const char* Name;
  std::string File;
  TerminalSettings Expected;
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.Name; }

// Starts from the defaults, so a case names just the fields its file changes. The parameter type
// also lets callers pass lambdas that take auto&.
TerminalSettings With(const std::function<void(TerminalSettings&)>& change) {
  TerminalSettings s;
  change(s);
  return s;
}

class SettingsLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoad, ReadsEachKeyWithItsOwnDefault) {
  TempDir dir;
  const std::string path = dir.Write("Qilfen.ini", GetParam().File);
  TerminalSettings s;
  LoadSettings(path, s);
  EXPECT_EQ(s, GetParam().Expected);
}

// Fields of one character take the first of the value, COM2 giving 'C', and an empty value gives
// '\0' instead of the default. Nothing is checked for sense, so parity x is taken. A baud code is
// held to 16 bits: 70000 becomes 65535, and a word becomes 0. A key in the wrong section counts as
// missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        LoadCase{"Full",
                 "[Terminal Setting]\nComm Port=3\nBaud=96\nParity=e\nStop Bits=2\n"
                 "Data Bits=7\nModem Initial Sequence=AT&F\n[Dialing]\nDialStart=ATDP\n"
                 "PhoneNumber=123-4567\n",
                 With([](auto& s) {
                   s.CommPort = '3';
                   s.BaudCode = 96;
                   s.Parity = 'e';
                   s.StopBits = '2';
                   s.DataBits = '7';
                   s.ModemInitialSequence = "AT&F";
                   s.DialStart = "ATDP";
                   s.PhoneNumber = "123-4567";
                 })},
        LoadCase{"WithoutStopBits",
                 "[Terminal Setting]\r\nComm Port=2\r\nBaud=12\r\nParity=o\r\nData Bits=7\r\n",
                 With([](auto& s) {
                   s.CommPort = '2';
                   s.BaudCode = 12;
                   s.Parity = 'o';
                   s.DataBits = '7';
                 })},
        LoadCase{"OnlyFirstCharacterCounts", "[Terminal Setting]\r\nComm Port=COM2\r\n",
                 With([](auto& s) { s.CommPort = 'C'; })},
        LoadCase{"EmptyParity", "[Terminal Setting]\r\nParity=\r\n",
                 With([](auto& s) { s.Parity = '\0'; })},
        LoadCase{"UncheckedValuesTaken",
                 "[Terminal Setting]\r\nComm Port=9\r\nParity=x\r\nData Bits=5\r\n",
                 With([](auto& s) {
                   s.CommPort = '9';
                   s.Parity = 'x';
                   s.DataBits = '5';
                 })},
        LoadCase{"BaudOfFourDigits", "[Terminal Setting]\r\nBaud=9600\r\n",
                 With([](auto& s) { s.BaudCode = 9600; })},
        LoadCase{"BaudNotADigit", "[Terminal Setting]\r\nBaud=fast\r\n",
                 With([](auto& s) { s.BaudCode = 0; })},
        LoadCase{"BaudBeyondSixteenBits", "[Terminal Setting]\r\nBaud=70000\r\n",
                 With([](auto& s) { s.BaudCode = 65535; })},
        LoadCase{"LongTextsCut",
                 "[Terminal Setting]\r\nModem Initial Sequence=" + k60 + "\r\n[Dialing]\r\n" +
                     "DialStart=" + k60 + "\r\nPhoneNumber=" + k60 + "\r\n",
                 With([](auto& s) {
                   // 60 characters are written and 50 come back, for the three texts alike.
                   s.ModemInitialSequence = s.DialStart = s.PhoneNumber = std::string(50, 'x');
                 })},
        LoadCase{"KeysInTheWrongSection",
                 "[Dialing]\r\nBaud=96\r\n[Terminal Setting]\r\n"
                 "PhoneNumber=1\r\n",
                 TerminalSettings{}},
        LoadCase{"CaseOfNames", "[TERMINAL SETTING]\r\nbaud=48\r\n[dialing]\r\nphonenumber=9\r\n",
                 With([](auto& s) {
                   s.BaudCode = 48;
                   s.PhoneNumber = "9";
                 })}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Settings, RoundTrips) {
  std::vector<TerminalSettings> rows;
  rows.push_back(TerminalSettings{});
  rows.push_back(With([](auto& s) {
    s.CommPort = '4';
    s.BaudCode = 12;
    s.Parity = 'o';
    s.StopBits = '2';
    s.DataBits = '7';
    // Fifty is the longest text that comes back whole; a 51st character would be cut by the load.
    s.ModemInitialSequence = std::string(50, 'M');
    s.DialStart = std::string(50, 'D');
    s.PhoneNumber = std::string(50, '9');
  }));
  rows.push_back(With([](auto& s) {
    // Written as an empty value and read back as '\0'. If the key were left out instead, the load
    // would keep what the struct already had.
    s.Parity = '\0';
    s.CommPort = '\0';
    s.ModemInitialSequence = "";
    s.DialStart = "";
    s.PhoneNumber = "";
  }));
  rows.push_back(With([](auto& s) {
    // Characters with a meaning elsewhere in the file, plus eight-bit bytes. The line is split at
    // its first equals sign, so one inside or at the start of a value belongs to the value.
    s.ModemInitialSequence = "AT\xb0\xa1\xff~{ }=;[x]";
    s.PhoneNumber = "=\x80\x9f";
  }));
  TempDir dir;
  for (const TerminalSettings& row : rows) {
    const std::string path = dir.File("Qilfen.ini");
    // Without this the next save would edit the file of the row before, and a key it failed to
    // write could still be there.
    std::filesystem::remove(path);
    SaveSettings(path, row);
    TerminalSettings back = With([](auto& s) {  // everything different from every row
      s.CommPort = '7';
      s.BaudCode = 7;
      s.Parity = 'z';
      s.StopBits = '7';
      s.DataBits = '7';
      s.ModemInitialSequence = s.DialStart = s.PhoneNumber = "other";
    });
    // With plain defaults in back, a field that the load skipped could match the row by chance.
    LoadSettings(path, back);
    EXPECT_EQ(back, row) << row.ModemInitialSequence;
  }
}

// A cut code would come back as another rate (1152, 115200 baud, as 115).
TEST(Settings, BaudWrittenWithAllItsDigits) {
  const std::pair<uint16_t, std::string> cases[] = {{12, "12"},     {96, "96"},      {0, "0"},
                                                    {192, "192"},   {1152, "1152"},  {9216, "9216"},
                                                    {9600, "9600"}, {65535, "65535"}};
  TempDir dir;
  for (const auto& [code, text] : cases) {
    const std::string path = dir.File("Qilfen.ini");
    std::filesystem::remove(path);
    TerminalSettings s;
    s.BaudCode = code;
    SaveSettings(path, s);
    // Looks at the text in the file as well as the number loaded: 1152 must stand there with its
    // four digits.
    EXPECT_EQ(IniFile::Load(path).Find("Terminal Setting", "Baud"), text) << code;
    TerminalSettings back;
    LoadSettings(path, back);
    EXPECT_EQ(back.BaudCode, code);
  }
}

TEST(Settings, EmptyParityWrittenAsEmptyValue) {
  TempDir dir;
  const std::string path = dir.File("Qilfen.ini");
  TerminalSettings s;
  s.Parity = '\0';
  SaveSettings(path, s);
  // The line end in front pins the start of the line and the one behind shows that nothing follows
  // the equals sign.
  EXPECT_NE(TempDir::Read(path).find("\r\nParity=\r\n"), std::string::npos);
}

// One atomic save gives exactly the file that eight single writes would give.
TEST(Settings, SaveEqualsEightSingleWritesAndKeepsOtherLines) {
  // An empty file, a complete one, one with LF ends and a key in another spelling, one with a
  // doubled section, and one with a line outside sections and no line end.
  const std::string starts[] = {
      "",
      kDefaultFile,
      "[Ports]\nCom1=/dev/ttyUSB0\n; mine\n[Dialing]\nphonenumber = 1\n\n[Other]\nx=1\n",
      "[Terminal Setting]\r\nBaud=96\r\n[Dialing]\r\n[Terminal Setting]\r\nParity=e\r\n",
      "no end",
  };
  // The fields not set here keep their defaults, so the single writes below have to spell those
  // out: n, 1, 8, ATZ and ATDT.
  TerminalSettings s = With([](auto& s) {
    s.CommPort = '2';
    s.BaudCode = 9600;
    s.PhoneNumber = "42";
  });
  TempDir dir;
  for (const std::string& start : starts) {
    const std::string one = dir.Write("one.ini", start);
    const std::string eight = dir.Write("eight.ini", start);
    SaveSettings(one, s);
    // The order matters where keys are missing: a new key is added after the last line of its
    // section, so another order of calls would give another file.
    WriteProfileText("Terminal Setting", "Comm Port", "2", eight);
    WriteProfileText("Terminal Setting", "Baud", "9600", eight);
    WriteProfileText("Terminal Setting", "Parity", "n", eight);
    WriteProfileText("Terminal Setting", "Stop Bits", "1", eight);
    WriteProfileText("Terminal Setting", "Data Bits", "8", eight);
    WriteProfileText("Terminal Setting", "Modem Initial Sequence", "ATZ", eight);
    WriteProfileText("Dialing", "DialStart", "ATDT", eight);
    WriteProfileText("Dialing", "PhoneNumber", "42", eight);
    EXPECT_EQ(TempDir::Read(one), TempDir::Read(eight)) << start;
  }
}

TEST(Settings, PortsSectionReadNeverWritten) {
  TempDir dir;
  // The names come back as Com1 and Com3 whatever their case in the file. The empty Com4 and the
  // unknown Com5 are left out of the map.
  const std::string file =
      "[ports]\r\ncom1 = /dev/pts/7\r\nCOM3=/dev/ttyUSB0\r\nCom4=\r\nCom5=/dev/x\r\n";
  const std::string path = dir.Write("Qilfen.ini", file);
  auto ports = LoadPortPaths(path);
  EXPECT_EQ(ports,
            (std::map<std::string, std::string>{{"Com1", "/dev/pts/7"}, {"Com3", "/dev/ttyUSB0"}}));
  SaveSettings(path, TerminalSettings{});
  // The old text must be an unchanged prefix: the missing sections are added after it, and [ports]
  // keeps its own spelling.
  EXPECT_EQ(TempDir::Read(path).substr(0, file.size()), file);
  EXPECT_TRUE(LoadPortPaths(dir.File("missing.ini")).empty());

  const std::string fresh = dir.File("fresh.ini");
  SaveSettings(fresh, TerminalSettings{});
  EXPECT_EQ(TempDir::Read(fresh).find("Ports"), std::string::npos);
}

TEST(Settings, PathIsTheCurrentDirectoryOfAnyLength) {
  TempDir dir;
  // The current directory belongs to the whole process, so it is kept here and put back before the
  // checks; tests that run later would otherwise start at the root.
  const auto saved = std::filesystem::current_path();
  // Well beyond 79 characters.
  std::string deep = dir.Path();
  // Six times 48 characters, so 288 beyond the temporary folder's own path.
  for (int i = 0; i < 6; ++i) deep += "/a-rather-long-folder-name-for-the-settings-test";
  std::filesystem::create_directories(deep);
  std::filesystem::current_path(deep);
  const std::string path = SettingsPath();
  std::filesystem::current_path("/");
  const std::string atRoot = SettingsPath();
  std::filesystem::current_path(saved);

  // The system reports the current directory with links resolved, while the temporary folder's
  // path may lead through one, so the expected path is resolved too.
  EXPECT_EQ(path, std::filesystem::canonical(deep).string() + "/Qilfen.ini");
  // The root already ends in a slash, and joining must not add a second one.
  EXPECT_EQ(atRoot, "/Qilfen.ini");
  // The path stays where it was computed: written there whatever the directory is now.
  SaveSettings(path, TerminalSettings{});
  EXPECT_EQ(TempDir::Read(deep + "/Qilfen.ini"), kDefaultFile);
}

// A file an editor saved with a byte-order mark: the first section is found, and the
// file is written back with the mark and no second copy of the section.
TEST(Settings, ByteOrderMarkIsKeptAndIsNotPartOfTheFirstLine) {
  const std::string bom = "\xEF\xBB\xBF";
  // The second body has blanks before the header, lower case and LF ends, so the mark has to be
  // skipped before the line is trimmed and compared.
  for (const std::string& body : {std::string("[Terminal Setting]\r\nBaud=96\r\nParity=e\r\n"),
                                  std::string("  [terminal setting]\nBaud=96\nParity=e\n")}) {
    TempDir dir;
    const std::string path = dir.Write("Qilfen.ini", bom + body);
    const auto load = LoadSettingsFile(path);
    EXPECT_EQ(load.Kept.Terminal.BaudCode, 96);
    EXPECT_EQ(load.Kept.Terminal.Parity, 'e');
    ASSERT_TRUE(SaveSettingsFile(path, load.Kept));
    const std::string saved = TempDir::Read(path);
    // The two keys already have these values, so the mark and the body stay as they were and the
    // missing keys come after them.
    EXPECT_EQ(saved.substr(0, bom.size() + body.size()), bom + body);
    std::string folded = saved;
    // Folding the case lets one search find either spelling. The cast is needed because tolower is
    // undefined for negative values, and the bytes of the mark are negative where char is signed.
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t sections = 0;
    // Moving on by one after a match is enough to avoid finding it again. A section that was not
    // recognised would have been added a second time, making the count 2.
    for (size_t at = 0; (at = folded.find("[terminal setting]", at)) != std::string::npos; ++at)
      ++sections;
    EXPECT_EQ(sections, 1u) << saved;
  }
  // A file of nothing but the mark gets its sections after it.
  IniFile only = IniFile::FromBytes(bom);
  only.WriteText("S", "K", "v");
  // The mark does not count as a line: no blank line or line end comes between it and the new
  // section.
  EXPECT_EQ(only.Bytes(), bom + "[S]\r\nK=v\r\n");
  EXPECT_EQ(only.Find("S", "K"), "v");
  // A mark anywhere else is text like any other.
  EXPECT_FALSE(IniFile::FromBytes("\r\n" + bom + "[S]\r\nK=v\r\n").Find("S", "K"));
}

// Terminal settings, options and ports from one read; the settings and options written back
// in one replace. The ports are the chooser's to write (at OK): a map read at start never
// puts back a device chosen since.
TEST(Settings, OneLoadGivesEverythingAndOneSaveKeepsIt) {
  TempDir dir;
  const std::string file =
      "; mine\r\n[Ports]\r\nCom2=/dev/ttyUSB3\r\n[Terminal Setting]\r\nBaud=1152\r\n"
      "[Options]\r\nFlow Control=h\r\nFont Size=300\r\nHistory Lines=many\r\n";
  const std::string path = dir.Write("Qilfen.ini", file);
  auto load = LoadSettingsFile(path);
  EXPECT_TRUE(load.Writable);
  EXPECT_EQ(load.Kept.Terminal.BaudCode, 1152);
  EXPECT_EQ(load.Kept.Terminal.Parity, 'n');
  EXPECT_EQ(load.Kept.Opts.Flow, FlowControl::RtsCts);
  EXPECT_EQ(load.Kept.Opts.FontSize, 72);
  EXPECT_EQ(load.Kept.Opts.HistoryLines, 10000);
  EXPECT_EQ(load.Kept.Ports, (PortPaths{{"Com2", "/dev/ttyUSB3"}}));
  // One for the font size clamped from 300 to 72 and one for the history that is not a number.
  EXPECT_EQ(load.Notices.size(), 2u);

  // From here on load.Kept.Ports is out of date: it still has ttyUSB3 while the file has ttyACM0.
  // The save below is given that old map and must not write it.
  ASSERT_TRUE(SavePortPath(path, "Com2", "/dev/ttyACM0"));  // chosen during the run
  load.Kept.Terminal.PhoneNumber = "42";
  ASSERT_TRUE(SaveSettingsFile(path, load.Kept));
  const std::string saved = TempDir::Read(path);
  // 36 bytes are the comment (8), the [Ports] header (9) and the Com2 line (19).
  EXPECT_EQ(saved.substr(0, 36), "; mine\r\n[Ports]\r\nCom2=/dev/ttyACM0\r\n") << saved;
  const auto again = LoadSettingsFile(path);
  EXPECT_EQ(again.Kept.Terminal, load.Kept.Terminal);
  EXPECT_EQ(again.Kept.Opts, load.Kept.Opts);
  EXPECT_EQ(again.Kept.Ports, (PortPaths{{"Com2", "/dev/ttyACM0"}}));
  // The options the load gave are what the file means: it keeps its own words for them.
  EXPECT_EQ(again.Notices, load.Notices);
  ASSERT_TRUE(SaveSettingsFile(path, again.Kept));
  // Saving what was just loaded changes no byte, although the file still says 300 and many where
  // 72 and 10000 are in use.
  EXPECT_EQ(TempDir::Read(path), saved);

  const auto none = LoadSettingsFile(dir.File("missing.ini"));
  EXPECT_EQ(none.Kept, KeptSettings{});
  // A missing file counts as writable, since the first save is what creates it.
  EXPECT_TRUE(none.Writable);
  EXPECT_TRUE(none.Notices.empty());
}

// A huge file (here a sparse one of 2 GiB) is not read, never written, and the load says so.
TEST(Settings, FileOverTheSizeLimitIsNeitherReadNorWritten) {
  TempDir dir;
  const std::string path = dir.Write("Qilfen.ini", "[Terminal Setting]\r\nBaud=96\r\n");
  // Growing the file this way leaves a hole that takes no disk space, so the test stays cheap. The
  // LL is needed: 2 << 30 does not fit in a 32-bit int.
  ASSERT_EQ(::truncate(path.c_str(), 2LL << 30), 0);
  const auto load = LoadSettingsFile(path);
  EXPECT_FALSE(load.Writable);
  // The Baud=96 at the start of the file is not taken either: a file over the limit gives plain
  // defaults, not a part of its content.
  EXPECT_EQ(load.Kept.Terminal, TerminalSettings{});
  ASSERT_EQ(load.Notices.size(), 1u);
  EXPECT_NE(load.Notices[0].find("larger than 128 MiB"), std::string::npos) << load.Notices[0];
  EXPECT_FALSE(SaveSettingsFile(path, load.Kept));
  SaveSettings(path, TerminalSettings{});
  // Both ways of saving ran before this, and the unchanged size shows that neither replaced the
  // file with a short one built from the defaults.
  EXPECT_EQ(std::filesystem::file_size(path), 2ULL << 30);
  EXPECT_EQ(IniFile::Load(path).State(), IniFile::LoadState::TooLarge);
}

}  // namespace
}  // namespace qilfen
