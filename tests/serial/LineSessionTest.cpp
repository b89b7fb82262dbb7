// The session on the recording driver: it follows a driver's signals by their names, the
// poll waits while held and resumes at the last release, what is sent without a port says
// so, and the line carries one transmission at a time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <memory>
#include <string>
#include <vector>

#include "core/EscapeInterpreter.h"
#include "serial/LineSession.h"
#include "tests/support/FakeCommDriver.h"

namespace qilfen {
namespace {

// A line that reports its events as the Qt driver does.
class SignallingDriver : public QObject, public FakeCommDriver {
  Q_OBJECT
 signals:
  void dataWaiting();
  void portGone();
  void sendingRest(bool sending);
};

class NoDisplay : public TerminalDisplay, public PumpView {
 public:
  void ScrollCursorIntoView() override {}
  void ScrollUpOneLine() override {}
  void RepaintErased() override {}
  void Beep() override {}
  void HideTerminalCaret() override {}
  void ShowTerminalCaret() override {}
  void RepaintDirty() override {}
};

void Turn(int times = 5) {
  for (int i = 0; i < times; ++i) QCoreApplication::processEvents();
}

class Session : public ::testing::Test {
 protected:
  Session() : interpreter(buffer, display), line(driver, settings, options) {
    options.Reconnect = false;
    line.SetScreen(&interpreter, &buffer, &display);
    QObject::connect(&line, &LineSession::LineChanged,
                     [this](LineState state, const CommError&) { states.push_back(state); });
  }
  std::string Top() const { return reinterpret_cast<const char*>(buffer.At(0).Text); }

  SignallingDriver driver;
  TerminalSettings settings;
  Options options;
  ScreenBuffer buffer;
  NoDisplay display;
  EscapeInterpreter interpreter;
  LineSession line;
  std::vector<LineState> states;
};

TEST_F(Session, FollowsTheDriversSignalsByName) {
  line.Open();
  line.StartReceiving();
  ASSERT_TRUE(line.IsOpen());
  driver.QueueReceived(line.Id(), "hello");
  emit driver.dataWaiting();
  Turn();
  EXPECT_EQ(Top(), "hello");
  std::vector<bool> rest;
  QObject::connect(&line, &LineSession::SendingRestChanged, [&](bool on) { rest.push_back(on); });
  emit driver.sendingRest(true);
  emit driver.sendingRest(false);
  EXPECT_EQ(rest, (std::vector<bool>{true, false}));
  driver.Vanish(line.Id());
  emit driver.portGone();
  EXPECT_FALSE(line.IsOpen());
  EXPECT_EQ(states.back(), LineState::Gone);
}

TEST_F(Session, BytesWaitWhileHeldAndComeAtTheLastRelease) {
  line.Open();
  line.StartReceiving();
  line.Hold();
  line.Hold();
  driver.QueueReceived(line.Id(), "abc");
  line.DataWaiting();
  Turn();
  EXPECT_EQ(Top(), "");
  line.Release();
  Turn();
  EXPECT_EQ(Top(), "") << "still held once";
  line.Release();
  Turn();
  EXPECT_EQ(Top(), "abc");
  line.Release();  // one too many changes nothing
  line.Hold();
  driver.QueueReceived(line.Id(), "d");
  line.DataWaiting();
  Turn();
  EXPECT_EQ(Top(), "abc");
  line.Release();
  Turn();
  EXPECT_EQ(Top(), "abcd");
}

TEST_F(Session, SendWithoutAPortSaysSoWhenTold) {
  int told = 0;
  QObject::connect(&line, &LineSession::NoPortOpen, [&] { ++told; });
  driver.SetRefuseOpen(true);
  line.Open();
  ASSERT_FALSE(line.IsOpen());
  EXPECT_FALSE(line.Send({"a"}));
  EXPECT_EQ(told, 1);
  line.Send({});
  line.Send({"~{"}, false);
  EXPECT_EQ(told, 1);
  driver.SetRefuseOpen(false);
  line.Open();
  driver.ClearCalls();
  EXPECT_TRUE(line.Send({"a", "bc"}));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(driver.Writes(line.Id()), (std::vector<std::string>{"a", "bc"}));
}

TEST_F(Session, OneTransmissionAtATime) {
  line.Open();
  std::vector<std::pair<Transmission, Transmitter::Outcome>> ended;
  QObject::connect(&line, &LineSession::TransmissionEnded,
                   [&](Transmission kind, Transmitter::Outcome outcome, TransmitCount, long long) {
                     ended.emplace_back(kind, outcome);
                   });
  auto source = [](std::string text) {
    return std::make_unique<WriteListSource>(std::vector<std::string>{std::move(text)});
  };
  driver.SetTransmitQueued(line.Id(), kTransmitQueue);  // the line holds everything back
  ASSERT_TRUE(line.Transmit(Transmission::Dump, source("dump\r")));
  EXPECT_EQ(line.Running(), Transmission::Dump);
  EXPECT_FALSE(line.Transmit(Transmission::Paste, source("paste")));
  EXPECT_FALSE(line.Transmit(Transmission::Dump, source("again")));
  driver.SetTransmitQueued(line.Id(), 0);
  QElapsedTimer clock;
  clock.start();
  while (line.Running() != Transmission::None && clock.elapsed() < 3000) Turn(1);
  EXPECT_EQ(driver.Written(line.Id()), "dump\r");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].first, Transmission::Dump);
  EXPECT_EQ(ended[0].second, Transmitter::Outcome::Finished);
  // Free again; a close ends the one that runs at once.
  driver.SetTransmitQueued(line.Id(), kTransmitQueue);
  ASSERT_TRUE(line.Transmit(Transmission::Paste, source("paste")));
  line.Close();
  EXPECT_EQ(line.Running(), Transmission::None);
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[1].first, Transmission::Paste);
}

}  // namespace
}  // namespace qilfen

#include "LineSessionTest.moc"
