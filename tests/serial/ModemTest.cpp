// The modem commands on the recording driver: exact write calls and the DTR pause.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>

#include "serial/ModemCommands.h"
#include "tests/support/FakeCommDriver.h"

namespace qilfen {
namespace {

using Strings = std::vector<std::string>;

class Modem : public ::testing::Test {
 protected:
  Modem() { m_port = static_cast<int16_t>(m_driver.OpenComm("Com1", 1024, 4096)); }
  FakeCommDriver m_driver;
  int16_t m_port;
};

TEST_F(Modem, InitializeSendsTheStringThenCarriageReturn) {
  const std::pair<std::string, Strings> cases[] = {
      {"ATZ", {"ATZ", "\r"}},
      {"", {}},
      {std::string(50, 'A'), {std::string(50, 'A'), "\r"}},
      {"AT\xb0\xa1", {"AT\xb0\xa1", "\r"}},
  };
  for (const auto& [init, writes] : cases) {
    m_driver.ClearCalls();
    TerminalSettings s;
    s.ModemInitialSequence = init;
    InitializeModem(m_driver, m_port, s);
    EXPECT_EQ(m_driver.Writes(m_port), writes) << init;
    EXPECT_EQ(m_driver.Calls().size(), writes.size());  // not even an empty write
  }
}

struct DialCase {
  std::string Prefix, Number;
  Strings Writes;
  std::string StoredPrefix, StoredNumber;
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
    m_driver.ClearCalls();
    TerminalSettings s;
    SendDial(m_driver, m_port, s, c.Prefix, c.Number);
    EXPECT_EQ(m_driver.Writes(m_port), c.Writes) << c.Number;
    EXPECT_EQ(s.DialStart, c.StoredPrefix);
    EXPECT_EQ(s.PhoneNumber, c.StoredNumber);
    EXPECT_EQ(s.ModemInitialSequence, "ATZ");
  }
}

// A clock that only moves when the hang-up sleeps.
struct FakeClock {
  long long Ms;
  bool FineWait = true;  // tell the pause how long to the next second
  long long Slept = 0;
  int Sleeps = 0;
  HangUpClock Make() {
    HangUpClock c;
    c.Seconds = [this] { return static_cast<int>((Ms / 1000) % 60); };
    c.Sleep = [this](int d) {
      ASSERT_GT(d, 0);
      Ms += d;
      Slept += d;
      ++Sleeps;
    };
    if (FineWait) c.UntilNextSecond = [this] { return static_cast<int>(1000 - Ms % 1000); };
    return c;
  }
};

struct PauseCase {
  long long StartMs;
  long long EndMs;  // clock when DTR goes high again
};

TEST_F(Modem, HangUpKeepsDtrLowAtLeast100msThenUntilTheSecondsChange) {
  const PauseCase cases[] = {
      {59'500, 60'000},  // second 59 -> second 0 of the next minute
      {59'950, 61'000},  // 100 ms already reach second 0: then on to second 1
      {10'000, 11'000}, {10'899, 11'000}, {10'900, 12'000}, {10'999, 12'000},
  };
  for (bool fine : {true, false}) {
    for (const PauseCase& c : cases) {
      m_driver.ClearCalls();
      FakeClock clock{c.StartMs, fine};
      HangUp(m_driver, m_port, /*quitting=*/false, clock.Make());
      const auto dtr = m_driver.DtrChanges(m_port);
      ASSERT_EQ(dtr.size(), 2u);
      EXPECT_EQ(dtr[0].Function, CLRDTR);
      EXPECT_EQ(dtr[1].Function, SETDTR);
      // Re-checking in 10 ms steps may overshoot the change by less than a step.
      EXPECT_GE(clock.Ms, c.EndMs) << c.StartMs;
      EXPECT_LT(clock.Ms, c.EndMs + (fine ? 1 : 10)) << c.StartMs;
      EXPECT_GE(clock.Slept, 100);
      EXPECT_TRUE(m_driver.Dtr(m_port));
      if (fine) {
        EXPECT_LE(clock.Sleeps, 3);
      }
    }
  }
}

TEST_F(Modem, HangUpWhileQuittingLeavesDtrLowAtOnce) {
  FakeClock clock{59'500};
  HangUp(m_driver, m_port, /*quitting=*/true, clock.Make());
  const auto dtr = m_driver.DtrChanges(m_port);
  ASSERT_EQ(dtr.size(), 1u);
  EXPECT_EQ(dtr[0].Function, CLRDTR);
  EXPECT_EQ(clock.Sleeps, 0);
  EXPECT_FALSE(m_driver.Dtr(m_port));
}

TEST_F(Modem, WithoutAPortNothingReachesTheLine) {
  m_driver.CloseComm(m_port);
  m_driver.ClearCalls();
  TerminalSettings s;
  InitializeModem(m_driver, m_port, s);
  SendDial(m_driver, m_port, s, "ATDT", "1");
  FakeClock clock{0};
  HangUp(m_driver, m_port, false, clock.Make());
  for (const auto& call : m_driver.Calls()) EXPECT_FALSE(call.OnOpenPort);
  EXPECT_EQ(s.PhoneNumber, "1");  // the dial still stores what was entered

  m_driver.ClearCalls();
  FakeClock never{0};
  HangUp(m_driver, -1, false, never.Make());
  EXPECT_TRUE(m_driver.Calls().empty());
  EXPECT_EQ(never.Sleeps, 0);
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
  HangUp(m_driver, m_port, false);
  const double cpu = CpuSeconds() - cpuBefore;
  const auto dtr = m_driver.DtrChanges(m_port);
  ASSERT_EQ(dtr.size(), 2u);
  const auto low = dtr[1].At - dtr[0].At;
  EXPECT_GE(low, milliseconds(100));
  EXPECT_LT(low, milliseconds(1600));
  auto second = [](system_clock::time_point t) {
    return duration_cast<seconds>(t.time_since_epoch()).count();
  };
  EXPECT_NE(second(dtr[1].WallAt), second(dtr[0].WallAt + milliseconds(100)));
  EXPECT_LT(cpu, 0.1);
}

}  // namespace
}  // namespace qilfen
