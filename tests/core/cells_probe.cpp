// Test tool for check_cells.py: the decoders, encoders and the cell screen (through the
// ANSI profile) on stdin, for Python's codecs and pyte to be compared with.
//   cells_probe decode ENCODING [BATCH]  bytes in, UTF-32LE out (batches of BATCH bytes)
//   cells_probe encode ENCODING          UTF-32LE in, one line a character: hex bytes or -
//   cells_probe screen COLUMNS ROWS      UTF-8 stream in, the screen as JSON out
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "core/AnsiTerminal.h"
#include "core/CellScreen.h"
#include "core/Encoding.h"

namespace {

using namespace qilfen;

// Stream buffer iterators keep whitespace and line ends, which formatted reading would skip.
std::string ReadAll() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

void JsonString(const std::string& utf8, std::string& out) {
  out += '"';
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// The base character comes first, then its marks in stored order; a zero in Marks is an empty
// slot.
std::string CellText(const Cell& cell) {
  std::string text;
  EncodeCharacter(Encoding::Utf8, cell.Char, text);
  for (char32_t mark : cell.Marks) {
    if (mark != 0) EncodeCharacter(Encoding::Utf8, mark, text);
  }
  return text;
}

int Screen(int columns, int rows) {
  CellScreen screen(columns, rows);
  AnsiTerminal driver(screen, Encoding::Utf8);
  // In pieces of 1 to 7 bytes, so every stream is also cut in many places.
  const std::string input = ReadAll();
  // A fixed seed cuts the same input the same way on each run. The first step gives 1103527590,
  // whose upper bits are 16838; 16838 % 7 is 3, so the first piece has 4 bytes.
  unsigned state = 1;
  for (size_t at = 0; at < input.size();) {
    state = state * 1103515245u + 12345u;
    const size_t n = 1 + (state >> 16) % 7;
    driver.Feed(std::string_view(input).substr(at, n));
    at += n;
  }
  driver.Finish();
  std::string out = "{\"cursor\": {\"row\": " + std::to_string(screen.Cursor().Row) +
                    ", \"column\": " + std::to_string(screen.Cursor().Column) +
                    ", \"pendingWrap\": " + (screen.Cursor().PendingWrap ? "true" : "false") +
                    "}, \"lines\": [";
  // The letter at index i stands for bit i of Flags, so a value of 5 prints as "bu".
  static const char kFlagLetters[] = "bdukir";
  for (int row = 0; row < screen.Rows(); ++row) {
    out += row ? ", [" : "[";
    bool first = true;
    for (int column = 0; column < screen.Columns(); ++column) {
      const Cell& cell = screen.At(row, column);
      // The right half of a wide character gets no entry. Each entry carries its column, so a wide
      // character at column 3 is followed by an entry for column 5.
      if (cell.Width == 0) continue;
      std::string flags;
      for (int bit = 0; bit < 6; ++bit) {
        if (cell.Flags & (1 << bit)) flags += kFlagLetters[bit];
      }
      out += first ? "[" : ", [";
      first = false;
      out += std::to_string(column) + ", ";
      JsonString(CellText(cell), out);
      out += ", " + std::to_string(cell.Width) + ", " + std::to_string(cell.Foreground) + ", " +
             std::to_string(cell.Background) + ", \"" + flags + "\"]";
    }
    out += "]";
  }
  out += "]}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

// Returns 0 when a mode ran and 2 for unusable arguments. The screen mode is settled first because
// its second argument is a number, not an encoding.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "screen" && argc == 4) return Screen(std::atoi(argv[2]), std::atoi(argv[3]));
  const std::optional<Encoding> encoding = argc > 2 ? ParseEncoding(argv[2]) : std::nullopt;
  if (!encoding) {
    std::fprintf(stderr, "usage: cells_probe decode|encode ENCODING [BATCH] | screen COLS ROWS\n");
    return 2;
  }
  const std::string input = ReadAll();
  if (mode == "decode") {
    // Without BATCH the whole input is one batch. strtoul gives 0 for text that is no number, and
    // the max with 1 below keeps the loop advancing in that case.
    const size_t batch = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : input.size();
    Decoder decoder(*encoding);
    std::u32string text;
    for (size_t at = 0; at < input.size(); at += std::max<size_t>(batch, 1)) {
      decoder.Decode(std::string_view(input).substr(at, std::max<size_t>(batch, 1)), text);
    }
    // Finish gets the same text, so whatever it adds lands behind the output of the last batch.
    decoder.Finish(text);
    // Writes the characters as they lie in memory, so the output is UTF-32LE on a little-endian
    // host.
    std::fwrite(text.data(), 4, text.size(), stdout);
    return 0;
  }
  if (mode == "encode") {
    std::string out;
    // One to three bytes left over at the end make no character and are ignored.
    for (size_t at = 0; at + 4 <= input.size(); at += 4) {
      const auto* b = reinterpret_cast<const unsigned char*>(input.data() + at);
      // Built byte by byte, independent of the host's byte order: 2d 4e 00 00 gives 0x4e2d. The
      // cast keeps the top byte from being shifted into the sign bit of an int.
      const char32_t ch = b[0] | b[1] << 8 | b[2] << 16 | static_cast<char32_t>(b[3]) << 24;
      std::string bytes;
      // A failed character still gets its own line, so output line n belongs to input character n.
      if (EncodeCharacter(*encoding, ch, bytes)) {
        static const char kHex[] = "0123456789abcdef";
        for (unsigned char c : bytes) {
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        }
      } else {
        out += '-';
      }
      out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  // Reached when the encoding is known but the mode is neither decode nor encode.
  return 2;
}
