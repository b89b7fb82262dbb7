// The ANSI profile's interpreter: received bytes through the ANSI grammar onto a CellScreen.
// Text runs go through one Decoder for the chosen encoding (HZ passages too in GB2312 and
// GBK); a double-byte character cut by a sequence keeps its first half's attributes. It
// keeps what the window reads: the title, the keyboard modes, the bell count and the bytes
// to send back for DA and DSR.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/AnsiParser.h"
#include "core/CellScreen.h"
#include "core/Encoding.h"

namespace qilfen {

// Replies to the device attribute queries: a VT220 with ANSI colour, as xterm announces.
inline constexpr std::string_view kPrimaryDeviceAttributes = "\x1b[?62;22c";
inline constexpr std::string_view kSecondaryDeviceAttributes = "\x1b[>1;10;0c";

class AnsiTerminal final : public ParserEvents {
 public:
  AnsiTerminal(CellScreen& screen, Encoding encoding);

  void Feed(std::string_view bytes);
  // The stream ended: a character cut at its end shows as U+FFFD.
  void Finish();

  CellScreen& Screen() { return m_screen; }
  const CellScreen& Screen() const { return m_screen; }
  Encoding GetEncoding() const { return m_encoding; }
  // Ambiguous characters wide (the encoding's default until set).
  void SetAmbiguousWide(bool wide);

  bool ApplicationCursorKeys() const { return m_applicationCursorKeys; }  // DECCKM
  bool BracketedPaste() const { return m_bracketedPaste; }
  bool CursorVisible() const { return m_screen.CursorVisible(); }
  // The window title from OSC 0 or 2, in UTF-8.
  const std::string& Title() const { return m_title; }
  long Bells() const { return m_bells; }
  // Bytes to send back on the line (DA, DSR, CPR), in the order asked.
  const std::string& Replies() const { return m_replies; }
  std::string TakeReplies() { return std::exchange(m_replies, {}); }

  void Text(const unsigned char* bytes, int count) override;
  void Control(unsigned char c) override;
  void Sequence(const SequenceEvent& sequence) override;
  void String(unsigned char introducer, std::string_view data) override;
  // The grammar's shortcut at the start of a text run: the characters written at once, as
  // Text would write them; returns where the rest of the run begins.
  const unsigned char* TextRun(const unsigned char* p, const unsigned char* end);

 private:
  enum class Charset : uint8_t { Ascii, Graphics };
  enum class Hz : uint8_t { Ascii, AsciiTilde, Gb, GbTilde };

  void DecodeFast(const unsigned char* bytes, int count);
  void DecodeHz(const unsigned char* bytes, int count);
  void PrintDecoded();
  void PrintRun(std::u32string_view text);
  void FlushCut();  // a cut character becomes U+FFFD
  void Escape(const SequenceEvent& sequence);
  void ControlSequence(const SequenceEvent& sequence);
  void Rendition(const SequenceEvent& sequence);
  void Modes(const SequenceEvent& sequence, bool on);
  void Report(const SequenceEvent& sequence);
  void ResetState();
  int Param(const SequenceEvent& sequence, std::size_t i, int fallback) const;

  CellScreen& m_screen;
  Encoding m_encoding;
  AnsiParser<AnsiTerminal> m_parser;
  Decoder m_decoder;
  std::u32string m_text;
  std::array<char32_t, 1024> m_fast;
  std::string m_hzBytes;
  std::vector<int> m_sgr;
  bool m_hzCapable;
  bool m_ambiguousWide;
  Hz m_hz = Hz::Ascii;
  // A character was cut at the end of the last text; its first bytes came with this pen.
  bool m_cut = false;
  CellPen m_cutPen;
  std::array<Charset, 2> m_charsets{};
  int m_shift = 0;  // SO: G1, SI: G0
  std::array<Charset, 2> m_savedCharsets{};
  int m_savedShift = 0;
  bool m_applicationCursorKeys = false;
  bool m_bracketedPaste = false;
  std::string m_title;
  long m_bells = 0;
  std::string m_replies;
};

}  // namespace qilfen
