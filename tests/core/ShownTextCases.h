// Received lines and the text the user sees in them, in UTF-8. Copy, the text log and the
// UTF-8 screen save each run this one table, so all three agree with the conversion.
#pragma once

#include <string>
#include <vector>

#include "core/HzDecoder.h"

namespace qilfen::test {

struct ShownTextCase {
  const char* Name;
  std::string Received;  // one line as it arrives, without its line end
  bool HzInputOff = true;
  DelimiterSet Set{};
  std::string Text;  // UTF-8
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
  static const std::vector<ShownTextCase> kCases = {
      {.Name = "AsciiTrailingBlanksDropped", .Received = "hello world   ", .Text = "hello world"},
      {.Name = "EmptyLine", .Received = "", .Text = ""},
      {.Name = "BlanksOnly", .Received = "      ", .Text = ""},
      {.Name = "PassageOffHz", .Received = "ab~{VPND~}cd", .Text = "ab\u4e2d\u6587cd"},
      {.Name = "PassageHzOn",
       .Received = "ab~{VPND~}cd",
       .HzInputOff = false,
       .Text = "ab\u4e2d\u6587cd"},
      {.Name = "TwoPassagesHzOn",
       .Received = "A~{VP~}B~{ND~}C",
       .HzInputOff = false,
       .Text = "A\u4e2dB\u6587C"},
      {.Name = "PassageAtLineEndWithoutEnd", .Received = "x ~{NDVP", .Text = "x \u6587\u4e2d"},
      {.Name = "TwoSpacesInsidePassageStay", .Received = "~{VP  ND~}", .Text = "\u4e2d  \u6587"},
      {.Name = "OddPassageRunsAcrossEnd",
       .Received = "~{VP ND~}",
       .Text = "\u4e2d\ufffd\u6587\ufffd}"},
      {.Name = "DoubledTildeOpensNothing", .Received = "ab~~{VPND~}", .Text = "ab~~{VPND~}"},
      {.Name = "EightBitGb2312", .Received = "\xd6\xd0\xce\xc4!", .Text = "\u4e2d\u6587!"},
      // A pair GB2312 leaves empty shows two marks on screen: one per byte here too.
      {.Name = "EightBitPairWithoutCharacter", .Received = "a\xa2\xa1z", .Text = "a\ufffd\ufffdz"},
      {.Name = "PassagePairWithoutCharacter", .Received = "~{*!~}x", .Text = "\ufffd\ufffdx"},
      {.Name = "PassagePairWithoutCharacterHzOn",
       .Received = "~{*!~}x",
       .HzInputOff = false,
       .Text = "\ufffd\ufffdx"},
      {.Name = "StrayHighByte", .Received = "a\x80z", .Text = "a\ufffdz"},
      {.Name = "InverseSpansChangeNothing",
       .Received = "\x1b[7mab\x1b[0m ~{VP~}",
       .Text = "ab \u4e2d"},
      {.Name = "LetterDelimiterAfterBlanks",
       .Received = "  GBVP~}  ",
       .Set = LetterDelimiters(),
       .Text = "  \u4e2d"},
      {.Name = "LetterDelimiterAfterText",
       .Received = "x GBVP~}",
       .Set = LetterDelimiters(),
       .Text = "x GBVP~}"},
      {.Name = "NulDisplayFront",
       .Received = "~{VP~}x",
       .Set = NulDisplayFront(),
       .Text = "\u4e2dx"},
      {.Name = "NulDisplayEndDecodesOn",
       .Received = "~{VP~}x~{ND~}",
       .Set = NulDisplayEnd(),
       .Text = "\u4e2dx\u6587"},
  };
  return kCases;
}

}  // namespace qilfen::test
