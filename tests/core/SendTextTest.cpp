/*
 * Checks how ParseSendText turns input text into bytes, both as hex digits and as plain text with
 * backslash escapes. One table pairs accepted inputs with their exact bytes, line end included;
 * the other pairs rejected inputs with the exact error message.
 */
#include <gtest/gtest.h>

#include "core/SendText.h"

namespace qilfen::test {
namespace {

TEST(SendTextTest, GoodInput) {
  struct Case {
    std::string_view Input;
    bool Hex;
    LineEnd End;
    // A std::string so that a row can hold a NUL; such rows pass the length explicitly, as a bare
    // literal would stop at the NUL.
    std::string Bytes;
  } cases[] = {
      {"48 65 6c 0d", true, LineEnd::None, "Hel\r"},
      {"48656C0D", true, LineEnd::None, "Hel\r"},
      {"  00ff ", true, LineEnd::Lf, std::string("\x00\xff\n", 3)},
      {"", true, LineEnd::CrLf, "\r\n"},
      {"AT", false, LineEnd::Cr, "AT\r"},
      {"a\\\\b\\r\\n\\t\\x00\\x7E", false, LineEnd::None, std::string("a\\b\r\n\t\x00~", 8)},
      {"中文", false, LineEnd::None, "中文"},  // literal bytes
  };
  for (const Case& c : cases) {
    const SendParse parsed = ParseSendText(c.Input, c.Hex, c.End);
    EXPECT_TRUE(parsed.Ok) << c.Input << ": " << parsed.Error;
    EXPECT_EQ(parsed.Bytes, c.Bytes) << c.Input;
  }
}

TEST(SendTextTest, BadInputSendsNothingAndSaysWhere) {
  struct Case {
    std::string_view Input;
    bool Hex;
    // Columns count from 1: in "48 6" the unpaired digit is the fourth character. A space does not
    // join digits, so "4 8" fails at column 1.
    std::string Error;
  } cases[] = {
      {"48 6", true, "odd hex digit at column 4"},
      {"4 8", true, "odd hex digit at column 1"},
      {"48 zz", true, "not a hex digit at column 4"},
      {"4g", true, "not a hex digit at column 2"},
      {"0x48", true, "not a hex digit at column 2"},
      {"ab\\", false, "lone backslash at column 3"},
      {"\\q", false, "unknown escape \\q at column 1"},
      {"x\\x4", false, "\\x needs two hex digits at column 2"},
      {"\\xg0", false, "\\x needs two hex digits at column 1"},
  };
  for (const Case& c : cases) {
    // A line end is asked for here, so the empty Bytes check also proves that none is added on
    // failure.
    const SendParse parsed = ParseSendText(c.Input, c.Hex, LineEnd::CrLf);
    EXPECT_FALSE(parsed.Ok) << c.Input;
    EXPECT_TRUE(parsed.Bytes.empty()) << c.Input;
    EXPECT_EQ(parsed.Error, c.Error) << c.Input;
  }
}

}  // namespace
}  // namespace qilfen::test
