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
  // The test never connects these itself: the session finds them by name, so renaming one would
  // still compile but leave the session deaf to it. A Q_OBJECT class in a .cpp also needs the .moc
  // include at the end.
  void DataWaiting();
  void PortGone();
  void SendingRest(bool sending);
};

// One object stands for both interfaces and draws nothing; the tests read the text from the
// ScreenBuffer instead.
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

// Several passes, because handling one event may queue another. It does not wait for time to pass,
// so a timer that is not yet due stays unserved.
void Turn(int times = 5) {
  for (int i = 0; i < times; ++i) QCoreApplication::processEvents();
}

class Session : public ::testing::Test {
 protected:
  Session() : m_interpreter(m_buffer, m_display), m_line(m_driver, m_settings, m_options) {
    // Keeps a refused or vanished line from being tried again in the middle of a test.
    m_options.Reconnect = false;
    m_line.SetScreen(&m_interpreter, &m_buffer, &m_display);
    QObject::connect(&m_line, &LineSession::LineChanged,
                     [this](LineState state, const CommError&) { m_states.push_back(state); });
  }
  // Row 0 only, read up to its first zero byte.
  std::string Top() const { return reinterpret_cast<const char*>(m_buffer.At(0).Text); }

  SignallingDriver m_driver;
  TerminalSettings m_settings;
  Options m_options;
  ScreenBuffer m_buffer;
  NoDisplay m_display;
  EscapeInterpreter m_interpreter;
  LineSession m_line;
  std::vector<LineState> m_states;
};

TEST_F(Session, FollowsTheDriversSignalsByName) {
  m_line.Open();
  m_line.StartReceiving();
  ASSERT_TRUE(m_line.IsOpen());
  m_driver.QueueReceived(m_line.Id(), "hello");
  // Queueing alone tells the session nothing; this signal does, and the event loop then has to
  // turn before the text is on the screen.
  emit m_driver.DataWaiting();
  Turn();
  EXPECT_EQ(Top(), "hello");
  std::vector<bool> rest;
  QObject::connect(&m_line, &LineSession::SendingRestChanged, [&](bool on) { rest.push_back(on); });
  emit m_driver.SendingRest(true);
  emit m_driver.SendingRest(false);
  // Checked without a turn of the event loop: the session passes the signal on within the emit.
  EXPECT_EQ(rest, (std::vector<bool>{true, false}));
  // The port must be gone in the driver before the signal says so. The session then closes within
  // the emit.
  m_driver.Vanish(m_line.Id());
  emit m_driver.PortGone();
  EXPECT_FALSE(m_line.IsOpen());
  EXPECT_EQ(m_states.back(), LineState::Gone);
}

TEST_F(Session, BytesWaitWhileHeldAndComeAtTheLastRelease) {
  m_line.Open();
  m_line.StartReceiving();
  m_line.Hold();
  // Holds are counted: two of them need two releases.
  m_line.Hold();
  m_driver.QueueReceived(m_line.Id(), "abc");
  // Told while held and not told again later, so the last release must itself go back for the
  // waiting bytes.
  m_line.DataWaiting();
  Turn();
  EXPECT_EQ(Top(), "");
  m_line.Release();
  Turn();
  EXPECT_EQ(Top(), "") << "still held once";
  m_line.Release();
  Turn();
  EXPECT_EQ(Top(), "abc");
  // Were the count to drop below zero here, the next Hold would only bring it back to zero, and
  // "d" would show at once.
  m_line.Release();  // one too many changes nothing
  m_line.Hold();
  m_driver.QueueReceived(m_line.Id(), "d");
  m_line.DataWaiting();
  Turn();
  EXPECT_EQ(Top(), "abc");
  m_line.Release();
  Turn();
  EXPECT_EQ(Top(), "abcd");
}

TEST_F(Session, SendWithoutAPortSaysSoWhenTold) {
  int told = 0;
  QObject::connect(&m_line, &LineSession::NoPortOpen, [&] { ++told; });
  m_driver.SetRefuseOpen(true);
  m_line.Open();
  ASSERT_FALSE(m_line.IsOpen());
  EXPECT_FALSE(m_line.Send({"a"}));
  EXPECT_EQ(told, 1);
  // Neither an empty list nor a send with false as its second argument tells of the missing port,
  // so told stays at 1.
  m_line.Send({});
  m_line.Send({"~{"}, false);
  EXPECT_EQ(told, 1);
  m_driver.SetRefuseOpen(false);
  m_line.Open();
  // Drops what the opening recorded, so that only the writes of the send are compared, one for
  // each string.
  m_driver.ClearCalls();
  EXPECT_TRUE(m_line.Send({"a", "bc"}));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(m_driver.Writes(m_line.Id()), (std::vector<std::string>{"a", "bc"}));
}

TEST_F(Session, OneTransmissionAtATime) {
  m_line.Open();
  std::vector<std::pair<Transmission, Transmitter::Outcome>> ended;
  QObject::connect(&m_line, &LineSession::TransmissionEnded,
                   [&](Transmission kind, Transmitter::Outcome outcome, TransmitCount, long long) {
                     ended.emplace_back(kind, outcome);
                   });
  auto source = [](std::string text) {
    return std::make_unique<WriteListSource>(std::vector<std::string>{std::move(text)});
  };
  m_driver.SetTransmitQueued(m_line.Id(), kTransmitQueue);  // the line holds everything back
  // With the queue full the dump cannot move on, so it is still running when the next two are
  // refused, one of them of its own kind.
  ASSERT_TRUE(m_line.Transmit(Transmission::Dump, source("dump\r")));
  EXPECT_EQ(m_line.Running(), Transmission::Dump);
  EXPECT_FALSE(m_line.Transmit(Transmission::Paste, source("paste")));
  EXPECT_FALSE(m_line.Transmit(Transmission::Dump, source("again")));
  m_driver.SetTransmitQueued(m_line.Id(), 0);
  // Bounds the loop below to 3 s, so a transmission that never ends fails the checks after it and
  // does not hang the test.
  QElapsedTimer clock;
  clock.start();
  while (m_line.Running() != Transmission::None && clock.elapsed() < 3000) Turn(1);
  // The refused texts left no bytes on the line.
  EXPECT_EQ(m_driver.Written(m_line.Id()), "dump\r");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].first, Transmission::Dump);
  EXPECT_EQ(ended[0].second, Transmitter::Outcome::Finished);
  // Free again; a close ends the one that runs at once.
  m_driver.SetTransmitQueued(m_line.Id(), kTransmitQueue);
  // The queue is full again, so the paste cannot finish by itself and it is the close that ends
  // it, before any event is processed.
  ASSERT_TRUE(m_line.Transmit(Transmission::Paste, source("paste")));
  m_line.Close();
  EXPECT_EQ(m_line.Running(), Transmission::None);
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[1].first, Transmission::Paste);
}

}  // namespace
}  // namespace qilfen

#include "LineSessionTest.moc"
