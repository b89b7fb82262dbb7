// Received lines and the text the user sees in them, in UTF-8. Copy, the text log and the
// UTF-8 screen save each run this one table, so all three agree with the conversion.
#pragma once

#include <string>
#include <vector>

#include "core/HzDecoder.h"

namespace qilfen::test {

struct ShownTextCase {
  const char* name;
  std::string received;  // one line as it arrives, without its line end
  bool hzInputOff = true;
  DelimiterSet set{};
  std::string text;  // UTF-8
};

inline DelimiterSet LetterDelimiters() {
  DelimiterSet s;
  s.SystemFront1 = 'G';
  s.SystemFront2 = 'B';
  s.DisplayFront1 = '[';
  s.DisplayFront2 = ']';
  s.DisplayEnd1 = '<';
  s.DisplayEnd2 = '>';
  return s;
}

inline DelimiterSet NulDisplayFront() {
  DelimiterSet s;
  s.DisplayFront1 = 0;
  s.DisplayFront2 = 0;
  return s;
}

inline DelimiterSet NulDisplayEnd() {
  DelimiterSet s;
  s.DisplayEnd1 = 0;
  return s;
}

inline const std::vector<ShownTextCase>& ShownTextCases() {
  static const std::vector<ShownTextCase> cases = {
      {.name = "AsciiTrailingBlanksDropped", .received = "hello world   ", .text = "hello world"},
      {.name = "EmptyLine", .received = "", .text = ""},
      {.name = "BlanksOnly", .received = "      ", .text = ""},
      {.name = "PassageOffHz", .received = "ab~{VPND~}cd", .text = "ab\u4e2d\u6587cd"},
      {.name = "PassageHzOn",
       .received = "ab~{VPND~}cd",
       .hzInputOff = false,
       .text = "ab\u4e2d\u6587cd"},
      {.name = "TwoPassagesHzOn",
       .received = "A~{VP~}B~{ND~}C",
       .hzInputOff = false,
       .text = "A\u4e2dB\u6587C"},
      {.name = "PassageAtLineEndWithoutEnd", .received = "x ~{NDVP", .text = "x \u6587\u4e2d"},
      {.name = "TwoSpacesInsidePassageStay", .received = "~{VP  ND~}", .text = "\u4e2d  \u6587"},
      {.name = "OddPassageRunsAcrossEnd",
       .received = "~{VP ND~}",
       .text = "\u4e2d\ufffd\u6587\ufffd}"},
      {.name = "DoubledTildeOpensNothing", .received = "ab~~{VPND~}", .text = "ab~~{VPND~}"},
      {.name = "EightBitGb2312", .received = "\xd6\xd0\xce\xc4!", .text = "\u4e2d\u6587!"},
      // A pair GB2312 leaves empty shows two marks on screen: one per byte here too.
      {.name = "EightBitPairWithoutCharacter", .received = "a\xa2\xa1z", .text = "a\ufffd\ufffdz"},
      {.name = "PassagePairWithoutCharacter", .received = "~{*!~}x", .text = "\ufffd\ufffdx"},
      {.name = "PassagePairWithoutCharacterHzOn",
       .received = "~{*!~}x",
       .hzInputOff = false,
       .text = "\ufffd\ufffdx"},
      {.name = "StrayHighByte", .received = "a\x80z", .text = "a\ufffdz"},
      {.name = "InverseSpansChangeNothing",
       .received = "\x1b[7mab\x1b[0m ~{VP~}",
       .text = "ab \u4e2d"},
      {.name = "LetterDelimiterAfterBlanks",
       .received = "  GBVP~}  ",
       .set = LetterDelimiters(),
       .text = "  \u4e2d"},
      {.name = "LetterDelimiterAfterText",
       .received = "x GBVP~}",
       .set = LetterDelimiters(),
       .text = "x GBVP~}"},
      {.name = "NulDisplayFront",
       .received = "~{VP~}x",
       .set = NulDisplayFront(),
       .text = "\u4e2dx"},
      {.name = "NulDisplayEndDecodesOn",
       .received = "~{VP~}x~{ND~}",
       .set = NulDisplayEnd(),
       .text = "\u4e2dx\u6587"},
  };
  return cases;
}

}  // namespace qilfen::test
