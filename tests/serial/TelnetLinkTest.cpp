// The telnet layer on bytes alone: what it answers a server, what it lets through each way,
// and what a hostile server costs. COM-PORT-OPTION requests and their answers.
#include <gtest/gtest.h>

#include <string>

#include "serial/ComPortControl.h"
#include "serial/TelnetLink.h"

namespace qilfen {
namespace {

constexpr char kIac = '\xff', kDont = '\xfe', kDo = '\xfd', kWont = '\xfc', kWill = '\xfb',
               kSb = '\xfa', kSe = '\xf0';
constexpr char kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;

std::string S(std::initializer_list<char> bytes) { return std::string(bytes); }

std::string AllBytes() {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  return all;
}

std::string Doubled(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    out.push_back(c);
    if (c == kIac) out.push_back(kIac);
  }
  return out;
}

bool Has(const std::string& wire, const std::string& part) {
  return wire.find(part) != std::string::npos;
}

// The server a BBS runs: binary both ways, echo and SGA, asks size and terminal type.
const std::string kBoardHello = S({kIac, kWill, kEcho, kIac, kWill, kSga, kIac, kDo, kNaws, kIac,
                                   kDo, kTtype, kIac, kDo, kBinary, kIac, kWill, kBinary}) +
                                S({kIac, kSb, kTtype, 1, kIac, kSe});

TEST(TelnetLink, AnswersABoardAndRefusesTheRest) {
  TelnetLink link({"xterm-256color", 132, 43, false});
  link.Start();
  const std::string offers = link.Wire();
  for (const auto& offer :
       {S({kIac, kWill, kBinary}), S({kIac, kDo, kBinary}), S({kIac, kDo, kSga}),
        S({kIac, kWill, kNaws}), S({kIac, kWill, kTtype})})
    EXPECT_TRUE(Has(offers, offer));
  link.Wire().clear();

  link.Receive(kBoardHello.data(), kBoardHello.size());
  const std::string answer = link.Wire();
  EXPECT_TRUE(Has(answer, S({kIac, kDo, kEcho})));
  EXPECT_TRUE(Has(answer, S({kIac, kSb, kNaws, 0, (char)132, 0, 43, kIac, kSe})));
  EXPECT_TRUE(Has(answer, S({kIac, kSb, kTtype, 0}) + "xterm-256color" + S({kIac, kSe})));
  EXPECT_TRUE(link.BinaryIn() && link.BinaryOut() && link.ServerEchoes());
  EXPECT_EQ(link.Data(), "");

  // Every other option, offered or asked for, is declined.
  link.Wire().clear();
  const std::string odd = S({kIac, kWill, 39, kIac, kDo, 39, kIac, kDo, kEcho, kIac, kWill, 44});
  link.Receive(odd.data(), odd.size());
  EXPECT_EQ(link.Wire(),
            S({kIac, kDont, 39, kIac, kWont, 39, kIac, kWont, kEcho, kIac, kDont, 44}));

  // A resize is told again, a 255 in the size doubled.
  link.Wire().clear();
  link.SetWindowSize(255, 60);
  EXPECT_EQ(link.Wire(), S({kIac, kSb, kNaws, 0, kIac, kIac, 0, 60, kIac, kSe}));
  EXPECT_EQ(link.SentColumns(), 255);
}

TEST(TelnetLink, BinaryPassesEveryByteSplitAnywhere) {
  TelnetLink link({});
  link.Start();
  link.Receive(kBoardHello.data(), kBoardHello.size());
  ASSERT_TRUE(link.BinaryIn() && link.BinaryOut());
  link.Wire().clear();

  const std::string all = AllBytes() + "\r\r\n" + S({kIac});
  link.Send(all.data(), all.size());
  EXPECT_EQ(link.Wire(), Doubled(all));

  // The same stream from the server cut at each place in turn, and byte by byte.
  const std::string wire = Doubled(all);
  for (size_t cut = 0; cut <= wire.size(); ++cut) {
    link.Data().clear();
    link.Receive(wire.data(), cut);
    link.Receive(wire.data() + cut, wire.size() - cut);
    ASSERT_EQ(link.Data(), all) << "cut at " << cut;
  }
  link.Data().clear();
  for (char c : wire) link.Receive(&c, 1);
  EXPECT_EQ(link.Data(), all);
}

TEST(TelnetLink, OutsideBinaryCrIsCrNul) {
  TelnetLink link({});
  const std::string typed = "a\rb\r\nc\r";
  link.Send(typed.data(), typed.size());
  EXPECT_EQ(link.Wire(), std::string("a\r\0b\r\nc\r\0", 9));

  // Coming in, CR NUL is a CR, also split between reads; other NULs stay.
  const std::string in("x\r\0y\0\r", 6);
  link.Receive(in.data(), in.size());
  link.Receive("\0z", 2);
  EXPECT_EQ(link.Data(), std::string("x\ry\0\rz", 6));
}

TEST(TelnetLink, HostileServersCostBoundedWork) {
  TelnetLink link({});
  link.Start();
  link.Wire().clear();

  // A 1 MB subnegotiation, IACs doubled inside it: none of it reaches the screen.
  std::string big = S({kIac, kSb, kTtype});
  for (int i = 0; i < (1 << 20); ++i) big.push_back(i % 97 == 0 ? kIac : 'x');
  big = S({kIac, kSb, kTtype}) + Doubled(big.substr(3)) + S({kIac, kSe}) + "after";
  for (size_t at = 0; at < big.size(); at += 4093)
    link.Receive(big.data() + at, std::min<size_t>(4093, big.size() - at));
  EXPECT_EQ(link.Data(), "after");
  EXPECT_EQ(link.Wire(), "");

  // Endless small subnegotiations, then every command and every option both ways.
  link.Data().clear();
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += S({kIac, kSb, 77, 1, 2, 3, kIac, kSe});
  for (int opt = 0; opt < 256; ++opt)
    for (char verb : {kWill, kWont, kDo, kDont}) flood += S({kIac, verb, (char)opt});
  for (int cmd = 236; cmd < 250; ++cmd) flood += S({kIac, (char)cmd});
  flood += "end";
  link.Receive(flood.data(), flood.size());
  EXPECT_EQ(link.Data(), "end");
  // Answers never outgrow what drew them.
  EXPECT_LT(link.Wire().size(), 256u * 12);

  // COMPRESS2 was refused: a server starting it anyway is not decompressed, so neither a
  // bomb nor garbage comes of it; a doubled IAC before the same bytes is data.
  for (const std::string& split : {std::string("\xff\xfa"), std::string("\xff\xfa\x56")}) {
    TelnetLink plain({});
    const std::string start =
        S({kIac, kSb, 86, kIac, kSe}) + "hello" + S({kIac, kIac, kSb, 86}) + "!";
    plain.Receive(start.data(), split.size());
    plain.Receive(start.data() + split.size(), start.size() - split.size());
    EXPECT_FALSE(plain.Inflating());
    EXPECT_EQ(plain.Data(), "hello" + S({kIac, kSb, 86}) + "!");
  }

  // A sequence cut off at the end is held, not shown, and the line goes on after it.
  link.Data().clear();
  for (const std::string& cut : {S({kIac}), S({kIac, kSb}), S({kIac, kSb, kTtype, 1, kIac})}) {
    TelnetLink fresh({});
    fresh.Receive(cut.data(), cut.size());
    EXPECT_EQ(fresh.Data(), "");
  }
}

struct Sent {
  std::vector<std::string> Payloads;
  std::function<void(const std::string&)> Sink() {
    return [this](const std::string& p) { Payloads.push_back(p); };
  }
};

TEST(ComPortControl, SettingsGoOutWhenAgreedAndAnswersConfirmThem) {
  using namespace std::chrono_literals;
  Sent sent;
  ComPortControl control(sent.Sink(), 2s);
  const auto t0 = ComPortControl::Clock::time_point{};
  Dcb dcb;
  dcb.BaudRate = 115200;
  dcb.ByteSize = 7;
  dcb.Parity = 'e';
  dcb.StopBits = 2;
  dcb.Flow = FlowControl::RtsCts;
  control.Apply(dcb, t0);
  EXPECT_TRUE(sent.Payloads.empty());  // held until the server takes the option
  control.Agreed();
  const std::vector<std::string> expected = {S({1, 0, 1, (char)0xc2, 0}), S({2, 7}), S({3, 3}),
                                             S({4, 2}), S({5, 3})};
  EXPECT_EQ(sent.Payloads, expected);

  // A field outside its values asks nothing; flow control is always asked for.
  sent.Payloads.clear();
  Dcb partial;
  partial.BaudRate = 0;
  partial.ByteSize = 0;
  partial.Parity = 'x';
  partial.StopBits = 0;
  control.Apply(partial, t0);
  EXPECT_EQ(sent.Payloads, std::vector<std::string>{S({5, 1})});

  // The server answers all but flow control, and confirms a rate of its own.
  control.SetDtr(false, t0 + 1s);
  for (const std::string& answer :
       {S({101, 0, 0, (char)0xe1, 0}), S({102, 7}), S({103, 3}), S({104, 2}), S({105, 9})})
    control.Answer(answer);
  EXPECT_EQ(control.ConfirmedRate(), 57600u);
  // The DTR answer took DTR's request, not one of flow control's.
  EXPECT_EQ(control.Pending(), 2u);
  EXPECT_FALSE(control.Expire(t0 + 1999ms));
  EXPECT_TRUE(control.Expire(t0 + 2s));
  EXPECT_EQ(control.Unconfirmed(), (std::vector<std::string>{"RTS/CTS", "no flow control"}));
  EXPECT_EQ(control.Pending(), 0u);

  control.Answer(S({107, (char)0xb0}));
  control.Answer(S({106, 0x10}));
  EXPECT_EQ(control.ModemState(),
            ComPortControl::kCarrier | ComPortControl::kDsr | ComPortControl::kCts);
  EXPECT_EQ(control.LineState(), ComPortControl::kBreak);
}

TEST(ComPortControl, UnansweredRequestsStayBounded) {
  Sent sent;
  ComPortControl control(sent.Sink());
  control.Agreed();
  const auto t0 = ComPortControl::Clock::time_point{};
  for (int i = 0; i < 1000; ++i) control.SetDtr(i % 2, t0);
  EXPECT_EQ(control.Pending(), ComPortControl::kMaxPending);
  EXPECT_LE(control.Unconfirmed().size(), 16u);
  EXPECT_EQ(sent.Payloads.size(), 1000u);
  // Answers to nothing asked, empty or short ones, change nothing.
  for (const std::string& odd : {std::string(), S({101}), S({(char)200, 1}), S({107})})
    control.Answer(odd);
  EXPECT_EQ(control.Pending(), ComPortControl::kMaxPending);
}

}  // namespace
}  // namespace qilfen
