// The modem commands on the recording driver: exact write calls and the DTR pause.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>

#include "tests/support/FakeCommDriver.h"
#include "serial/ModemCommands.h"

namespace qilfen {
namespace {

using Writes = std::vector<std::string>;

class Modem : public ::testing::Test {
 protected:
  Modem() { port = static_cast<int16_t>(driver.OpenComm("Com1", 1024, 4096)); }
  FakeCommDriver driver;
  int16_t port;
};

TEST_F(Modem, InitializeSendsTheStringThenCarriageReturn) {
  const std::pair<std::string, Writes> cases[] = {
      {"ATZ", {"ATZ", "\r"}},
      {"", {}},
      {std::string(50, 'A'), {std::string(50, 'A'), "\r"}},
      {"AT\xb0\xa1", {"AT\xb0\xa1", "\r"}},
  };
  for (const auto& [init, writes] : cases) {
    driver.ClearCalls();
    TerminalSettings s;
    s.ModemInitialSequence = init;
    InitializeModem(driver, port, s);
    EXPECT_EQ(driver.Writes(port), writes) << init;
    EXPECT_EQ(driver.Calls().size(), writes.size());  // not even an empty write
  }
}

struct DialCase {
  std::string prefix, number;
  Writes writes;
  std::string storedPrefix, storedNumber;
};

TEST_F(Modem, DialSendsPrefixThenNumberWithCrLf) {
  const std::string n50(50, '7'), n60(60, '7');
  const DialCase cases[] = {
      {"ATDT", "555-0100", {"ATDT", "555-0100\r\n"}, "ATDT", "555-0100"},
      {"", "", {"\r\n"}, "", ""},
      {"", "123", {"123\r\n"}, "", "123"},
      {"ATDP", "", {"ATDP", "\r\n"}, "ATDP", ""},
      {"ATDT", n50, {"ATDT", n50 + "\r\n"}, "ATDT", n50},
      {n60, n60, {n50, n50 + "\r\n"}, n50, n50},  // the dialog never gives more than 50
      {"ATDT", " 9,,(0)#*\x80", {"ATDT", " 9,,(0)#*\x80\r\n"}, "ATDT", " 9,,(0)#*\x80"},
  };
  for (const DialCase& c : cases) {
    driver.ClearCalls();
    TerminalSettings s;
    SendDial(driver, port, s, c.prefix, c.number);
    EXPECT_EQ(driver.Writes(port), c.writes) << c.number;
    EXPECT_EQ(s.DialStart, c.storedPrefix);
    EXPECT_EQ(s.PhoneNumber, c.storedNumber);
    EXPECT_EQ(s.ModemInitialSequence, "ATZ");
  }
}

// A clock that only moves when the hang-up sleeps.
struct FakeClock {
  long long ms;
  bool fineWait = true;  // tell the pause how long to the next second
  long long slept = 0;
  int sleeps = 0;
  HangUpClock Make() {
    HangUpClock c;
    c.seconds = [this] { return static_cast<int>((ms / 1000) % 60); };
    c.sleep = [this](int d) {
      ASSERT_GT(d, 0);
      ms += d;
      slept += d;
      ++sleeps;
    };
    if (fineWait) c.untilNextSecond = [this] { return static_cast<int>(1000 - ms % 1000); };
    return c;
  }
};

struct PauseCase {
  long long startMs;
  long long endMs;  // clock when DTR goes high again
};

TEST_F(Modem, HangUpKeepsDtrLowAtLeast100msThenUntilTheSecondsChange) {
  const PauseCase cases[] = {
      {59'500, 60'000},  // second 59 -> second 0 of the next minute
      {59'950, 61'000},  // 100 ms already reach second 0: then on to second 1
      {10'000, 11'000}, {10'899, 11'000}, {10'900, 12'000}, {10'999, 12'000},
  };
  for (bool fine : {true, false}) {
    for (const PauseCase& c : cases) {
      driver.ClearCalls();
      FakeClock clock{c.startMs, fine};
      HangUp(driver, port, /*quitting=*/false, clock.Make());
      const auto dtr = driver.DtrChanges(port);
      ASSERT_EQ(dtr.size(), 2u);
      EXPECT_EQ(dtr[0].function, CLRDTR);
      EXPECT_EQ(dtr[1].function, SETDTR);
      // Re-checking in 10 ms steps may overshoot the change by less than a step.
      EXPECT_GE(clock.ms, c.endMs) << c.startMs;
      EXPECT_LT(clock.ms, c.endMs + (fine ? 1 : 10)) << c.startMs;
      EXPECT_GE(clock.slept, 100);
      EXPECT_TRUE(driver.Dtr(port));
      if (fine) {
        EXPECT_LE(clock.sleeps, 3);
      }
    }
  }
}

TEST_F(Modem, HangUpWhileQuittingLeavesDtrLowAtOnce) {
  FakeClock clock{59'500};
  HangUp(driver, port, /*quitting=*/true, clock.Make());
  const auto dtr = driver.DtrChanges(port);
  ASSERT_EQ(dtr.size(), 1u);
  EXPECT_EQ(dtr[0].function, CLRDTR);
  EXPECT_EQ(clock.sleeps, 0);
  EXPECT_FALSE(driver.Dtr(port));
}

TEST_F(Modem, WithoutAPortNothingReachesTheLine) {
  driver.CloseComm(port);
  driver.ClearCalls();
  TerminalSettings s;
  InitializeModem(driver, port, s);
  SendDial(driver, port, s, "ATDT", "1");
  FakeClock clock{0};
  HangUp(driver, port, false, clock.Make());
  for (const auto& call : driver.Calls()) EXPECT_FALSE(call.onOpenPort);
  EXPECT_EQ(s.PhoneNumber, "1");  // the dial still stores what was entered

  driver.ClearCalls();
  FakeClock never{0};
  HangUp(driver, -1, false, never.Make());
  EXPECT_TRUE(driver.Calls().empty());
  EXPECT_EQ(never.sleeps, 0);
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// On the real clock: the drop is seen for at least 100 ms, ends within the next second
// after that, and the pause sleeps rather than spins.
TEST_F(Modem, HangUpOnTheSystemClockSleeps) {
  using namespace std::chrono;
  const double cpuBefore = CpuSeconds();
  HangUp(driver, port, false);
  const double cpu = CpuSeconds() - cpuBefore;
  const auto dtr = driver.DtrChanges(port);
  ASSERT_EQ(dtr.size(), 2u);
  const auto low = dtr[1].at - dtr[0].at;
  EXPECT_GE(low, milliseconds(100));
  EXPECT_LT(low, milliseconds(1600));
  auto second = [](system_clock::time_point t) {
    return duration_cast<seconds>(t.time_since_epoch()).count();
  };
  EXPECT_NE(second(dtr[1].wallAt), second(dtr[0].wallAt + milliseconds(100)));
  EXPECT_LT(cpu, 0.1);
}

}  // namespace
}  // namespace qilfen
