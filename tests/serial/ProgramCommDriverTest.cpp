// Program lines on a pty this side holds: a shell's output and input, its window size and
// terminal type, its end, and the hang-up of one that will not go.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <cerrno>
#include <cstdlib>

#include "serial/ProgramCommDriver.h"
#include "tests/serial/LineWait.h"
#include "tests/support/TempDir.h"

namespace qilfen {
namespace {

using test::ReadLine;
using test::StageIs;

// A child still running gives 0 and one that has ended but is uncollected gives its pid, both
// false; ECHILD means the driver has already waited for it. Asking collects an ended child, so a
// second call would say true.
bool Reaped(int pid) { return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST(ProgramCommDriver, ArgumentsPutTheHostAfterDashes) {
  // The brackets around the host are dropped, and -p and -l appear only when the address gives a
  // port or a user. The text after exec: stays one argument, so the semicolon is left to the
  // shell.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"ssh://pi", {"ssh", "--", "pi"}},
      {"ssh://me@[::1]:2222", {"ssh", "-p", "2222", "-l", "me", "--", "::1"}},
      {"exec:echo a; echo b", {"/bin/sh", "-c", "echo a; echo b"}},
  };
  for (const auto& [text, args] : cases) EXPECT_EQ(ProgramArguments(*ParseLineAddress(text)), args);
}

TEST(ProgramCommDriver, AShellTypedToOnItsOwnPty) {
  ProgramCommDriver driver;
  driver.SetTerminal("xterm-256color", 100, 30);
  QSignalSpy gone(&driver, &LineDriver::PortGone);
  // The loop evals each typed line in this same shell, so the later writes run as commands and
  // exit 7 ends the program itself.
  const int id =
      driver.OpenComm("exec:echo T=$TERM; stty size; while read c; do eval \"$c\"; done", 0, 0);
  ASSERT_GE(id, 0) << driver.LastError().System;
  ASSERT_TRUE(StageIs(driver, id, LineStage::Connected));
  const int pid = driver.Status(id).ProcessId;
  ASSERT_GT(pid, 0);
  // stty prints rows before columns, so 100 by 30 reads as 30 100. It runs after the echo, so
  // waiting for it brings the T= line too.
  std::string out = ReadLine(driver, id, "30 100");
  EXPECT_NE(out.find("T=xterm-256color"), std::string::npos) << out;
  EXPECT_NE(out.find("30 100"), std::string::npos) << out;

  // Typing goes through the pty's line discipline as from a keyboard: CR ends the line.
  const std::string typed = "echo got:$((6*7))\r";
  driver.WriteComm(id, typed.data(), static_cast<int>(typed.size()));
  // The terminal's echo shows the typed $((6*7)); got:42 can come only from the shell working it
  // out.
  out = ReadLine(driver, id, "got:42");
  EXPECT_NE(out.find("got:42"), std::string::npos) << out;

  driver.SetWindowSize(id, 132, 43);
  const std::string size = "stty size\r";
  driver.WriteComm(id, size.data(), static_cast<int>(size.size()));
  out = ReadLine(driver, id, "43 132");
  EXPECT_NE(out.find("43 132"), std::string::npos) << out;

  // The program's end ends the line; its last words are still there to read.
  const std::string bye = "echo bye; exit 7\r";
  driver.WriteComm(id, bye.data(), static_cast<int>(bye.size()));
  ASSERT_TRUE(StageIs(driver, id, LineStage::Ended));
  EXPECT_EQ(driver.Status(id).ExitStatus, 7);
  EXPECT_EQ(driver.Status(id).Reason, "exit status 7");
  EXPECT_EQ(gone.count(), 1);
  EXPECT_EQ(driver.LastError().Reason, CommError::Kind::Gone);
  // In the echoed command, bye stands between a space and a semicolon; the line breaks around it
  // here match only what the shell printed.
  EXPECT_NE(ReadLine(driver, id, "\nbye\r", 1000).find("\nbye\r"), std::string::npos);
  EXPECT_TRUE(Reaped(pid));
  EXPECT_EQ(driver.WriteComm(id, "x", 1), -1);
  EXPECT_EQ(driver.CloseComm(id), 0);
}

TEST(ProgramCommDriver, CloseHangsUpAndReapsEvenAStubbornProgram) {
  ProgramCommDriver driver;
  // The shell ignores the hang-up, and so does each sleep it starts, since ignored signals are
  // inherited. The word ready is printed after the trap, so reading it shows that the trap is set.
  const int id = driver.OpenComm("exec:trap '' HUP; echo ready; while :; do sleep 1; done", 0, 0);
  ASSERT_GE(id, 0);
  ASSERT_NE(ReadLine(driver, id, "ready").find("ready"), std::string::npos);
  const int pid = driver.Status(id).ProcessId;
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(driver.CloseComm(id), 0);
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_TRUE(Reaped(pid));
  // Signal 0 only asks whether the pid exists; an uncollected child would still answer 0.
  EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(ProgramCommDriver, SshIsTheSystemsWithTheHostAfterDashes) {
  // A stand-in ssh on the PATH shows what the line runs it with.
  test::TempDir dir;
  const std::string fake = dir.Write("ssh", "#!/bin/sh\necho \"args:$*|TERM=$TERM\"\n");
  ::chmod(fake.c_str(), 0755);
  // The folder goes first on the PATH so that its ssh is found before the system's. The old value
  // is back before an ASSERT can leave the test.
  const std::string oldPath = std::getenv("PATH");
  ::setenv("PATH", (dir.Path() + ":" + oldPath).c_str(), 1);
  ProgramCommDriver driver;
  driver.SetTerminal("vt100", 80, 24);
  const int id = driver.OpenComm("ssh://me@board.example:2222", 0, 0);
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_GE(id, 0);
  const std::string out = ReadLine(driver, id, "TERM=vt100");
  EXPECT_NE(out.find("args:-p 2222 -l me -- board.example|TERM=vt100"), std::string::npos) << out;
  EXPECT_TRUE(StageIs(driver, id, LineStage::Ended));
  EXPECT_EQ(driver.Status(id).ExitStatus, 0);

  // Refused before anything runs.
  EXPECT_EQ(driver.OpenComm("ssh://-oProxyCommand=evil", 0, 0), -1);
  EXPECT_NE(driver.LastError().System.find("\"-\""), std::string::npos);
  EXPECT_EQ(driver.OpenComm("telnet://127.0.0.1", 0, 0), -1);
}

}  // namespace
}  // namespace qilfen
