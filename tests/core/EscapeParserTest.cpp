// The Classic grammar's events, recorded as text: T"..." a run of text (adjacent runs
// joined), C13 a control byte, S<final>:<stored>,<last> a sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/EscapeParser.h"

namespace qilfen {
namespace {

// Turns the parser's calls into one string, so that a whole parse compares with one literal. The
// overrides are private, and the friend declaration is what lets the parser call them through the
// Recorder type.
class Recorder final : public ParserEvents {
 public:
  std::string Events;

 private:
  friend class ClassicParser<Recorder>;
  void Text(const unsigned char* bytes, int count) override {
    // The opening quote goes in only at the start of a run, so text that arrives over several
    // calls reads the same as text from one.
    if (!m_inText) Events += "T\"";
    Events.append(reinterpret_cast<const char*>(bytes), count);
    m_inText = true;
  }
  void Control(unsigned char c) override { Other("C" + std::to_string(c)); }
  void Sequence(const SequenceEvent& s) override {
    Other("S" + std::string(1, static_cast<char>(s.Final)) + ":" + std::to_string(s.Stored) + "," +
          std::to_string(s.Last()));
  }
  void Other(const std::string& event) {
    // The quote is closed only when another event follows, so a run that ends the input stays
    // open, as in the expected T"q.
    if (m_inText) Events += "\" ";
    m_inText = false;
    Events += event + " ";
  }
  bool m_inText = false;
};

std::string Parse(const std::string& bytes, std::size_t piece) {
  Recorder recorder;
  ClassicParser<Recorder> parser(recorder);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t n = std::min(piece, bytes.size() - at);
    // Pieces of one byte take the single-byte overload, which puts both forms of Feed through the
    // same rows.
    if (piece == 1) {
      parser.Feed(p[at]);
    } else {
      parser.Feed(p + at, n);
    }
  }
  return recorder.Events;
}

TEST(EscapeParserTest, ClassicGrammar) {
  struct Row {
    const char* Name;
    std::string Bytes;
    std::string Events;
  };
  // Stored is -99 where no semicolon was taken in or a stray byte discarded it: ESC [5;?7m gives
  // -99,7. DigitsBeyond255Dropped sends 256 digits, 254 zeros and then 12; the first 255 count, so
  // the number is 1.
  const std::vector<Row> rows = {
      {"TextAndControls", "ab\r\n\x7f\xd6\xd0", "T\"ab\" C13 C10 C127 T\"\xd6\xd0"},
      {"EscBeforeAByteIsTheByte", "\x1bx\x1b\x07", "T\"x\" C7 "},
      {"EscMReturnsTheCarriage", "a\x1bM", "T\"a\" C13 "},
      {"RunOfEscCountsAsOne", "\x1b\x1b\x1b[2J", "SJ:-99,2 "},
      {"BracketAndMAloneAreText", "[M", "T\"[M"},
      {"NoNumberIsOne", "\x1b[A", "SA:-99,1 "},
      {"SemicolonStoresTheNumberBefore", "\x1b[5;10H\x1b[;H", "SH:5,10 SH:1,1 "},
      {"LaterSemicolonReplaces", "\x1b[1;2;3H", "SH:2,3 "},
      {"StrayByteDiscardsWhatWasCollected", "\x1b[5;?7m\x1b[3 C", "Sm:-99,7 SC:-99,1 "},
      {"EscInsideIsStray", "\x1b[4\x1b[6B", "SB:-99,6 "},
      {"ControlsInsideAreSwallowed", "\x1b[\r\n2K", "SK:-99,2 "},
      {"AnyLetterEnds", "\x1b[7zq", "Sz:-99,7 T\"q"},
      {"EightBitLetterDoesNotEnd",
       "\x1b[\xc1"
       "5A",
       "SA:-99,5 "},
      {"LongNumberStops", "\x1b[99999999C", "SC:-99,32767 "},
      {"DigitsBeyond255Dropped", "\x1b[" + std::string(254, '0') + "12C", "SC:-99,1 "},
      {"UnfinishedWaits", "\x1b[12;3", ""},
  };
  for (const Row& row : rows) {
    // The parser must carry its state from one Feed to the next, since small pieces cut sequences
    // in the middle. 4096 is longer than every row, so there the input arrives whole.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4096}}) {
      EXPECT_EQ(Parse(row.Bytes, piece), row.Events) << row.Name << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace qilfen
