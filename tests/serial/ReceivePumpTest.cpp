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

// The pump's calls and the interpreter's go into the same Events string, so a test can check their
// order against each other and not just their number.
class RecordingView : public PumpView, public test::RecordingDisplay {
 public:
  void HideTerminalCaret() override { Record('H'); }
  void ShowTerminalCaret() override { Record('W'); }
  void RepaintDirty() override { Record('P'); }
};

class Pump : public ::testing::Test {
 protected:
  Pump() : m_interpreter(m_buffer, m_view) {
    m_buffer.SetBeepSink(&m_view);
    m_port = static_cast<int16_t>(m_driver.OpenComm("Com1", kReceiveQueue, kTransmitQueue));
  }
  int Poll(bool focus = true) {
    return PollPort(m_driver, m_port, m_interpreter, m_buffer, m_view, focus);
  }
  std::string Text(int index) const {
    return reinterpret_cast<const char*>(m_buffer.At(index).Text);
  }
  // RepaintDirty of the recording view touches no line, so lines found clean after a poll were not
  // marked so by the view.
  bool AllClean() const {
    for (int i = 0; i < m_buffer.Count(); ++i)
      if (!m_buffer.At(i).Clean) return false;
    return true;
  }

  FakeCommDriver m_driver;
  ScreenBuffer m_buffer;
  RecordingView m_view;
  // Members are built in the order they are declared, so this one must stay below the buffer and
  // the view its constructor is given.
  EscapeInterpreter m_interpreter;
  int16_t m_port = 0;
};

TEST_F(Pump, NothingWaitingChangesNothing) {
  m_buffer.MarkAllClean();
  // One dirty line among clean ones: a poll that finds no bytes must neither paint it nor mark it
  // clean.
  m_buffer.At(5).Clean = false;
  for (bool focus : {true, false}) {
    EXPECT_EQ(Poll(focus), 0);
    EXPECT_EQ(m_view.Events, "");
    EXPECT_FALSE(m_buffer.At(5).Clean);
    EXPECT_TRUE(m_driver.CallsOf(Op::Read).empty());
  }
}

TEST_F(Pump, BatchIsInterpretedThenDrawnOnceWithTheCaretAroundIt) {
  struct Case {
    bool Focus;
    std::string Events;
  };
  // With focus, two letters give H, an S for each letter, one P for the whole batch, then W.
  // Without focus the caret calls drop out and SSP is left.
  for (const Case& c : {Case{true, "HSSPW"}, Case{false, "SSP"}}) {
    m_driver.QueueReceived(m_port, "ab");
    m_view.Events.clear();
    EXPECT_EQ(Poll(c.Focus), 2);
    EXPECT_EQ(m_view.Events, c.Events);
    EXPECT_TRUE(AllClean());
  }
  // The cursor stays where the first round left it, so the second ab follows on the same row.
  EXPECT_EQ(Text(0), "abab");
}

TEST_F(Pump, TheBatchIsOneRead) {
  m_driver.QueueReceived(m_port, "hello");
  // Forgets the fixture's OpenComm, so that the first call on record is the poll's own question
  // about what waits.
  m_driver.ClearCalls();
  EXPECT_EQ(Poll(), 5);
  const auto reads = m_driver.CallsOf(Op::Read);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].Count, 5);
  EXPECT_EQ(reads[0].Bytes, "hello");
  EXPECT_EQ(m_driver.Calls().front().What, Op::GetError);
}

TEST_F(Pump, ReadOfNothingEndsTheBatchEarly) {
  m_driver.QueueReceived(m_port, "ab");
  // The read stops at the gap with 2 bytes. The poll still paints and shows the caret again, and
  // cd stays queued for the next poll.
  m_driver.QueueGap(m_port);
  m_driver.QueueReceived(m_port, "cd");
  EXPECT_EQ(Poll(), 2);
  EXPECT_EQ(m_view.Events, "HSSPW");
  EXPECT_EQ(Text(0), "ab");
  EXPECT_TRUE(AllClean());
  EXPECT_EQ(m_driver.Pending(m_port), 2);
  EXPECT_EQ(Poll(), 2);
  EXPECT_EQ(Text(0), "abcd");
}

TEST_F(Pump, LineErrorStillDeliversTheBytes) {
  m_driver.QueueReceived(m_port, "ab");
  m_driver.QueueReceived(m_port, "xy", /*lineError=*/true);
  EXPECT_EQ(Poll(), 4);
  EXPECT_EQ(Text(0), "abxy");
  EXPECT_EQ(m_driver.Pending(m_port), 0);
}

TEST_F(Pump, SequenceSplitAcrossPolls) {
  // The batch ends on a lone escape. The interpreter keeps that state between polls, so the [2J
  // that follows clears the screen instead of being printed.
  m_driver.QueueReceived(m_port, "junk\x1b");
  Poll();
  EXPECT_EQ(Text(0), "junk");
  m_view.Events.clear();
  m_driver.QueueReceived(m_port, "[2J");
  Poll();
  EXPECT_EQ(Text(0), "");
  EXPECT_NE(m_view.Events.find('R'), std::string::npos);
  EXPECT_TRUE(AllClean());
}

TEST_F(Pump, LineFeedsOnTheBottomRowScrollDuringTheBatch) {
  // Puts the cursor on the bottom row, so each of the three line feeds has to scroll: three U
  // during the batch, then a single P for all of them.
  m_driver.QueueReceived(m_port, "\x1b[60;1H");
  Poll();
  m_view.Events.clear();
  m_driver.QueueReceived(m_port, "\n\n\n");
  Poll(false);
  EXPECT_EQ(std::count(m_view.Events.begin(), m_view.Events.end(), 'U'), 3);
  EXPECT_EQ(m_view.Events.back(), 'P');
  EXPECT_EQ(std::count(m_view.Events.begin(), m_view.Events.end(), 'P'), 1);
  EXPECT_TRUE(AllClean());
}

TEST_F(Pump, BatchBoundedByWhatWaitedAtTheStart) {
  const std::string flood(3000, 'z');
  m_driver.QueueReceived(m_port, flood);
  // The loop ends at the first poll that returns 0. 3000 bytes go as 1024, 1024 and 952, and the
  // reads match one for one, so the last, empty poll reads nothing.
  std::vector<int> batches;
  while (int n = Poll()) batches.push_back(n);
  EXPECT_EQ(batches, (std::vector<int>{1024, 1024, 952}));
  std::vector<int> counts;
  for (const auto& r : m_driver.CallsOf(Op::Read)) counts.push_back(r.Count);
  EXPECT_EQ(counts, (std::vector<int>{1024, 1024, 952}));
}

TEST_F(Pump, WithoutAPortNothingIsRead) {
  m_driver.QueueReceived(m_port, "ab");
  m_driver.CloseComm(m_port);
  // Bytes are queued under the closed id as well, so the 0 below comes from the port being closed
  // and not from an empty queue.
  m_driver.QueueReceived(m_port, "cd");
  m_buffer.MarkAllDirty();
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(m_view.Events, "");
  EXPECT_FALSE(m_buffer.At(0).Clean);
  EXPECT_EQ(Text(0), "");
}

// What each listener of the fan-out saw, in the order things reached them all.
struct Listener : ReceiveListener {
  Listener(std::string name, std::vector<std::string>& seen, const ScreenBuffer& buffer)
      : Name(std::move(name)), Seen(seen), Buffer(buffer) {}
  // The bottom row is read at the moment of the call, so the entry shows whether the screen
  // already held the batch.
  void BatchReceived(std::string_view bytes) override {
    Seen.push_back(Name + " batch " + std::string(bytes) + " bottom " +
                   reinterpret_cast<const char*>(Buffer.At(kScreenRows - 1).Text));
  }
  void TopLineLeft(const ScreenLine& line) override {
    Seen.push_back(Name + " left " + reinterpret_cast<const char*>(line.Text));
  }
  std::string Name;
  // Shared by the listeners of a test, which puts their entries in one order; the vector must
  // outlive them.
  std::vector<std::string>& Seen;
  const ScreenBuffer& Buffer;
};

TEST_F(Pump, EachBatchReachesTheListenersWholeOnceTheScreenHasIt) {
  std::vector<std::string> seen;
  Listener first("first", seen, m_buffer), second("second", seen, m_buffer);
  ReceiveFanOut fanOut;
  fanOut.Add(&first);
  fanOut.Add(&second);
  fanOut.Add(&first);  // once only
  // The fan-out is fed from two sides: the buffer tells it of lines that leave the top, PollPort
  // of the finished batch.
  m_buffer.SetDroppedLineSink(&fanOut);
  // The lines that leave during the batch come first, then the batch whole.
  m_driver.QueueReceived(m_port, "top\x1b[60;1H\n");
  m_driver.QueueReceived(m_port, "xy", /*lineError=*/true);
  // 13 is 3 for top, 7 for the cursor sequence, 1 for the line feed and 2 for xy. The bytes with
  // the line error belong to the same batch.
  EXPECT_EQ(PollPort(m_driver, m_port, m_interpreter, m_buffer, m_view, true, &fanOut), 13);
  EXPECT_EQ(seen, (std::vector<std::string>{"first left top", "second left top",
                                            "first batch top\x1b[60;1H\nxy bottom xy",
                                            "second batch top\x1b[60;1H\nxy bottom xy"}));
  EXPECT_EQ(m_view.Events.back(), 'W');  // drawn before the listeners heard of it
  // Nothing waiting: no batch; a listener that leaves hears no more.
  seen.clear();
  EXPECT_EQ(PollPort(m_driver, m_port, m_interpreter, m_buffer, m_view, true, &fanOut), 0);
  fanOut.Remove(&first);
  m_driver.QueueReceived(m_port, "z");
  PollPort(m_driver, m_port, m_interpreter, m_buffer, m_view, true, &fanOut);
  EXPECT_EQ(seen, (std::vector<std::string>{"second batch z bottom xyz"}));
  // The fan-out is local to this test and goes before the fixture's buffer does, so the buffer
  // must not keep pointing to it.
  m_buffer.SetDroppedLineSink(nullptr);
}

}  // namespace
}  // namespace qilfen
