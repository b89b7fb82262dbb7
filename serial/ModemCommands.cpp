/*
 * Turns modem commands into plain writes and DTR changes on a CommDriver, without reading a
 * modem's answer. Dial texts are cut to what a setting holds before they are stored and sent. The
 * hang-up blocks its caller while the clock sleeps.
 */
#include "serial/ModemCommands.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qilfen {
namespace {

// Cuts at the first NUL, then at kTextSettingCapacity bytes; without a NUL, find gives npos and
// substr keeps the whole text.
std::string AsSetting(const std::string& text) {
  std::string s = text.substr(0, text.find('\0'));
  if (s.size() > static_cast<size_t>(kTextSettingCapacity)) s.resize(kTextSettingCapacity);
  return s;
}

int64_t WallMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void InitializeModem(CommDriver& driver, int16_t comDeviceId, const TerminalSettings& settings) {
  const std::string& init = settings.ModemInitialSequence;
  if (init.empty()) return;
  driver.WriteComm(comDeviceId, init.data(), static_cast<int>(init.size()));
  driver.WriteComm(comDeviceId, "\r", 1);
}

void SendDial(CommDriver& driver, int16_t comDeviceId, TerminalSettings& settings,
              const std::string& dialStart, const std::string& phoneNumber) {
  settings.DialStart = AsSetting(dialStart);
  settings.PhoneNumber = AsSetting(phoneNumber);
  // Read back from the settings, so the line gets the text as cut and stored.
  const std::string& prefix = settings.DialStart;
  if (!prefix.empty())
    driver.WriteComm(comDeviceId, prefix.data(), static_cast<int>(prefix.size()));
  const std::string number = settings.PhoneNumber + "\r\n";
  driver.WriteComm(comDeviceId, number.data(), static_cast<int>(number.size()));
}

HangUpClock HangUpClock::System() {
  HangUpClock clock;
  clock.Seconds = [] { return static_cast<int>((WallMilliseconds() / 1000) % 60); };
  clock.UntilNextSecond = [] { return static_cast<int>(1000 - WallMilliseconds() % 1000); };
  clock.Sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  return clock;
}

void HangUp(CommDriver& driver, int16_t comDeviceId, bool quitting, const HangUpClock& clock) {
  if (comDeviceId < 0) return;
  driver.EscapeCommFunction(comDeviceId, CLRDTR);
  if (quitting) return;
  // Long enough for any modem to see the drop, then up to the next change of the seconds.
  clock.Sleep(100);
  const int noted = clock.Seconds();
  while (clock.Seconds() == noted) {
    // Starting at 7.250 s, the first sleep ends at 7.350, this wait is 650 ms, and DTR is low for
    // about 750 ms.
    int wait = clock.UntilNextSecond ? clock.UntilNextSecond() : 10;
    // At least 1 ms, so a clock that answers 0 does not make the loop spin.
    clock.Sleep(std::clamp(wait, 1, 1000));
  }
  driver.EscapeCommFunction(comDeviceId, SETDTR);
}

}  // namespace qilfen
