// The hex view and the send bar through the real window and the fake driver.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>

#include "WindowTestSupport.h"
#include "shell/ControlLines.h"
#include "shell/HexView.h"
#include "shell/SendBar.h"
#include "shell/StatusLine.h"

namespace qilfen::test {
namespace {

using BenchTest = WindowTest;

// Rows count from 0. A row that does not exist gives an empty text, so a check on it fails instead
// of crashing.
QString Block(const QPlainTextEdit* text, int n) {
  return text->document()->findBlockByNumber(n).text();
}

TEST_F(BenchTest, HexViewShowsReceivedAndMarkedSentRowsAndFollowsNewBytes) {
  Start();
  // These ten bytes arrive before the hex view is opened, so its first row shows that it starts
  // with what was received earlier.
  Receive("boot\r\n\x7e\x01\xd6\xd0");
  W().Dispatch(HexViewCommand);
  HexWindow* hex = W().Hex().Window();
  ASSERT_NE(hex, nullptr);
  ASSERT_EQ(hex->Text()->blockCount(), 1);
  const QString first = Block(hex->Text(), 0);
  EXPECT_TRUE(first.contains(QStringLiteral("  00000000  62 6f 6f 74 0d 0a 7e 01 d6 d0 ")))
      << first.toStdString();
  // In the text column CR, LF and 01 become dots, while the pair D6 D0 is shown as the one
  // character it encodes.
  EXPECT_TRUE(first.endsWith(QString::fromUtf8("boot..~.中"))) << first.toStdString();
  QTest::keyClicks(W().View(), "AT");
  Receive(std::string(20, 'x'));
  QTRY_COMPARE(hex->Text()->blockCount(), 4);  // sent "A", "T" (one burst), then 20 more
  // Sent rows carry a > mark and an offset of their own: AT stands at 0 although ten bytes had
  // been received.
  EXPECT_TRUE(Block(hex->Text(), 1).contains(QStringLiteral("> 00000000  41 54 ")))
      << Block(hex->Text(), 1).toStdString();
  // Received offsets go on from the ten earlier bytes at 0a. A row holds 16 bytes, so the 20 new
  // ones fill one row and leave four for the next, at 0a + 10 = 1a hex.
  EXPECT_TRUE(Block(hex->Text(), 2).contains(QStringLiteral("  0000000a  78 78")));
  EXPECT_TRUE(Block(hex->Text(), 3).contains(QStringLiteral("  0000001a  78 78 78 78    ")));

  // Find by hex and by text; copy the found row both ways.
  EXPECT_TRUE(hex->Find(QStringLiteral("4154"), true));
  EXPECT_EQ(hex->Text()->textCursor().blockNumber(), 1);
  // The match lies above the row found before, so the search must also reach rows before the
  // current one.
  EXPECT_TRUE(hex->Find(QString::fromUtf8("中"), false));
  EXPECT_EQ(hex->Text()->textCursor().blockNumber(), 0);
  hex->CopyHex();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("62 6f 6f 74 0d 0a 7e 01 d6 d0"));
  // The copied text holds the real CR, LF and 01, not the dots that stand for them in the row.
  hex->CopyText();
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("boot\r\n~\x01中"));
  // A single digit is no byte. Find returns false both for this and for a text that is not there,
  // and only the message tells them apart.
  EXPECT_FALSE(hex->Find(QStringLiteral("4"), true));
  EXPECT_EQ(hex->FindResult()->text(), QStringLiteral("odd hex digit at column 1"));
  EXPECT_FALSE(hex->Find(QStringLiteral("zzz"), false));
  EXPECT_EQ(hex->FindResult()->text(), QStringLiteral("Not found"));
}

TEST_F(BenchTest, SendBarSendsParsedLinesKeepsHistoryAndRefusesBadInput) {
  Start();
  W().Dispatch(SendBarCommand);
  SendBar* bar = W().Bar();
  ASSERT_TRUE(bar->isVisible());
  // Kept as a signed long because it is added to an iterator below, to compare only the writes
  // this test causes.
  const auto before = static_cast<long>(Writes().size());  // the modem's initialization
  EXPECT_TRUE(W().View()->hasFocus());       // the bar does not take the keyboard when shown
  bar->LineEndChoice()->setCurrentIndex(3);  // CR LF
  // The field holds a backslash escape, which is turned into the byte 21 hex, an exclamation mark,
  // on sending.
  bar->Field()->setText(QStringLiteral("AT\\x21"));
  EXPECT_TRUE(bar->SendLine());
  EXPECT_TRUE(bar->Field()->text().isEmpty());
  bar->HexSwitch()->setChecked(true);
  // The chosen line end is added in hex mode too: 48 65 6c goes out as Hel and CR LF.
  bar->Field()->setText(QStringLiteral("48 65 6c"));
  EXPECT_TRUE(bar->SendLine());
  bar->Field()->setText(QStringLiteral("48 6"));
  EXPECT_FALSE(bar->SendLine());
  // The column counts from 1 and includes the space, so the lone 6 is at 4.
  EXPECT_EQ(bar->Error()->text(), QStringLiteral("odd hex digit at column 4"));
  EXPECT_EQ(bar->Field()->text(), QStringLiteral("48 6"));  // kept to be mended
  const std::vector<std::string> all = Writes();
  EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()),
            (std::vector<std::string>{"AT!\r\n", "Hel\r\n"}));

  bar->Field()->setFocus();
  // The history gives back the lines as typed, not the bytes sent, newest first. The refused 48 6
  // never entered it, so the first Up shows 48 65 6c.
  QTest::keyClick(bar->Field(), Qt::Key_Up);
  EXPECT_EQ(bar->Field()->text(), QStringLiteral("48 65 6c"));
  QTest::keyClick(bar->Field(), Qt::Key_Up);
  EXPECT_EQ(bar->Field()->text(), QStringLiteral("AT\\x21"));
  // The first Down returns to 48 65 6c, the second goes past the newest line and leaves the field
  // empty.
  QTest::keyClick(bar->Field(), Qt::Key_Down);
  QTest::keyClick(bar->Field(), Qt::Key_Down);
  EXPECT_EQ(bar->Field()->text(), QString());
  QTest::keyClick(bar->Field(), Qt::Key_Escape);
  EXPECT_TRUE(W().View()->hasFocus());
}

TEST_F(BenchTest, SendBarRepeatsUntilStopped) {
  Start();
  W().Dispatch(SendBarCommand);
  SendBar* bar = W().Bar();
  const size_t before = Writes().size();
  bar->RepeatSwitch()->setChecked(true);
  bar->RepeatMs()->setValue(10);
  bar->Field()->setText(QStringLiteral("p"));
  ASSERT_TRUE(bar->SendLine());
  // One write comes from SendLine itself, so three mean that the timer has sent at least twice.
  QTRY_VERIFY(Writes().size() >= before + 3);
  W().Dispatch(SendBarCommand);  // hiding the bar stops the repeat
  EXPECT_FALSE(bar->Repeating());
  const size_t sent = Writes().size();
  // Five periods of 10 ms, long enough for a repeat still running to show up as another write.
  QTest::qWait(50);
  EXPECT_EQ(Writes().size(), sent);
  const std::vector<std::string> all = Writes();
  for (size_t i = before; i < sent; ++i) EXPECT_EQ(all[i], "p");
}

// The escape functions sent to the open port, in order, from the call at index from on.
std::vector<int> EscapesSince(const FakeCommDriver& driver, int id, size_t from) {
  std::vector<int> functions;
  const std::vector<FakeCommDriver::Call> calls = driver.DtrChanges(id);
  for (size_t i = from; i < calls.size(); ++i) functions.push_back(calls[i].Function);
  return functions;
}

TEST_F(BenchTest, BreakDtrRtsAndPulseReachThePortAndEndByThemselves) {
  WindowInternals::Opts(Start()).BreakMs = 30;
  const int id = W().Line().Id();
  // Starting the window may already have called escape functions, so only calls from this index on
  // are compared.
  const size_t from = m_driver.DtrChanges(id).size();
  W().Dispatch(SendBreakCommand);
  EXPECT_TRUE(m_driver.Break(id));
  // No command ends the break: it is cleared by itself after the 30 ms set above.
  QTRY_VERIFY_WITH_TIMEOUT(!m_driver.Break(id), 1000);
  W().Dispatch(DtrCommand);
  W().Dispatch(RtsCommand);
  EXPECT_FALSE(m_driver.Rts(id));
  W().Dispatch(RtsCommand);
  W().Dispatch(PulseDtrCommand);  // DTR is down: the pulse leaves it down
  // Waits past the end of the pulse, so that its closing call is recorded before the next command
  // changes DTR.
  QTest::qWait(ControlLines::kPulseMs + 50);
  W().Dispatch(DtrCommand);
  W().Dispatch(PulseDtrCommand);
  QTest::qWait(ControlLines::kPulseMs + 50);
  // DtrChanges also lists the break and RTS functions. The first pulse, with DTR down, gives
  // CLRDTR twice. The toggle then gives SETDTR, and the second pulse CLRDTR and SETDTR, because a
  // pulse ends by restoring the state it found.
  EXPECT_EQ(EscapesSince(m_driver, id, from),
            (std::vector<int>{SETBREAK, CLRBREAK, CLRDTR, CLRRTS, SETRTS, CLRDTR, CLRDTR, SETDTR,
                              CLRDTR, SETDTR}));
  EXPECT_TRUE(m_driver.Rts(id));
}

TEST_F(BenchTest, ModemLinesShowWhenTheyChangeAndOnlyWhileAPortIsOpen) {
  // Set before Start, because the status text is checked right after it, without waiting for a
  // poll.
  m_driver.SetModemLines(ModemLines{.Cts = true});
  Start();
  EXPECT_EQ(W().Status()->ModemLinesText(), QStringLiteral("CTS+DSR-DCD-RI-"));
  m_driver.SetModemLines(ModemLines{.Cts = true, .Dcd = true, .Ri = true});
  QTRY_COMPARE_WITH_TIMEOUT(W().Status()->ModemLinesText(), QStringLiteral("CTS+DSR-DCD+RI+"),
                            1000);
  W().Line().Close();
  // Reading may stop a little after the close, so the count of reads is taken only once it has
  // ended. Two poll periods without a new read then show that the polling is really off.
  QTRY_VERIFY_WITH_TIMEOUT(!W().Controls().Reading(), 1000);
  EXPECT_EQ(W().Status()->ModemLinesText(), QString());
  const int reads = m_driver.ModemLineReads();
  QTest::qWait(ControlLines::kPollMs * 2);
  EXPECT_EQ(m_driver.ModemLineReads(), reads);  // no port, no reads
  m_driver.SetModemLines(std::nullopt);         // a pty
  // With no modem lines to report, the status says so at once on opening and polling does not
  // start.
  W().Line().Open();
  EXPECT_EQ(W().Status()->ModemLinesText(), QStringLiteral("no modem lines"));
  EXPECT_FALSE(W().Controls().Reading());
}

}  // namespace
}  // namespace qilfen::test
