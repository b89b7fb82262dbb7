// The Hayes modem commands: the init string, the dial, and the hang-up by DTR.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "CommDriver.h"
#include "TerminalSettings.h"

namespace qilfen {

// Writes ModemInitialSequence and then CR as a second write; nothing when it is empty.
void InitializeModem(CommDriver& driver, int16_t comDeviceId, const TerminalSettings& settings);

// What the dial sends once the dialog ended with OK: stores both texts in the settings,
// writes the prefix (if any) and then the number with CR LF as one write.
void SendDial(CommDriver& driver, int16_t comDeviceId, TerminalSettings& settings,
              const std::string& dialStart, const std::string& phoneNumber);

// Time source of the hang-up pause; the default uses the system clock and sleeps.
struct HangUpClock {
  std::function<int()> seconds;              // seconds field of the time of day
  std::function<void(int milliseconds)> sleep;
  static HangUpClock System();
};

// Drops DTR; unless quitting, keeps it low at least 100 ms and then until the clock's
// seconds change, and raises it again.
void HangUp(CommDriver& driver, int16_t comDeviceId, bool quitting,
            const HangUpClock& clock = HangUpClock::System());

}  // namespace qilfen
