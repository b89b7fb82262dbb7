// The frame pacer on a clock the test moves: a request after a quiet frame is presented at
// the next turn of the loop, requests within a frame wait for its end, and many requests
// make one present.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include "shell/FramePacer.h"

namespace qilfen::test {
namespace {

TEST(FramePacer, PresentsOncePerFrameAndAtOnceAfterAQuietOne) {
  int presents = 0;
  qint64 now = 0;
  FramePacer pacer([&] { ++presents; });
  pacer.SetClock([&] { return now; });
  auto runPending = [&] {
    QElapsedTimer waited;
    waited.start();
    while (pacer.Pending() && waited.elapsed() < 2000) {
      QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
  };
  const struct {
    qint64 At;     // clock when the requests come
    int Requests;  // in one turn of the loop
    int Delay;     // of the present that then waits
    int Presents;  // after it ran
  } steps[] = {
      {0, 1, 0, 1},    // the first: at once
      {5, 3, 11, 2},   // within the frame: one present when it has passed
      {21, 1, 0, 3},   // a quiet frame after the last present: at once
      {30, 50, 7, 4},  // a burst: one present
      {100, 2, 0, 5},
  };
  for (const auto& s : steps) {
    now = s.At;
    for (int i = 0; i < s.Requests; ++i) pacer.Request();
    ASSERT_TRUE(pacer.Pending()) << s.At;
    EXPECT_EQ(pacer.Delay(), s.Delay) << s.At;
    EXPECT_EQ(presents, s.Presents - 1) << s.At;
    runPending();
    EXPECT_EQ(presents, s.Presents) << s.At;
  }
  // Flush presents what waits, and only that.
  now = 110;
  pacer.Request();
  pacer.Flush();
  EXPECT_FALSE(pacer.Pending());
  EXPECT_EQ(presents, 6);
  pacer.Flush();
  EXPECT_EQ(presents, 6);
}

}  // namespace
}  // namespace qilfen::test
