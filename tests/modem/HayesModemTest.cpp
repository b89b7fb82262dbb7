// The command interpreter and call handling of HayesModem, driven with a fake clock and a
// fake called party, so guard times are checked without waiting.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "tools/modem/HayesModem.h"

namespace qilfen::modem {
namespace {

using namespace std::chrono_literals;
using Clock = HayesModem::Clock;

// What the test sees of a party the modem owns (and may destroy).
struct PartyLog {
  // Grows over every call of one test, since all parties of a fixture write to the same log.
  std::string Received;
  // Set by the party's destructor and never reset, so after a second call in one test it would
  // still tell of the first.
  bool Destroyed = false;
};

// The modem owns the party through a unique_ptr while the test steers it through a raw pointer.
// What must still be readable after the modem has dropped it goes into the shared log.
class FakeParty : public CalledParty {
 public:
  // Only Connecting needs a step here; any other value of the second argument leaves the state the
  // base class starts in.
  explicit FakeParty(std::shared_ptr<PartyLog> log, State initial = State::Connected)
      : m_log(std::move(log)) {
    if (initial == State::Connecting) SetConnecting();
  }
  ~FakeParty() override { m_log->Destroyed = true; }
  void Receive(std::string_view bytes) override { m_log->Received += bytes; }
  // Only queues the bytes: the terminal gets them when the modem next runs, so tests follow this
  // with Wait or Type.
  void Say(std::string_view bytes) { m_output += bytes; }
  void Connect() { SetConnected(); }
  void Refuse(Result why) { Fail(why); }
  void Leave() { HangUp(); }

 private:
  std::shared_ptr<PartyLog> m_log;
};

class ModemTest : public ::testing::Test {
 protected:
  // The first callback stands in for the exchange: it returns a party for the modem to own, or
  // null with the refusal filled in. The second is asked for the line rate, so a test may change
  // m_rate after the modem is built.
  ModemTest()
      : m_modem(
            [this](std::string_view dialString, Result& refusal) -> std::unique_ptr<CalledParty> {
              // Stored as the modem hands it over, before any digits are picked out, so tests can
              // check that modifiers and dashes arrive too.
              m_dialled.push_back(std::string(dialString));
              // Taken before the number is looked at, so any number gets a party that is still
              // connecting. The flag is not cleared and holds for later dials as well.
              if (m_connectingNext) {
                auto p = std::make_unique<FakeParty>(m_log, CalledParty::State::Connecting);
                m_party = p.get();
                return p;
              }
              // Keeps digits only, so "T555-0100" and "5550100" both compare as "5550100".
              std::string digits;
              for (char ch : dialString) {
                if (ch >= '0' && ch <= '9') digits.push_back(ch);
              }
              if (digits != "5550100") {
                refusal = Result::NoAnswer;
                return nullptr;
              }
              auto p = std::make_unique<FakeParty>(m_log);
              // Queued before the modem has the party, so the greeting is waiting at connect time
              // and must come out right behind the CONNECT line.
              p->Say("hello from the party");
              m_party = p.get();
              return p;
            },
            [this] { return m_rate; }, "qilfen-modem test", {"555-0100 demo", "555-0199 tcp"}) {}

  // Feeds the chunk at the current fake time and returns what the modem answered.
  std::string Type(std::string_view bytes) {
    // Taking the output empties it, so each call returns only what is new since the last Type or
    // Wait; text a test ignores does not turn up in its next comparison.
    m_modem.FromTerminal(bytes, m_now);
    return m_modem.TakeOutput();
  }
  // The only place where fake time moves. A wait of 0ms still ticks the modem, at an unchanged
  // time.
  std::string Wait(Clock::duration d) {
    m_now += d;
    m_modem.Tick(m_now);
    return m_modem.TakeOutput();
  }
  // Dials the party and lets a guard time of silence pass.
  void Online() {
    Type("ATD5550100\r");
    ASSERT_EQ(m_modem.CurrentMode(), HayesModem::Mode::Online);
    // 1100ms is more than the default guard time of 1 s, so an escape typed straight after this
    // counts as having silence before it. The output, greeting included, is thrown away.
    Wait(1100ms);
  }

  // Read at connect time; 0 means unknown and gives a bare CONNECT.
  long m_rate = 2400;
  bool m_connectingNext = false;
  std::shared_ptr<PartyLog> m_log = std::make_shared<PartyLog>();
  // Dangles once the modem destroys the party, so it must not be used after m_log->Destroyed turns
  // true.
  FakeParty* m_party = nullptr;
  std::vector<std::string> m_dialled;
  Clock::time_point m_now = Clock::time_point() + 1000s;
  // Kept last: the callbacks reach the members above through this, so those have to be built
  // before the modem and destroyed after it.
  HayesModem m_modem;
};

struct CommandCase {
  const char* Name;
  // Each chunk reaches the modem in one call, so where a case splits its text decides what arrives
  // together.
  std::vector<std::string> Chunks;
  // All output of all chunks joined, echo included.
  std::string Expected;
  // Keeps the test names short.
  friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << '"' << c.Name << '"'; }
};

class CommandLines : public ModemTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLines, AnswerExactly) {
  std::string out;
  for (const auto& chunk : GetParam().Chunks) {
    out += Type(chunk);
    // The tick shows up anything the modem would send late; 10ms is far below the guard time.
    out += Wait(10ms);
  }
  EXPECT_EQ(out, GetParam().Expected);
}

// The worded form with default S3 and S4; with V0 the same result is "0\r". Being std::string lets
// the table join it to literals with +.
const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";

// Expected text is the echo of the line followed by its results. Echo is switched off only when
// the line runs, so "ATE0\r" is itself still echoed. With S3=33 the line end becomes "!": typing
// "AT!" echoes "AT!" and answers "!\nOK!\n", together "AT!!\nOK!\n". With S5=35, "#" rubs out the
// X of "ATX#E0", leaving ATE0. An LF after the CR is neither echoed nor kept for the next line.
// Case names become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Modem, CommandLines,
    ::testing::Values(
        CommandCase{"At", {"AT\r"}, "AT\r" + kOk},
        CommandCase{"LowerCase", {"at\r", "aT\r"}, "at\r" + kOk + "aT\r" + kOk},
        CommandCase{"EchoOff", {"ATE0\r", "AT\r"}, "ATE0\r" + kOk + kOk},
        CommandCase{
            "EchoBackOn", {"ATE0\r", "ATE1\r", "AT\r"}, "ATE0\r" + kOk + kOk + "AT\r" + kOk},
        CommandCase{"Numeric", {"ATV0\r", "AT\r", "ATV1\r"}, "ATV0\r0\rAT\r0\rATV1\r" + kOk},
        CommandCase{"SeveralOnOneLine", {"ATE0V0\r", "ATE1V1\r"}, "ATE0V0\r0\r" + kOk},
        CommandCase{"SpacesBetweenCommands", {"AT E0 V0\r"}, "AT E0 V0\r0\r"},
        CommandCase{"QueryRegister", {"ATS12?\r"}, "ATS12?\r\r\n050\r\n" + kOk},
        CommandCase{"SetRegister",
                    {"ATS12=25\r", "ATS12?\r"},
                    "ATS12=25\r" + kOk + "ATS12?\r\r\n025\r\n" + kOk},
        CommandCase{"SelectThenQuery",
                    {"ATS7\r", "AT?\r", "AT=9\r", "ATS7?\r"},
                    "ATS7\r" + kOk + "AT?\r\r\n050\r\n" + kOk + "AT=9\r" + kOk +
                        "ATS7?\r\r\n009\r\n" + kOk},
        CommandCase{"DefaultRegisters",
                    {"ATE0S2?S3?S4?S5?\r"},
                    "ATE0S2?S3?S4?S5?\r\r\n043\r\n\r\n013\r\n\r\n010\r\n\r\n008\r\n" + kOk},
        CommandCase{"NumericInformation", {"ATV0S12?\r"}, "ATV0S12?\r050\r\n0\r"},
        CommandCase{"RegisterValueTooBig",
                    {"ATS12=256\r", "ATS12?\r"},
                    "ATS12=256\r" + kError + "ATS12?\r\r\n050\r\n" + kOk},
        CommandCase{"RegisterNumberTooBig", {"ATS256=1\r"}, "ATS256=1\r" + kError},
        CommandCase{"RegisterWithoutNumber", {"ATS=1\r"}, "ATS=1\r" + kError},
        // A new S3 ends the next lines, and the results are framed with it at once.
        CommandCase{"OwnLineEnd", {"ATS3=33\r", "AT!"}, "ATS3=33\r!\nOK!\nAT!!\nOK!\n"},
        CommandCase{"OwnBackspace",
                    {"ATS5=35\r", "ATX#E0\r", "AT\r"},
                    "ATS5=35\r" + kOk + "ATX#E0\r" + kOk + kOk},
        CommandCase{"BackspaceEdits", {"ATS99\b\b12?\r"}, "ATS99\b\b12?\r\r\n050\r\n" + kOk},
        CommandCase{"DeleteEdits",
                    {"ATY\x7f"
                     "E0\r",
                     "AT\r"},
                    "ATY\x7f"
                    "E0\r" +
                        kOk + kOk},
        CommandCase{"BackspaceOverTheT", {"AT\b\bAT\r"}, "AT\b\bAT\r" + kOk},
        CommandCase{"GarbageBeforeAt", {"xyzAT\r"}, "xyzAT\r" + kOk},
        CommandCase{"NotACommand", {"hello\r", "A\r"}, "hello\rA\r"},
        CommandCase{"DoubleA", {"AAT\r"}, "AAT\r" + kOk},
        CommandCase{"LineFeedAfterCr", {"AT\r\n", "AT\r\n"}, "AT\r" + kOk + "AT\r" + kOk},
        CommandCase{"LineFeedAfterCrSameChunk", {"AT\r\nAT\r\n"}, "AT\r" + kOk + "AT\r" + kOk},
        CommandCase{"RepeatLast",
                    {"ATS0=5\r", "ATS0?\r", "A/"},
                    "ATS0=5\r" + kOk + "ATS0?\r\r\n005\r\n" + kOk + "A/\r\n005\r\n" + kOk},
        CommandCase{"RepeatNothing", {"A/"}, "A/" + kOk},
        CommandCase{"RepeatKeepsLast",
                    {"ATS0?\r", "A/", "a/"},
                    "ATS0?\r\r\n000\r\n" + kOk + "A/\r\n000\r\n" + kOk + "a/\r\n000\r\n" + kOk},
        CommandCase{"UnknownCommand", {"ATY\r"}, "ATY\r" + kError},
        CommandCase{"ValueOutOfRange", {"ATE2\r", "ATV7\r"}, "ATE2\r" + kError + "ATV7\r" + kError},
        CommandCase{"ErrorStopsTheLine", {"ATYE0\r", "AT\r"}, "ATYE0\r" + kError + "AT\r" + kOk},
        CommandCase{"Ampersand",
                    {"AT&C1&D2&K0\r", "AT&Q\r", "AT&\r"},
                    "AT&C1&D2&K0\r" + kOk + "AT&Q\r" + kError + "AT&\r" + kError},
        CommandCase{"Quiet", {"ATQ1\r", "AT\r", "ATQ0\r"}, "ATQ1\rAT\rATQ0\r" + kOk},
        CommandCase{"QuietKeepsInformation", {"ATQ1S12?\r"}, "ATQ1S12?\r\r\n050\r\n"},
        CommandCase{"ResetRestoresDefaults",
                    {"ATE0V0S12=7\r", "ATZ\r", "ATS12?\r"},
                    "ATE0V0S12=7\r0\r" + kOk + "ATS12?\r\r\n050\r\n" + kOk},
        CommandCase{"ResetIgnoresTheRest", {"ATZE0\r", "AT\r"}, "ATZE0\r" + kOk + "AT\r" + kOk},
        CommandCase{"FactoryDefaults",
                    {"ATS12=7&F\r", "ATS12?\r"},
                    "ATS12=7&F\r" + kOk + "ATS12?\r\r\n050\r\n" + kOk},
        CommandCase{
            "Identification",
            {"ATI\r", "ATI0\r"},
            "ATI\r\r\nqilfen-modem test\r\n" + kOk + "ATI0\r\r\nqilfen-modem test\r\n" + kOk},
        CommandCase{
            "PhoneBookList", {"ATI1\r"}, "ATI1\r\r\n555-0100 demo\r\n\r\n555-0199 tcp\r\n" + kOk},
        CommandCase{"NoSuchIdentification", {"ATI7\r"}, "ATI7\r" + kError},
        CommandCase{"OnlineWithoutCall", {"ATO\r"}, "ATO\r\r\nNO CARRIER\r\n"},
        CommandCase{"AnswerWithoutRing", {"ATA\r"}, "ATA\r\r\nNO CARRIER\r\n"},
        CommandCase{"HangUpWithoutCall",
                    {"ATH\r", "ATH0\r", "ATH2\r"},
                    "ATH\r" + kOk + "ATH0\r" + kOk + "ATH2\r" + kError},
        CommandCase{"UnknownNumber", {"ATDT555-0123\r"}, "ATDT555-0123\r\r\nNO ANSWER\r\n"},
        CommandCase{
            "UnknownNumberNumeric", {"ATV0\r", "ATDT5550123\r"}, "ATV0\r0\rATDT5550123\r8\r"},
        CommandCase{"Accepted", {"ATL0M1X4B0\r"}, "ATL0M1X4B0\r" + kOk},
        CommandCase{"TooLong",
                    {"AT" + std::string(300, 'E') + "\r", "AT\r"},
                    "AT" + std::string(300, 'E') + "\r" + kError + "AT\r" + kOk}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ModemTest, DialConnectsAndPassesDataBothWays) {
  // The terminal sends the prefix and the number in two writes, the number with CR LF.
  EXPECT_EQ(Type("ATDT"), "ATDT");
  // The first \r is the echoed line end, and \r\n then opens the result. The LF sent after the CR
  // is swallowed although the modem is already online.
  EXPECT_EQ(Type("555-0100\r\n"), "555-0100\r\r\nCONNECT 2400\r\nhello from the party");
  // The D is used up as the command; all that follows it, T and dash included, goes to the
  // dialler.
  EXPECT_EQ(m_dialled, std::vector<std::string>{"T555-0100"});
  EXPECT_EQ(m_modem.CurrentMode(), HayesModem::Mode::Online);
  EXPECT_EQ(m_log->Received, "") << "the LF after the dial line is not data";
  // Online there is no echo, and LF and 0xFF pass through unchanged.
  EXPECT_EQ(Type("abc\n\xff"), "");
  EXPECT_EQ(m_log->Received, "abc\n\xff");
  m_party->Say("xyz");
  EXPECT_EQ(Wait(1ms), "xyz");
}

TEST_F(ModemTest, ConnectWithoutKnownRate) {
  m_rate = 0;
  EXPECT_EQ(Type("ATD5550100\r"), "ATD5550100\r\r\nCONNECT\r\nhello from the party");
}

// Numeric CONNECT is code 1, without the rate even though it is known here.
TEST_F(ModemTest, ConnectNumeric) {
  Type("ATE0V0\r");
  EXPECT_EQ(Type("ATD5550100\r"), "1\rhello from the party");
}

TEST_F(ModemTest, LateLineFeedIsData) {
  Type("ATD5550100\r");
  // An LF straight after the dial line's CR is dropped; after 2 s it no longer belongs to that CR
  // and goes to the party.
  Wait(2s);
  Type("\n");
  EXPECT_EQ(m_log->Received, "\n");
}

TEST_F(ModemTest, PartyHangsUp) {
  Type("ATD5550100\r");
  m_party->Say("bye");
  m_party->Leave();
  // What the party said before leaving is delivered first, then the loss of the call is reported.
  EXPECT_EQ(Wait(1ms), "bye\r\nNO CARRIER\r\n");
  EXPECT_TRUE(m_log->Destroyed);
  EXPECT_EQ(m_modem.CurrentMode(), HayesModem::Mode::Command);
  EXPECT_EQ(Type("AT\r"), "AT\r" + kOk);
}

TEST_F(ModemTest, EscapeHangUp) {
  Online();
  EXPECT_EQ(Type("+++"), "");
  // S12 defaults to 50 and counts fiftieths of a second, so the closing silence is 50/50 = 1 s
  // after the last plus.
  EXPECT_EQ(m_modem.NextDeadline(), m_now + 1s);
  // Pins the limit: nothing at 999ms, the OK at exactly 1000ms.
  EXPECT_EQ(Wait(999ms), "");
  EXPECT_EQ(Wait(1ms), kOk);
  EXPECT_EQ(m_modem.CurrentMode(), HayesModem::Mode::OnlineCommand);
  EXPECT_EQ(m_log->Received, "") << "a completed escape is not passed on";
  EXPECT_FALSE(m_log->Destroyed);
  EXPECT_EQ(Type("ATH\r"), "ATH\r" + kOk);
  EXPECT_TRUE(m_log->Destroyed);
  EXPECT_EQ(Type("ATO\r"), "ATO\r\r\nNO CARRIER\r\n");
}

// Gaps of 300ms are within the guard time, so the three characters still form one escape.
TEST_F(ModemTest, EscapeOneCharacterAtATime) {
  Online();
  Type("+");
  Wait(300ms);
  Type("+");
  Wait(300ms);
  Type("+");
  EXPECT_EQ(Wait(1s), kOk);
}

TEST_F(ModemTest, EscapeThenResume) {
  Online();
  Type("+++");
  Wait(1s);
  m_party->Say("while held");
  // Party output is held back while the terminal is in command mode, and comes out after the
  // CONNECT that ATO gives.
  EXPECT_EQ(Wait(1ms), "");
  EXPECT_EQ(Type("ATO\r\n"), "ATO\r\r\nCONNECT 2400\r\nwhile held");
  EXPECT_EQ(m_modem.CurrentMode(), HayesModem::Mode::Online);
  Type("more");
  EXPECT_EQ(m_log->Received, "more");
}

// S12=5 makes the guard time 5/50 s = 100ms. The wait before the pluses is exactly that long,
// which is enough, and the silence after them ends at 99 + 1ms.
TEST_F(ModemTest, EscapeWithShortGuardTime) {
  Type("ATS12=5\r");
  Type("ATD5550100\r");
  Wait(100ms);
  Type("+++");
  EXPECT_EQ(Wait(99ms), "");
  EXPECT_EQ(Wait(1ms), kOk);
}

struct BrokenEscape {
  const char* Name;
  // Chunks with the silence before each.
  std::vector<std::pair<std::chrono::milliseconds, std::string>> Typed;
  // What the party must have received by the end: all typed characters, in order, with none lost
  // to the failed escape.
  std::string PassedOn;
  // Keeps the test names short.
  friend void PrintTo(const BrokenEscape& c, std::ostream* os) { *os << '"' << c.Name << '"'; }
};

class EscapeBroken : public ModemTest, public ::testing::WithParamInterface<BrokenEscape> {};

TEST_P(EscapeBroken, CharactersAreData) {
  Online();
  for (const auto& [silence, chunk] : GetParam().Typed) {
    // Adds to the 1100ms from Online, so a first chunk with 0ms still has its silence before it.
    Wait(silence);
    EXPECT_EQ(Type(chunk), "");
  }
  // Longer than the guard time, so a wrongly accepted escape would answer OK here, and pluses held
  // back as a possible escape have to be released to the party.
  EXPECT_EQ(Wait(1500ms), "");
  EXPECT_EQ(Wait(1500ms), "");
  EXPECT_EQ(m_modem.CurrentMode(), HayesModem::Mode::Online);
  EXPECT_EQ(m_log->Received, GetParam().PassedOn);
}

// Each case breaks one condition: silence before, silence after, exactly three characters, gaps
// shorter than the guard time, or the right character. In TooSlowBetween the gaps of 1100ms exceed
// the 1 s guard time, so each plus stands alone.
INSTANTIATE_TEST_SUITE_P(
    Modem, EscapeBroken,
    ::testing::Values(BrokenEscape{"NoSilenceBefore", {{0ms, "a+++"}}, "a+++"},
                      BrokenEscape{"ShortSilenceBefore", {{0ms, "a"}, {500ms, "+++"}}, "a+++"},
                      BrokenEscape{"DataRightAfter", {{0ms, "+++"}, {500ms, "x"}}, "+++x"},
                      BrokenEscape{"FourPluses", {{0ms, "++++"}}, "++++"},
                      BrokenEscape{
                          "TooSlowBetween", {{0ms, "+"}, {1100ms, "+"}, {1100ms, "+"}}, "+++"},
                      BrokenEscape{"TwoOnly", {{0ms, "++"}}, "++"},
                      BrokenEscape{"OtherCharacter", {{0ms, "---"}}, "---"}),
    [](const auto& info) { return std::string(info.param.Name); });

// 45 is "-", so "+++" becomes plain data and "---" escapes in its place.
TEST_F(ModemTest, EscapeCharacterRegister) {
  Type("ATS2=45\r");
  Online();
  Type("+++");
  Wait(1500ms);
  EXPECT_EQ(m_modem.CurrentMode(), HayesModem::Mode::Online);
  Wait(1500ms);
  Type("---");
  EXPECT_EQ(Wait(1s), kOk);
  EXPECT_EQ(m_log->Received, "+++");
}

// With S2 at 200 no escape exists, and even the default "+++" with silence on both sides is data.
TEST_F(ModemTest, EscapeDisabledAbove127) {
  Type("ATS2=200\r");
  Online();
  Type("+++");
  EXPECT_EQ(Wait(2s), "");
  EXPECT_EQ(m_log->Received, "+++");
}

TEST_F(ModemTest, PartyHangsUpWhileHeld) {
  Online();
  Type("+++");
  Wait(1s);
  m_party->Say("lost");
  m_party->Leave();
  // Unlike a hang-up while online, what the party said last is dropped: the terminal was in
  // command mode and only learns that the call is gone.
  EXPECT_EQ(Wait(1ms), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(Type("ATO\r"), "ATO\r\r\nNO CARRIER\r\n");
}

TEST_F(ModemTest, CommandsWhileHeld) {
  Online();
  Type("+++");
  Wait(1s);
  EXPECT_EQ(Type("ATD5550100\r"), "ATD5550100\r" + kError) << "one call at a time";
  // A reset also ends the held call, so the mode falls back to Command and not OnlineCommand.
  EXPECT_EQ(Type("ATZ\r"), "ATZ\r" + kOk);
  EXPECT_TRUE(m_log->Destroyed);
  EXPECT_EQ(m_modem.CurrentMode(), HayesModem::Mode::Command);
}

TEST_F(ModemTest, TerminalClosingEndsTheCall) {
  Online();
  m_party->Say("unheard");
  m_modem.TerminalClosed();
  EXPECT_TRUE(m_log->Destroyed);
  // Output that was still waiting in the party is discarded with the call.
  EXPECT_EQ(m_modem.TakeOutput(), "");
  EXPECT_EQ(Type("ATO\r"), "ATO\r\r\nNO CARRIER\r\n");
}

TEST_F(ModemTest, TerminalClosingMidLine) {
  Type("ATS12");
  m_modem.TerminalClosed();
  // Had "ATS12" been kept, this would complete a query and print 050. Alone, "?" does not start
  // with AT, so it is echoed and ignored.
  EXPECT_EQ(Type("?\r"), "?\r") << "the half line is gone";
}

TEST_F(ModemTest, SlowConnect) {
  m_connectingNext = true;
  // The LF after the dial line must not count as the key press that abandons dialling.
  EXPECT_EQ(Type("ATD5550199\r\n"), "ATD5550199\r");
  EXPECT_EQ(m_modem.CurrentMode(), HayesModem::Mode::Dialing);
  // S7, the wait for a connection in seconds, defaults to 50.
  EXPECT_EQ(m_modem.NextDeadline(), m_now + 50s);
  m_party->Say("banner");
  m_party->Connect();
  // Text the party sent before it connected is kept until CONNECT has been reported.
  EXPECT_EQ(Wait(1ms), "\r\nCONNECT 2400\r\nbanner");
  EXPECT_EQ(m_modem.CurrentMode(), HayesModem::Mode::Online);
}

TEST_F(ModemTest, SlowConnectRefused) {
  m_connectingNext = true;
  Type("ATD1\r");
  m_party->Refuse(Result::Busy);
  EXPECT_EQ(Wait(1ms), "\r\nBUSY\r\n");
  EXPECT_TRUE(m_log->Destroyed);
}

TEST_F(ModemTest, SlowConnectTimesOut) {
  m_connectingNext = true;
  Type("ATS7=3\r");
  Type("ATD1\r");
  // S7=3 allows 3 s: still dialling at 2999ms, given up at 3000ms.
  EXPECT_EQ(Wait(2999ms), "");
  EXPECT_EQ(Wait(1ms), "\r\nNO CARRIER\r\n");
  EXPECT_TRUE(m_log->Destroyed);
}

TEST_F(ModemTest, KeyAbandonsDialling) {
  m_connectingNext = true;
  Type("ATD1\r");
  // The key that stops the dialling is used up by that: it is not echoed.
  EXPECT_EQ(Type("x"), "\r\nNO CARRIER\r\n");
  EXPECT_TRUE(m_log->Destroyed);
  EXPECT_EQ(Type("AT\r"), "AT\r" + kOk);
}

}  // namespace
}  // namespace qilfen::modem
