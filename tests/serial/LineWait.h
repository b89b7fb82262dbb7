// Waiting on a line driver with the event loop turning, every wait bounded.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>
#include <string>

#include "serial/LineDriver.h"

namespace qilfen::test {

inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

inline void Turn(int ms) {
  WaitUntil([] { return false; }, ms);
}

// Reads what the line gives until it holds want (or count bytes), or ms ran out.
inline std::string ReadLine(CommDriver& driver, int id, const std::string& want, int ms = 5000,
                            size_t count = 0) {
  std::string got;
  WaitUntil(
      [&] {
        char buffer[4096];
        int n;
        while ((n = driver.ReadComm(id, buffer, sizeof buffer)) > 0) got.append(buffer, n);
        return count ? got.size() >= count : got.find(want) != std::string::npos;
      },
      ms);
  return got;
}

inline bool StageIs(const LineDriver& driver, int id, LineStage stage, int ms = 5000) {
  return WaitUntil([&] { return driver.Status(id).Stage == stage; }, ms);
}

}  // namespace qilfen::test
