/*
 * Received bytes become calls on the screen and answers for the line. Feed drives the parser,
 * which calls Text, Control, Sequence and String back on this same object before Feed returns.
 * Text reaches the screen straight from TextRun, or decoded by way of DecodeFast, DecodeHz or the
 * decoder and then PrintRun, which applies the charset in use. The decoder's pending bytes, the HZ
 * state and the cut pen outlive a call, so a character may span two Feeds, and Finish belongs
 * after the last one.
 */
#include "core/AnsiTerminal.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/CharWidth.h"

namespace qilfen {

namespace {

// DEC Special Graphics for 0x5F..0x7E, as xterm draws them.
constexpr char32_t kGraphics[32] = {
    U' ',      U'\u25C6', U'\u2592', U'\u2409', U'\u240C', U'\u240D', U'\u240A', U'\u00B0',
    U'\u00B1', U'\u2424', U'\u240B', U'\u2518', U'\u2510', U'\u250C', U'\u2514', U'\u253C',
    U'\u23BA', U'\u23BB', U'\u2500', U'\u23BC', U'\u23BD', U'\u251C', U'\u2524', U'\u2534',
    U'\u252C', U'\u2502', U'\u2264', U'\u2265', U'\u03C0', U'\u2260', U'\u00A3', U'\u00B7'};

// DecodeHz rewrites a passage as GB2312 pairs with the high bits set, so the encoding's own
// decoder must read such pairs.
bool IsHzEncoding(Encoding encoding) {
  return encoding == Encoding::Gb2312 || encoding == Encoding::Gbk;
}

}  // namespace

// The parser only stores the reference to this object and calls nothing on it before Feed, so
// *this may be passed while later members are not yet built. The screen is borrowed and must
// outlive the terminal.
AnsiTerminal::AnsiTerminal(CellScreen& screen, Encoding encoding)
    : m_screen(screen),
      m_encoding(encoding),
      m_parser(*this, encoding == Encoding::Utf8),
      m_decoder(encoding),
      m_hzCapable(IsHzEncoding(encoding)),
      m_ambiguousWide(AmbiguousWideByDefault(encoding)) {
  m_screen.SetAmbiguousWide(m_ambiguousWide);
  m_text.reserve(2048);
  // Rendition never writes more values than it reads, at most 32, so this room spares it any later
  // allocation.
  m_sgr.reserve(std::size_t{AnsiState::kMaxParameters} * 2);
}

void AnsiTerminal::SetAmbiguousWide(bool wide) {
  // Kept here as well because PrintRun switches the screen's setting off for line drawing and must
  // put it back.
  m_ambiguousWide = wide;
  m_screen.SetAmbiguousWide(wide);
}

void AnsiTerminal::Feed(std::string_view bytes) {
  m_parser.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void AnsiTerminal::Finish() { FlushCut(); }

const unsigned char* AnsiTerminal::TextRun(const unsigned char* p, const unsigned char* end) {
  // Only where Text would decode in one pass and print unchanged.
  if (m_encoding != Encoding::Utf8 || m_decoder.Pending() ||
      m_charsets[m_shift] != Charset::Ascii) {
    // Nothing taken: the parser then scans the run itself and hands it to Text.
    return p;
  }
  return m_screen.PrintUtf8(p, end);
}

void AnsiTerminal::FlushCut() {
  if (!m_decoder.Pending()) return;
  m_text.clear();
  m_decoder.Finish(m_text);
  // Must run while m_cut is still set, so that a pen changed since the first byte still gives the
  // U+FFFD its split attributes.
  PrintDecoded();
  m_cut = false;
}

// Well-formed UTF-8 and ASCII are decoded here and printed in pieces; from the first byte
// that is neither (a bad or unfinished sequence, a double-byte lead) the decoder takes the
// rest, from the same state it would have had.
void AnsiTerminal::DecodeFast(const unsigned char* bytes, int count) {
  // Needs a decoder with nothing pending, as Text checks; otherwise the first bytes here could
  // belong to an earlier character.
  const unsigned char* p = bytes;
  const unsigned char* const end = bytes + count;
  const bool utf8 = m_encoding == Encoding::Utf8;
  while (p < end) {
    char32_t* out = m_fast.data();
    char32_t* const full = m_fast.data() + m_fast.size();
    bool hard = false;
    while (p < end && out < full) {
      const unsigned char b = *p;
      if (b < 0x80) {
        *out++ = b;
        ++p;
        // NOLINTNEXTLINE(bugprone-branch-clone): each case is its own rule
      } else if (!utf8) {
        // In a double-byte encoding a second byte can look like ASCII, so this loop could not find
        // its place again after a lead.
        hard = true;
        break;
      } else if (b >= 0xE1 && b <= 0xEF && b != 0xED && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
                 (p[2] & 0xC0) == 0x80) {
        *out++ = static_cast<char32_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
        // E4 BD A0 gives 0x4000 | 0xF40 | 0x20 = U+4F60. E0 and ED are kept out of this branch
        // because some of their second bytes make overlong forms or surrogates.
        p += 3;
      } else if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
        *out++ = static_cast<char32_t>((b & 0x1F) << 6 | (p[1] & 0x3F));
        // C3 A9 gives 0xC0 | 0x29 = U+00E9. C2 80..C2 9F do not arrive here, the parser having
        // taken them as C1 controls.
        p += 2;
      } else {
        hard = true;  // the other three- and four-byte forms have narrower second bytes
        break;
      }
    }
    // Printed before the decoder gets its share, so the characters keep their order; the piece is
    // empty if the very first byte was hard.
    PrintRun(std::u32string_view(m_fast.data(), out - m_fast.data()));
    if (hard) {
      m_text.clear();
      m_decoder.Decode(std::string_view(reinterpret_cast<const char*>(p), end - p), m_text);
      PrintDecoded();
      return;
    }
  }
}

void AnsiTerminal::Text(const unsigned char* bytes, int count) {
  // Between calls m_cut is true exactly when the decoder holds bytes; each path below keeps that.
  // HZ decoding is needed only inside a passage or after a '~', so other GB text takes the faster
  // way.
  if (m_hzCapable && (m_hz != Hz::Ascii || std::memchr(bytes, '~', count) != nullptr)) {
    m_text.clear();
    DecodeHz(bytes, count);
  } else if (!m_decoder.Pending()) {
    DecodeFast(bytes, count);
    // Nothing was pending before, so a character cut now began in this run and has the current
    // pen.
    if (m_decoder.Pending()) {
      m_cutPen = m_screen.Pen();
      m_cut = true;
    }
    return;
  } else {
    m_text.clear();
    m_decoder.Decode(std::string_view(reinterpret_cast<const char*>(bytes), count), m_text);
  }
  PrintDecoded();
  if (m_decoder.Pending()) {
    // If a cut was open and nothing came out, the same character is still waiting and keeps the
    // pen of its first byte. Any output means that one is finished and a new one was cut.
    if (!m_cut || !m_text.empty()) m_cutPen = m_screen.Pen();
    m_cut = true;
  } else {
    m_cut = false;
  }
}

// RFC 1843: ~{ enters GB mode, where byte pairs are GB2312 with the high bits cleared, ~}
// leaves it; in ASCII mode ~~ is ~ and ~ before a line feed joins the lines.
void AnsiTerminal::DecodeHz(const unsigned char* bytes, int count) {
  // The caller clears m_text, not this method: cutHere may decode several times in one pass, and
  // each result is added to the last.
  m_hzBytes.clear();
  // Whether a character is cut before this byte: the bytes so far decoded first. A '~' in
  // the middle of a character is its last byte, no HZ escape.
  auto cutHere = [&] {
    // This has an effect, so it is asked only at a '~'. In GBK, 81 then 7E: the lead is pending,
    // and 7E is stored as its second byte.
    m_decoder.Decode(m_hzBytes, m_text);
    m_hzBytes.clear();
    return m_decoder.Pending();
  };
  for (int i = 0; i < count; ++i) {
    const unsigned char b = bytes[i];
    switch (m_hz) {
      case Hz::Ascii:
        if (b == '~' && !cutHere()) {
          // The '~' is held in the state alone, as the byte that decides its meaning may come with
          // the next call.
          m_hz = Hz::AsciiTilde;
        } else {
          m_hzBytes.push_back(static_cast<char>(b));
        }
        break;
      case Hz::AsciiTilde:
        m_hz = Hz::Ascii;
        if (b == '{') {
          m_hz = Hz::Gb;
        } else if (b == '~') {
          m_hzBytes.push_back('~');
        } else {
          m_hzBytes.push_back('~');  // no HZ escape: both stay
          // The byte is read again as ASCII. If the '~' ended the previous call, i goes to -1 here
          // and the loop brings it back to 0, so i must be signed.
          --i;
        }
        break;
      case Hz::Gb:
        if (b == '~' && !cutHere()) {
          m_hz = Hz::GbTilde;
        } else {
          // "VP" is 56 50 and becomes D6 D0, a GB2312 pair. A space or a byte that already has its
          // high bit set passes unchanged.
          m_hzBytes.push_back(static_cast<char>(b >= 0x21 && b <= 0x7E ? b | 0x80 : b));
        }
        break;
      case Hz::GbTilde:
        if (b == '}') {
          m_hz = Hz::Ascii;
        } else {
          m_hz = Hz::Gb;
          m_hzBytes.push_back(static_cast<char>(0xFE));  // '~' as a lead: no GB2312 character
          // The byte after the '~' is read again in GB mode, as the second half of the pair.
          --i;
        }
        break;
    }
  }
  // Half a pair at the end stays pending in the decoder, and Text then notes its pen.
  m_decoder.Decode(m_hzBytes, m_text);
}

void AnsiTerminal::PrintDecoded() {
  // GB18030 carries the C1 code points too (81 30 81 30 is U+0080): controls, not text.
  std::erase_if(m_text, [](char32_t ch) { return ch >= 0x80 && ch <= 0x9F; });
  // Tested after the erasure, since text[0] below needs a character.
  if (m_text.empty()) return;
  std::u32string_view text = m_text;
  // With a cut open, the first character is the one begun earlier, and only it can span two pens:
  // a lead in red, ESC [34m, then the second byte gives a red first half and a blue second.
  if (m_cut && m_screen.Pen() != m_cutPen) {
    m_screen.PrintSplit(text[0], m_cutPen);
    text.remove_prefix(1);
  }
  PrintRun(text);
}

void AnsiTerminal::PrintRun(std::u32string_view text) {
  if (text.empty()) return;
  if (m_charsets[m_shift] == Charset::Ascii) {
    m_screen.Print(text);
    return;
  }
  // Line drawing: one cell each, whatever the encoding makes of ambiguous characters.
  for (char32_t ch : text) {
    if (ch >= 0x5F && ch <= 0x7E) {
      m_screen.SetAmbiguousWide(false);
      // 'q' is 0x71, index 18, which is U+2500, the horizontal line.
      m_screen.Print(kGraphics[ch - 0x5F]);
      m_screen.SetAmbiguousWide(m_ambiguousWide);
    } else {
      m_screen.Print(ch);
    }
  }
}

void AnsiTerminal::Control(unsigned char c) {
  // The parser splits controls from text, so the line feed of "~ LF" arrives here and not in
  // DecodeHz. Returning at once drops both.
  if (c == '\n' && m_hz == Hz::AsciiTilde) {
    m_hz = Hz::Ascii;  // a line continuation
    return;
  }
  // What is still held is shown before the control can move the cursor: first the cut character,
  // then a lone '~'. The flush reuses m_text, so the '~' is put there afterwards.
  FlushCut();
  if (m_hz == Hz::AsciiTilde) {
    m_text.assign(1, U'~');
    PrintDecoded();
    m_hz = Hz::Ascii;
  }
  switch (c) {
    case 0x07:
      ++m_bells;
      break;
    case 0x08:
      m_screen.Backspace();
      break;
    case 0x09:
      m_screen.Tab();
      break;
    // VT and FF move down like LF, but leave an HZ passage open.
    case 0x0A:
    case 0x0B:
    case 0x0C:
      if (c == 0x0A && m_hz != Hz::Ascii) m_hz = Hz::Ascii;  // a passage ends with its line
      m_screen.LineFeed();
      break;
    case 0x0D:
      m_screen.CarriageReturn();
      break;
    case 0x0E:
      m_shift = 1;
      break;
    case 0x0F:
      m_shift = 0;
      break;
    default:
      break;
  }
}

void AnsiTerminal::String(unsigned char introducer, std::string_view data) {
  if (m_encoding == Encoding::Utf8) FlushCut();
  if (introducer != ']') return;
  const size_t semicolon = data.find(';');
  if (semicolon == std::string_view::npos) return;
  const std::string_view command = data.substr(0, semicolon);
  if (command != "0" && command != "2") return;
  // A decoder of its own, so that a character cut in the text of the line stays pending
  // undisturbed.
  Decoder decoder(m_encoding);
  std::u32string title;
  decoder.Decode(data.substr(semicolon + 1), title);
  // The parser keeps at most 4096 bytes of a string, so a long title can end inside a character.
  decoder.Finish(title);
  m_title.clear();
  for (char32_t ch : title) {
    if (ch >= 0x20) EncodeCharacter(Encoding::Utf8, ch, m_title);
  }
}

void AnsiTerminal::Sequence(const SequenceEvent& sequence) {
  // A UTF-8 character cannot hold a sequence; a double-byte pair can (boards colour its
  // halves apart).
  if (m_encoding == Encoding::Utf8) FlushCut();
  if (sequence.Introducer == '[') {
    ControlSequence(sequence);
  } else {
    Escape(sequence);
  }
}

void AnsiTerminal::Escape(const SequenceEvent& sequence) {
  const std::string_view intermediates = sequence.Intermediates;
  if (!intermediates.empty()) {
    // ESC ) 0 puts line drawing in G1, which shows only once SO has set m_shift to 1. Any final
    // but '0' selects ASCII.
    if (intermediates.size() == 1 && (intermediates[0] == '(' || intermediates[0] == ')')) {
      m_charsets[intermediates[0] == '(' ? 0 : 1] =
          sequence.Final == '0' ? Charset::Graphics : Charset::Ascii;
    }
    return;  // G2, G3, DECALN and the rest are swallowed
  }
  switch (sequence.Final) {
    case 'D':
      m_screen.Index();
      break;
    case 'E':
      m_screen.NextLine();
      break;
    case 'M':
      m_screen.ReverseIndex();
      break;
    // Charsets and shift are saved beside the cursor. ESC 8 without an earlier ESC 7 restores
    // ASCII in both sets and G0.
    case '7':
      m_screen.SaveCursor();
      m_savedCharsets = m_charsets;
      m_savedShift = m_shift;
      break;
    case '8':
      m_screen.RestoreCursor();
      m_charsets = m_savedCharsets;
      m_shift = m_savedShift;
      break;
    case 'c':
      ResetState();
      break;
    case 'H':
      m_screen.SetTabStop();
      break;
    default:
      break;
  }
}

void AnsiTerminal::ResetState() {
  // The parser needs no reset, being back in Ground before it reports ESC c. The title, the bell
  // count and replies not yet taken survive.
  m_screen.Reset();
  m_decoder.Reset();
  m_cut = false;
  m_hz = Hz::Ascii;
  m_charsets = {};
  m_shift = 0;
  m_savedCharsets = {};
  m_savedShift = 0;
  m_applicationCursorKeys = false;
  m_bracketedPaste = false;
}

int AnsiTerminal::Param(const SequenceEvent& sequence, std::size_t i, int fallback) const {
  // The parser stores -1 for a parameter left out: CSI ;5H holds {-1, 5} and goes to row 1, column
  // 5. An explicit 0 is returned as 0.
  return i < sequence.Parameters.size() && sequence.Parameters[i] >= 0 ? sequence.Parameters[i]
                                                                       : fallback;
}

void AnsiTerminal::ControlSequence(const SequenceEvent& sequence) {
  // Otherwise CSI 1 SP @, a scroll to the left, would insert characters.
  if (!sequence.Intermediates.empty()) return;
  // Handled apart so that a marked sequence never acts as its plain namesake: CSI > 4 ; 1 m is no
  // SGR.
  if (sequence.Private != 0) {
    if (sequence.Private == '?' && (sequence.Final == 'h' || sequence.Final == 'l')) {
      Modes(sequence, sequence.Final == 'h');
    } else if (sequence.Private == '>' && sequence.Final == 'c' && Param(sequence, 0, 0) == 0) {
      m_replies += kSecondaryDeviceAttributes;
    }
    return;
  }
  // SGR and CUP are most of a board's sequences: tested before the switch, whose jump
  // mispredicts on their mix.
  if (sequence.Final == 'm') {
    Rendition(sequence);
    return;
  }
  // The cases below whose default is 0 read the parameter again for themselves.
  const int n = Param(sequence, 0, 1);
  if (sequence.Final == 'H') {
    m_screen.CursorPosition(n, Param(sequence, 1, 1));
    return;
  }
  switch (sequence.Final) {
    case 'A':
      m_screen.CursorUp(n);
      break;
    case 'B':
    case 'e':
      m_screen.CursorDown(n);
      break;
    case 'C':
    case 'a':
      m_screen.CursorForward(n);
      break;
    case 'D':
      m_screen.CursorBackward(n);
      break;
    case 'E':
      m_screen.CursorNextLine(n);
      break;
    case 'F':
      m_screen.CursorPrecedingLine(n);
      break;
    case 'G':
    case '`':
      m_screen.CursorColumn(n);
      break;
    case 'd':
      m_screen.CursorLine(n);
      break;
    case 'H':
    case 'f':
      m_screen.CursorPosition(n, Param(sequence, 1, 1));
      break;
    case 'J':
      m_screen.EraseInDisplay(Param(sequence, 0, 0));
      break;
    case 'K':
      m_screen.EraseInLine(Param(sequence, 0, 0));
      break;
    case 'L':
      m_screen.InsertLines(n);
      break;
    case 'M':
      m_screen.DeleteLines(n);
      break;
    case '@':
      m_screen.InsertCharacters(n);
      break;
    case 'P':
      m_screen.DeleteCharacters(n);
      break;
    case 'X':
      m_screen.EraseCharacters(n);
      break;
    case 'b':
      m_screen.RepeatCharacter(n);
      break;
    case 'S':
      m_screen.ScrollUp(n);
      break;
    case 'T':
      m_screen.ScrollDown(n);
      break;
    case 'r':
      // Both default to 0, since n's default would turn a missing bottom margin into row 1.
      m_screen.SetScrollRegion(Param(sequence, 0, 0), Param(sequence, 1, 0));
      break;
    case 'g':
      m_screen.ClearTabStop(Param(sequence, 0, 0));
      break;
    case 'm':
      Rendition(sequence);
      break;
    case 'c':
      if (Param(sequence, 0, 0) == 0) m_replies += kPrimaryDeviceAttributes;
      break;
    case 'n':
      Report(sequence);
      break;
    case 's':
      // Unlike ESC 7, this leaves the charsets and the shift out.
      m_screen.SaveCursor();
      break;
    case 'u':
      m_screen.RestoreCursor();
      break;
    default:
      break;
  }
}

void AnsiTerminal::Report(const SequenceEvent& sequence) {
  const int which = Param(sequence, 0, 0);
  if (which == 5) {
    m_replies += "\x1b[0n";
  } else if (which == 6) {
    // In origin mode the row counts from the top margin, as xterm reports it.
    const CellCursor cursor = m_screen.Cursor();
    // Rows count from 0 here and from 1 in the reply: cursor row 6 with the top margin at 4 gives
    // 2 and is reported as 3.
    const int row = cursor.Row - (m_screen.OriginMode() ? m_screen.ScrollTop() : 0);
    m_replies += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(cursor.Column + 1) + "R";
  }
}

void AnsiTerminal::Modes(const SequenceEvent& sequence, bool on) {
  // One sequence may list several modes: CSI ?1;2004h sets both flags below. These two concern
  // what is sent, so they stay here; a parameter left out is skipped.
  for (int mode : sequence.Parameters) {
    if (mode == 1) {
      m_applicationCursorKeys = on;
    } else if (mode == 2004) {
      m_bracketedPaste = on;
    } else if (mode >= 0) {
      m_screen.SetPrivateMode(mode, on);
    }
  }
}

// SGR with ':' sub-parameters (38:5:n, 38:2:[space]:r:g:b, 4:n) read as their ';' forms.
void AnsiTerminal::Rendition(const SequenceEvent& sequence) {
  const std::span<const int> p = sequence.Parameters;
  const std::span<const uint8_t> sub = sequence.SubParameter;
  // Without a ':' the parameters need no rewriting. An empty list passes too, being CSI m, the
  // reset.
  if (std::find(sub.begin(), sub.end(), 1) == sub.end()) {
    m_screen.SelectGraphicRendition(p);
    return;
  }
  m_sgr.clear();
  for (std::size_t i = 0; i < p.size();) {
    // A group is one parameter and the sub-parameters after it: 1;38:5:208;4 splits into {1}, {38,
    // 5, 208} and {4}.
    std::size_t end = i + 1;
    while (end < p.size() && sub[end] != 0) ++end;
    const std::span<const int> parts = p.subspan(i + 1, end - i - 1);
    const int main = p[i];
    // NOLINTNEXTLINE(bugprone-branch-clone): each case is its own rule
    if (parts.empty()) {
      m_sgr.push_back(main);
    } else if (main == 38 || main == 48) {
      // A colour with too few parts is dropped whole, so that its numbers are not taken for other
      // attributes.
      if (parts[0] == 5 && parts.size() >= 2) {
        m_sgr.insert(m_sgr.end(), {main, 5, parts[1]});
      } else if (parts[0] == 2 && parts.size() >= 4) {
        // 38:2:10:20:30 has four parts, red at index 1; 38:2::10:20:30 has five, the empty one
        // being -1, and red at index 2. Both become 38, 2, 10, 20, 30.
        const std::size_t rgb = parts.size() >= 5 ? 2 : 1;  // a colour space id may come first
        m_sgr.insert(m_sgr.end(), {main, 2, parts[rgb], parts[rgb + 1], parts[rgb + 2]});
      }
    } else if (main == 4) {
      // 4:0 turns underlining off, as 24 does; 4:3 and the other styles become a plain underline.
      m_sgr.push_back(parts[0] == 0 ? 24 : 4);
    } else if (main != 58) {
      // Other attributes lose their sub-parameters; 58, the underline colour, is dropped with its
      // parts.
      m_sgr.push_back(main);
    }
    i = end;
  }
  // Empty here means that every group was dropped, which must not reach the screen looking like
  // the reset of CSI m.
  if (!m_sgr.empty()) m_screen.SelectGraphicRendition(m_sgr);
}

}  // namespace qilfen
