// The saved connections file: read as a user wrote it, written back in the order of use with
// every line it does not own kept.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "settings/Connections.h"
#include "tests/support/TempDir.h"

namespace qilfen {
namespace {

// Takes one connections file through load, change, save, reload and removal, checking both what
// the list answers and what the bytes on disk hold. Put and Remove change the list, and Save must
// succeed before the file is looked at again. ReadAll gives the raw text, so that comments and
// unknown keys, which the list does not report here, can be checked as well.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Connections, AHandWrittenFileIsReadAndKeptAcrossSaves) {
  test::TempDir dir;
  const std::string path = ConnectionsPath(dir.Path() + "/Qilfen.ini");
  EXPECT_EQ(path, dir.Path() + "/Qilfen-connections.ini");
  std::ofstream(path, std::ios::binary) << "; my boards\n"
                                           "[Lab console]\n"
                                           "Address=rfc2217://10.0.0.5:7001\n"
                                           "Baud=1152\n"
                                           "; keep this\n"
                                           "Reconnect=0\n"
                                           "Colour=green\n"
                                           "[bbs]\n"
                                           "Address=telnet://bbs.example";
  ConnectionList list = ConnectionList::Load(path);
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"Lab console", "bbs"}));
  // The section is spelled "Lab console", so this lookup has to ignore case.
  const auto lab = list.Find("LAB CONSOLE");
  ASSERT_TRUE(lab);
  EXPECT_EQ(lab->Address, "rfc2217://10.0.0.5:7001");
  EXPECT_EQ(lab->Terminal.BaudCode, 1152);
  EXPECT_FALSE(lab->Opts.Reconnect);
  // The last line of this section has no line end; its address is compared after the save below.
  const auto bbs = list.Find("bbs");
  ASSERT_TRUE(bbs);
  EXPECT_EQ(bbs->Terminal, TerminalSettings{});  // keys it lacks keep their defaults
  EXPECT_FALSE(list.Find("nothing"));

  // Used last: first; its new values replace the old ones, nothing else of the file moves.
  Connection used = *bbs;
  used.Terminal.BaudCode = 96;
  used.Opts.TerminalType = "xterm-256color";
  list.Put(used);
  ASSERT_TRUE(list.Save());
  const std::string text = ReadAll(path);
  EXPECT_EQ(text.find("; my boards"), 0u);
  // Put moved bbs to the front. If [bbs] were lost, find would give npos, the largest value, and
  // the comparison would fail too.
  EXPECT_LT(text.find("[bbs]"), text.find("[Lab console]"));
  for (const char* kept : {"; keep this", "Colour=green", "Baud=1152"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  ConnectionList again = ConnectionList::Load(path);
  EXPECT_EQ(again.Names(), (std::vector<std::string>{"bbs", "Lab console"}));
  EXPECT_EQ(again.Find("bbs")->Terminal.BaudCode, 96);
  EXPECT_EQ(again.Find("bbs")->Opts.TerminalType, "xterm-256color");
  EXPECT_EQ(again.Find("bbs")->Address, "telnet://bbs.example");
  EXPECT_EQ(again.Find("Lab console")->Terminal.BaudCode, 1152);

  again.Remove("lab console");
  ASSERT_TRUE(again.Save());
  EXPECT_EQ(ConnectionList::Load(path).Names(), (std::vector<std::string>{"bbs"}));
  // Colour stood in the removed section: an unknown key goes with its connection.
  EXPECT_EQ(ReadAll(path).find("Colour"), std::string::npos);
}

}  // namespace
}  // namespace qilfen
