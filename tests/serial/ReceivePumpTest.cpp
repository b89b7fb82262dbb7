// The receive pump on the recording driver, with the real interpreter and screen buffer
// and a view that records, in one string, what the pump and the interpreter ask of it:
// H hide caret, W show caret, P repaint dirty lines; S, U, R, B the interpreter's calls.
#include <gtest/gtest.h>

#include <algorithm>

#include "serial/ReceivePump.h"
#include "tests/support/FakeCommDriver.h"
#include "tests/support/RecordingDisplay.h"

namespace qilfen {
namespace {

using Op = FakeCommDriver::Op;

class RecordingView : public PumpView, public test::RecordingDisplay {
 public:
  void HideTerminalCaret() override { Record('H'); }
  void ShowTerminalCaret() override { Record('W'); }
  void RepaintDirty() override { Record('P'); }
};

class Pump : public ::testing::Test {
 protected:
  Pump() : interpreter(buffer, view) {
    buffer.SetBeepSink(&view);
    port = driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue);
  }
  int Poll(bool focus = true) { return PollPort(driver, port, interpreter, buffer, view, focus); }
  std::string Text(int index) const { return reinterpret_cast<const char*>(buffer.At(index).Text); }
  bool AllClean() const {
    for (int i = 0; i < buffer.Count(); ++i)
      if (!buffer.At(i).Clean) return false;
    return true;
  }

  FakeCommDriver driver;
  ScreenBuffer buffer;
  RecordingView view;
  EscapeInterpreter interpreter;
  int16_t port = 0;
};

TEST_F(Pump, NothingWaitingChangesNothing) {
  buffer.MarkAllClean();
  buffer.At(5).Clean = false;
  for (bool focus : {true, false}) {
    EXPECT_EQ(Poll(focus), 0);
    EXPECT_EQ(view.events, "");
    EXPECT_FALSE(buffer.At(5).Clean);
    EXPECT_TRUE(driver.CallsOf(Op::Read).empty());
  }
}

TEST_F(Pump, BatchIsInterpretedThenDrawnOnceWithTheCaretAroundIt) {
  struct Case {
    bool focus;
    std::string events;
  };
  for (const Case& c : {Case{true, "HSSPW"}, Case{false, "SSP"}}) {
    driver.QueueReceived(port, "ab");
    view.events.clear();
    EXPECT_EQ(Poll(c.focus), 2);
    EXPECT_EQ(view.events, c.events);
    EXPECT_TRUE(AllClean());
  }
  EXPECT_EQ(Text(0), "abab");
}

TEST_F(Pump, TheBatchIsOneRead) {
  driver.QueueReceived(port, "hello");
  driver.ClearCalls();
  EXPECT_EQ(Poll(), 5);
  const auto reads = driver.CallsOf(Op::Read);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].count, 5);
  EXPECT_EQ(reads[0].bytes, "hello");
  EXPECT_EQ(driver.Calls().front().op, Op::GetError);
}

TEST_F(Pump, ReadOfNothingEndsTheBatchEarly) {
  driver.QueueReceived(port, "ab");
  driver.QueueGap(port);
  driver.QueueReceived(port, "cd");
  EXPECT_EQ(Poll(), 2);
  EXPECT_EQ(view.events, "HSSPW");
  EXPECT_EQ(Text(0), "ab");
  EXPECT_TRUE(AllClean());
  EXPECT_EQ(driver.Pending(port), 2);
  EXPECT_EQ(Poll(), 2);
  EXPECT_EQ(Text(0), "abcd");
}

TEST_F(Pump, LineErrorStillDeliversTheBytes) {
  driver.QueueReceived(port, "ab");
  driver.QueueReceived(port, "xy", /*lineError=*/true);
  EXPECT_EQ(Poll(), 4);
  EXPECT_EQ(Text(0), "abxy");
  EXPECT_EQ(driver.Pending(port), 0);
}

TEST_F(Pump, SequenceSplitAcrossPolls) {
  driver.QueueReceived(port, "junk\x1b");
  Poll();
  EXPECT_EQ(Text(0), "junk");
  view.events.clear();
  driver.QueueReceived(port, "[2J");
  Poll();
  EXPECT_EQ(Text(0), "");
  EXPECT_NE(view.events.find('R'), std::string::npos);
  EXPECT_TRUE(AllClean());
}

TEST_F(Pump, LineFeedsOnTheBottomRowScrollDuringTheBatch) {
  driver.QueueReceived(port, "\x1b[60;1H");
  Poll();
  view.events.clear();
  driver.QueueReceived(port, "\n\n\n");
  Poll(false);
  EXPECT_EQ(std::count(view.events.begin(), view.events.end(), 'U'), 3);
  EXPECT_EQ(view.events.back(), 'P');
  EXPECT_EQ(std::count(view.events.begin(), view.events.end(), 'P'), 1);
  EXPECT_TRUE(AllClean());
}

TEST_F(Pump, BatchBoundedByWhatWaitedAtTheStart) {
  const std::string flood(3000, 'z');
  driver.QueueReceived(port, flood);
  std::vector<int> batches;
  while (int n = Poll()) batches.push_back(n);
  EXPECT_EQ(batches, (std::vector<int>{1024, 1024, 952}));
  std::vector<int> counts;
  for (const auto& r : driver.CallsOf(Op::Read)) counts.push_back(r.count);
  EXPECT_EQ(counts, (std::vector<int>{1024, 1024, 952}));
}

TEST_F(Pump, WithoutAPortNothingIsRead) {
  driver.QueueReceived(port, "ab");
  driver.CloseComm(port);
  driver.QueueReceived(port, "cd");
  buffer.MarkAllDirty();
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(view.events, "");
  EXPECT_FALSE(buffer.At(0).Clean);
  EXPECT_EQ(Text(0), "");
}

// What each listener of the fan-out saw, in the order things reached them all.
struct Listener : ReceiveListener {
  Listener(std::string name, std::vector<std::string>& seen, const ScreenBuffer& buffer)
      : name(std::move(name)), seen(seen), buffer(buffer) {}
  void BatchReceived(std::string_view bytes) override {
    seen.push_back(name + " batch " + std::string(bytes) + " bottom " +
                   reinterpret_cast<const char*>(buffer.At(kScreenRows - 1).Text));
  }
  void TopLineLeft(const ScreenLine& line) override {
    seen.push_back(name + " left " + reinterpret_cast<const char*>(line.Text));
  }
  std::string name;
  std::vector<std::string>& seen;
  const ScreenBuffer& buffer;
};

TEST_F(Pump, EachBatchReachesTheListenersWholeOnceTheScreenHasIt) {
  std::vector<std::string> seen;
  Listener first("first", seen, buffer), second("second", seen, buffer);
  ReceiveFanOut fanOut;
  fanOut.Add(&first);
  fanOut.Add(&second);
  fanOut.Add(&first);  // once only
  buffer.SetDroppedLineSink(&fanOut);
  // The lines that leave during the batch come first, then the batch whole.
  driver.QueueReceived(port, "top\x1b[60;1H\n");
  driver.QueueReceived(port, "xy", /*lineError=*/true);
  EXPECT_EQ(PollPort(driver, port, interpreter, buffer, view, true, &fanOut), 13);
  EXPECT_EQ(seen, (std::vector<std::string>{"first left top", "second left top",
                                            "first batch top\x1b[60;1H\nxy bottom xy",
                                            "second batch top\x1b[60;1H\nxy bottom xy"}));
  EXPECT_EQ(view.events.back(), 'W');  // drawn before the listeners heard of it
  // Nothing waiting: no batch; a listener that leaves hears no more.
  seen.clear();
  EXPECT_EQ(PollPort(driver, port, interpreter, buffer, view, true, &fanOut), 0);
  fanOut.Remove(&first);
  driver.QueueReceived(port, "z");
  PollPort(driver, port, interpreter, buffer, view, true, &fanOut);
  EXPECT_EQ(seen, (std::vector<std::string>{"second batch z bottom xyz"}));
  buffer.SetDroppedLineSink(nullptr);
}

}  // namespace
}  // namespace qilfen
