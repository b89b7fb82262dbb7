// The Hayes modem commands: the init string, the dial, and the hang-up by DTR.
// Each string is one write; the hang-up sleeps through its pause (no busy wait), so the
// DTR drop lasts at least 100 ms and ends when the clock's seconds next change.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "CommDriver.h"
#include "settings/TerminalSettings.h"

namespace qilfen {

// Writes ModemInitialSequence and then CR as a second write; nothing when it is empty.
void InitializeModem(CommDriver& driver, int16_t comDeviceId, const TerminalSettings& settings);

// What the dial sends once the dialog ended with OK: stores both texts in the settings,
// writes the prefix (if any) and then the number with CR LF as one write.
void SendDial(CommDriver& driver, int16_t comDeviceId, TerminalSettings& settings,
              const std::string& dialStart, const std::string& phoneNumber);

// Time source of the hang-up pause; the default uses the system clock and sleeps.
struct HangUpClock {
  std::function<int()> Seconds;  // seconds field of the time of day
  std::function<void(int milliseconds)> Sleep;
  // Milliseconds until the seconds next change; when empty the pause re-checks every 10 ms.
  std::function<int()> UntilNextSecond;
  static HangUpClock System();
};

// Drops DTR; unless quitting, keeps it low at least 100 ms and then until the clock's
// seconds change, and raises it again.
void HangUp(CommDriver& driver, int16_t comDeviceId, bool quitting,
            const HangUpClock& clock = HangUpClock::System());

}  // namespace qilfen
