/*
 * Builds synthetic terminal input by index arithmetic over small fixed tables, with no random
 * source, so equal arguments give equal bytes. HzRun supplies the Chinese passages, and the stream
 * builders set them among escape sequences, ASCII words and line ends. Repeat and HzToUtf8 work on
 * a finished stream: one sizes it, the other converts it. TextLines may cut a passage open at the
 * end of a line, and HzToUtf8 relies on the CR or LF that follows to close it.
 */
#include "bench/Streams.h"

#include "core/Gb2312.h"
#include "core/ScreenText.h"

namespace qilfen::bench {

namespace {

// 7-bit GB2312 pairs of common characters, as they stand inside "~{ ... ~}".
const char* kPairs[] = {"VP", "ND", "Dc", ":C", "J@", "=g", "<r", "Le", "GK", "G@",
                        "RT", "OB", "5D", "JG", "R;", "8v", "4s", "Q'", "VB", "Pb"};

// FloodLines and TextLines index this modulo a literal 10, as HzRun does kPairs modulo 20, so a
// table and its divisor must change together.
const char* kWords[] = {"board", "reply", "mail", "post", "news", "from", "to", "re:", "bbs", "ok"};

}  // namespace

// The result is 4 + 2 * pairs bytes. Since 7 and 20 share no factor, a run goes through all 20
// table entries before one repeats. The seed must not be negative, or the index would be too.
std::string HzRun(int pairs, int seed) {
  std::string s = "~{";
  for (int i = 0; i < pairs; ++i) s += kPairs[(seed + i * 7) % 20];
  return s + "~}";
}

std::string PlainText() {
  std::string stream;
  for (int i = 0; i < 1000; ++i) {
    stream += "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog, ";
    stream.resize(stream.size() + 6, '.');
    stream += "\r\n";
  }
  return stream;
}

std::string BbsScreens() {
  std::string stream;
  for (int screen = 0; screen < 20; ++screen) {
    stream += "\x1b[2J\x1b[H";
    stream +=
        "\x1b[1;1H\x1b[7m " + HzRun(10, screen) + " -- Board " + std::to_string(screen) + " \x1b[m";
    for (int row = 3; row <= 22; ++row) {
      stream += "\x1b[" + std::to_string(row) + ";1H";
      // Passages vary from 12 to 20 pairs. The longest row is row 8, at most 65 columns with its
      // inverse tail, so no row wraps at 80.
      stream += std::to_string(row) + ". " + HzRun(12 + row % 9, screen + row) + " (" +
                std::to_string(screen * 100 + row) + ") ";
      if (row % 4 == 0) stream += "\x1b[7m" + HzRun(3, row) + "\x1b[m";
      stream += "\x1b[K";
    }
    stream += "\x1b[24;1H\x1b[7m[Enter] " + HzRun(2, 1) + "  [Q] " + HzRun(2, 5) + "\x1b[m\x1b[J";
  }
  return stream;
}

std::string LongSequences() {
  static const char kLetters[] = "ABCDHfmKhlJxq";
  std::string stream;
  for (int i = 0; i < 500; ++i) {
    stream += "\x1b[";
    int written = 0;
    for (int k = 0; written < 200; ++k) {
      // Runs of 1 to 40 digits between the ';'s, so some numbers overflow 16 bits.
      const int run = 1 + (i * 13 + k * 7) % 40;
      // The cap of 200 counts digits and ';' together and can cut the last run short. For i = 0
      // the runs start with 1, 8 and 15 digits.
      for (int d = 0; d < run && written < 200; ++d, ++written) {
        stream += static_cast<char>('0' + (i + k + d) % 10);
      }
      if (written < 200) {
        stream += ';';
        ++written;
      }
    }
    // The - 1 leaves out the terminating NUL, so the final byte is one of the 13 letters.
    stream += kLetters[i % (sizeof kLetters - 1)];
    stream += '\n';
  }
  return stream;
}

std::string FloodLines() {
  std::string stream;
  for (int i = 0; i < 1000; ++i) {
    std::string line = std::to_string(i) + " ";
    if (i % 10 == 9) {
      // 34 pairs take 72 bytes, and with the longest prefix, "999 ", the line is 76. The resize
      // below therefore only pads it and cannot cut off the "~}"; a line of words may lose the end
      // of its last word.
      line += HzRun(34, i);
    } else {
      for (int k = 0; line.size() < 78; ++k) line += std::string(kWords[(i + k) % 10]) + " ";
    }
    line.resize(78, ' ');
    stream += line + "\r\n";
  }
  return stream;
}

std::string BoardLines() {
  static const char* kAuthors[] = {"sysop", "lihua",  "wangwei88", "guest",  "zhang_s",
                                   "moon",  "tiger2", "ccc",       "netfan", "ohmygod"};
  static const char* kTitleWords[] = {"Re:",  "[ok]", "v2.0",  "(ZT)", "BBS",
                                      "2026", "FAQ",  "Linux", "ftp",  "5.0"};
  static const char* kMonths[] = {"Jan", "Mar", "Jun", "Sep", "Nov", "Dec"};
  std::string stream;
  for (int i = 0; i < 1000; ++i) {
    std::string number = std::to_string(1000 + i);
    std::string line = std::string(6 - number.size(), ' ') + number + (i % 7 == 0 ? " N " : "   ");
    std::string author = kAuthors[(i * 3) % 10];
    author.resize(12, ' ');
    // The extra space after a one-digit day keeps the fixed part at 28 columns: i = 8 gives day 9
    // and two spaces, i = 9 gives day 10 and one.
    line += author + kMonths[i % 6] + " " + std::to_string(1 + i % 28) + (i % 28 < 9 ? "  " : " ");
    // The title: passages of 2 to 7 characters, words between them, until the line is full.
    for (int k = 0;; ++k) {
      std::string piece =
          k % 2 == 0 ? HzRun(2 + (i + k) % 6, i + k) : std::string(kTitleWords[(i + k) % 10]);
      // Only whole pieces are added, so a passage always keeps its "~}".
      if (line.size() + 1 + piece.size() > 78) break;
      line += ' ';
      line += piece;
    }
    // The inverse codes go in after the fitting, as they take up no columns and must not count
    // toward the 78.
    if (i % 7 == 0) line.insert(0, "\x1b[7m").append("\x1b[m");
    stream.append(line).append("\r\n");
  }
  return stream;
}

// The length must not be negative, as the cast to size_t would make it huge.
std::string TextLines(int length, int count) {
  std::string stream;
  for (int i = 0; i < count; ++i) {
    std::string line = std::to_string(i) + " ";
    for (int k = 0; line.size() < static_cast<size_t>(length); ++k) {
      if (k % 3 == 1) {
        line += HzRun(1 + (i + k) % 6, i + k) + " ";
      } else {
        line += std::string(kWords[(i + k) % 10]) + " ";
      }
    }
    // A cut passage stays open to the end of the line, as on a real board.
    line.resize(static_cast<size_t>(length));
    stream += line + "\r\n";
  }
  return stream;
}

std::vector<std::string> HzScreenLines() {
  std::vector<std::string> lines;
  for (int row = 0; row < 60; ++row) {
    std::string line = std::to_string(row + 1) + ". " + HzRun(18, row) + " " + HzRun(12, row + 3);
    line.resize(80, ' ');
    lines.push_back(line);
  }
  return lines;
}

// The stream must not be empty, or the loop would never end. With 300 bytes and a size of 1000,
// three copies go in and the last append adds 100; that cut may fall inside a passage or an escape
// sequence.
std::string Repeat(const std::string& stream, size_t size) {
  std::string out;
  out.reserve(size);
  while (out.size() + stream.size() <= size) out += stream;
  out.append(stream, 0, size - out.size());
  return out;
}

std::string HzToUtf8(const std::string& hz) {
  std::string out;
  // A pair of two bytes usually becomes three in UTF-8, hence the factor of 3 / 2.
  out.reserve(hz.size() * 3 / 2);
  bool inPassage = false;
  const size_t n = hz.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(hz[i]);
    const unsigned char next = i + 1 < n ? static_cast<unsigned char>(hz[i + 1]) : 0;
    if (!inPassage) {
      if (c == '~' && next == '{') {
        inPassage = true;
        out += "  ";
        ++i;
      } else if (c == '~' && next == '~') {
        out += '~';
        ++i;
      } else {
        out += static_cast<char>(c);
      }
      continue;
    }
    // This test must come before the pair test, because '~' and '}' both lie in the pair range and
    // would be looked up as a character.
    if (c == '~' && next == '}') {
      inPassage = false;
      out += "  ";
      ++i;
    } else if (c >= 0x21 && c <= 0x7E && next >= 0x21 && next <= 0x7E) {
      // Setting the high bits turns the 7-bit pair into the form the lookup takes: "VP" is 0x56
      // 0x50, becomes 0xD6 0xD0 and gives U+4E2D.
      const char32_t ch = Gb2312ToUnicode(c | 0x80, next | 0x80);
      AppendUtf8(out, ch != 0 ? ch : U'\uFFFD');
      ++i;
    } else {
      // A control byte or a lone byte inside a passage passes as it is; a passage never
      // goes on past the end of its line.
      out += static_cast<char>(c);
      if (c == '\r' || c == '\n') inPassage = false;
    }
  }
  return out;
}

}  // namespace qilfen::bench
