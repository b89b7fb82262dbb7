// qilfen-replay: feeds the raw bytes of stdin through the escape interpreter into a fresh
// screen buffer (in pieces, which acts as one byte at a time does), and prints the final
// state as one JSON object: cursor, auto-wrap, each line's text and spans, each line
// decoded both ways with the default delimiters, and how often the display was called.
// With --profile ansi the bytes go through the ANSI profile onto a cell screen instead, and
// the JSON gives the cursor, the size, each row's text and cells, and the replies.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/AnsiTerminal.h"
#include "core/EscapeInterpreter.h"
#include "core/HzDecoder.h"

namespace {

using namespace qilfen;

// Counts each callback instead of drawing anything, so that Report can state how often the
// interpreter asked for a scroll, a repaint, a move into view or a beep.
class CountingDisplay : public TerminalDisplay {
 public:
  void ScrollCursorIntoView() override { ++CursorsIntoView; }
  void ScrollUpOneLine() override { ++ScrollUps; }
  void RepaintErased() override { ++RepaintsErased; }
  void Beep() override { ++Beeps; }

  long ScrollUps = 0;
  long RepaintsErased = 0;
  long CursorsIntoView = 0;
  long Beeps = 0;
};

// Writes two lowercase digits per byte, high half first, so 0x1B becomes "1b". The bytes must be
// unsigned: a negative value shifted right would index before the digit table.
void AppendHex(std::string& out, const unsigned char* bytes, int count) {
  static const char* digits = "0123456789abcdef";
  for (int i = 0; i < count; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
}

// Builds a JSON array with one hex string per line. DecodeHzLine works in place, so each line is
// decoded in a copy; the const buffer stays as it was and Report can call this twice, once for
// each value of replace.
std::string Decoded(const ScreenBuffer& buffer, bool replace) {
  const DelimiterSet defaults;
  std::string out = "[";
  for (int i = 0; i < buffer.Count(); ++i) {
    const ScreenLine& line = buffer.At(i);
    unsigned char copy[sizeof line.Text];
    std::memcpy(copy, line.Text, sizeof copy);
    DecodeHzLine(copy, defaults, replace);
    out += i ? ", \"" : "\"";
    // The length comes from the undecoded line, so the decoded string has as many bytes as the raw
    // text in the report.
    AppendHex(out, copy, line.Length());
    out += '"';
  }
  return out + "]";
}

std::string Report(const ScreenBuffer& buffer, const CountingDisplay& display) {
  std::string out = "{\"cursor\": {\"column\": " + std::to_string(buffer.CursorColumn) +
                    ", \"row\": " + std::to_string(buffer.CursorRow) + "},\n";
  out += std::string(" \"autoWrap\": ") + (buffer.AutoWrap ? "true" : "false") + ",\n";
  out += " \"lines\": [";
  for (int i = 0; i < buffer.Count(); ++i) {
    const ScreenLine& line = buffer.At(i);
    out += i ? ",\n  " : "\n  ";
    out += "{\"text\": \"";
    AppendHex(out, line.Text, line.Length());
    out += "\", \"spans\": [";
    bool first = true;
    // Each span owns its successor through Next; the raw pointer only borrows while walking the
    // list, and a line without spans gives an empty array.
    for (const InverseSpan* s = line.Spans.get(); s; s = s->Next.get()) {
      out += first ? "[" : ", [";
      out += std::to_string(s->StartColumn) + ", " + std::to_string(s->EndColumn) + "]";
      first = false;
    }
    out += "]}";
  }
  out += "],\n";
  out += " \"decoded\": {\"replace\": " + Decoded(buffer, true) +
         ",\n             \"keep\": " + Decoded(buffer, false) + "},\n";
  out += " \"events\": {\"scrollUp\": " + std::to_string(display.ScrollUps) +
         ", \"repaintErased\": " + std::to_string(display.RepaintsErased) +
         ", \"cursorIntoView\": " + std::to_string(display.CursorsIntoView) +
         ", \"beep\": " + std::to_string(display.Beeps) + "}}\n";
  return out;
}

const char* kUsage =
    "usage: qilfen-replay [--profile classic|ansi] [--encoding E] [--size COLSxROWS] < bytes\n"
    "Feeds the bytes on standard input to a fresh terminal and prints its state as JSON.\n"
    "--encoding (GB2312, GBK, Big5, UTF-8) and --size (default 80x24) are the ANSI profile's.\n";

void JsonString(const std::string& utf8, std::string& out) {
  out += '"';
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Gives the cell's character followed by its marks as UTF-8; a zero mark is an unused slot and
// adds nothing.
std::string CellText(const Cell& cell) {
  std::string text;
  EncodeCharacter(Encoding::Utf8, cell.Char, text);
  for (char32_t mark : cell.Marks) {
    if (mark != 0) EncodeCharacter(Encoding::Utf8, mark, text);
  }
  return text;
}

std::string AnsiReport(const AnsiTerminal& terminal) {
  const CellScreen& screen = terminal.Screen();
  const CellCursor cursor = screen.Cursor();
  std::string out = "{\"cursor\": {\"row\": " + std::to_string(cursor.Row) +
                    ", \"column\": " + std::to_string(cursor.Column) +
                    ", \"pendingWrap\": " + (cursor.PendingWrap ? "true" : "false") +
                    "},\n \"size\": [" + std::to_string(screen.Columns()) + ", " +
                    std::to_string(screen.Rows()) + "],\n \"lines\": [";
  static const char kFlagLetters[] = "bdukir";
  const Cell blank;
  for (int row = 0; row < screen.Rows(); ++row) {
    std::string text;
    std::string cells;
    for (int column = 0; column < screen.Columns(); ++column) {
      const Cell& cell = screen.At(row, column);
      // A cell of width 0 adds neither text nor an entry, yet its column is counted, so the column
      // numbers in the entries can jump.
      if (cell.Width == 0) continue;
      text += CellText(cell);
      // This test follows the text append on purpose: a default cell still holds its place in the
      // row's text and is left out only of the cell list.
      if (cell == blank) continue;
      std::string flags;
      for (int bit = 0; bit < 6; ++bit) {
        // Bit n selects letter n, so Flags 5 (bits 0 and 2) gives "bu".
        if ((cell.Flags & (1 << bit)) != 0) flags += kFlagLetters[bit];
      }
      cells += cells.empty() ? "[" : ", [";
      cells += std::to_string(column) + ", ";
      JsonString(CellText(cell), cells);
      cells += ", " + std::to_string(cell.Width) + ", " + std::to_string(cell.Foreground) + ", " +
               std::to_string(cell.Background) + ", \"" + flags + "\"]";
    }
    // Drops trailing spaces. For a row of spaces only, the search returns npos, and npos + 1 wraps
    // to 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    out += row ? ",\n  {\"text\": " : "\n  {\"text\": ";
    JsonString(text, out);
    out += ", \"cells\": [" + cells + "]}";
  }
  out += "],\n \"replies\": \"";
  const std::string& replies = terminal.Replies();
  AppendHex(out, reinterpret_cast<const unsigned char*>(replies.data()),
            static_cast<int>(replies.size()));
  out += "\"}\n";
  return out;
}

// Exit status 2 marks a usage error, while the read and write failures elsewhere return 1.
int Fail(const char* message) {
  std::fprintf(stderr, "qilfen-replay: %s\n%s", message, kUsage);
  return 2;
}

int RunAnsi(Encoding encoding, int columns, int rows) {
  CellScreen screen(columns, rows);
  AnsiTerminal terminal(screen, encoding);
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
    // The explicit length matters: chunk has no closing zero and the input may itself contain zero
    // bytes.
    terminal.Feed(std::string_view(chunk, got));
  }
  // fread returns 0 both at the end of input and on an error; only ferror tells them apart, and
  // after an error no report is printed.
  if (std::ferror(stdin)) {
    std::fputs("qilfen-replay: cannot read standard input\n", stderr);
    return 1;
  }
  // Comes after the last Feed and before the report, so the report shows the state once input has
  // ended.
  terminal.Finish();
  const std::string report = AnsiReport(terminal);
  std::fwrite(report.data(), 1, report.size(), stdout);
  // Output may sit in the stdio buffer until now, so a full disk, for example, may show up only in
  // this flush.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// Compares without regard to case. The casts are needed because tolower is undefined for negative
// char values other than EOF.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool ansi = false;
  // Left empty unless the option is given, so the check after the loop can tell an absent option
  // from one that names the default.
  std::optional<Encoding> encoding;
  std::optional<std::pair<int, int>> size;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      if (argc != 2) return Fail("--help stands alone");
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Every option left takes a value, so a last argument standing alone is refused before its
    // name is looked at. When an option is repeated, the later value wins.
    if (i + 1 >= argc) return Fail("an option without its value, or an argument");
    const std::string_view value = argv[++i];
    if (arg == "--profile") {
      if (SameName(value, "ansi")) {
        ansi = true;
      } else if (SameName(value, "classic")) {
        ansi = false;
      } else {
        return Fail("the profile is classic or ansi");
      }
    } else if (arg == "--encoding") {
      encoding = ParseEncoding(value);
      if (!encoding) return Fail("the encoding is GB2312, GBK, Big5 or UTF-8");
    } else if (arg == "--size") {
      // strtol needs a zero-terminated string, which a string_view does not promise.
      const std::string text(value);
      char* endColumns = nullptr;
      const long columns = std::strtol(text.c_str(), &endColumns, 10);
      if (endColumns == text.c_str() || (*endColumns != 'x' && *endColumns != 'X'))
        return Fail("the size is COLSxROWS");
      char* endRows = nullptr;
      const long rows = std::strtol(endColumns + 1, &endRows, 10);
      // For "100x30" the first parse stops at the x and the second at the end. "100x" has no
      // digits after the x and "100x30a" has a tail, so both fail. The range is checked while the
      // values are still long; strtol clamps an overflowing number to the limits of long, which
      // fails here too, so the casts below lose nothing.
      if (endRows == endColumns + 1 || *endRows != 0 || columns < CellScreen::kMinColumns ||
          columns > CellScreen::kMaxColumns || rows < CellScreen::kMinRows ||
          rows > CellScreen::kMaxRows) {
        return Fail("the size is COLSxROWS, 20..200 columns and 10..100 rows");
      }
      size = {static_cast<int>(columns), static_cast<int>(rows)};
    } else {
      return Fail("unknown option");
    }
  }
  // Checked after the loop so that the options may come in any order.
  if (!ansi && (encoding || size)) return Fail("--encoding and --size need --profile ansi");
  if (ansi) {
    return RunAnsi(encoding.value_or(Encoding::Gb2312), size ? size->first : 80,
                   size ? size->second : 24);
  }
  ScreenBuffer buffer;
  CountingDisplay display;
  // The interpreter is declared after the buffer and display it is given, so it is destroyed
  // before them.
  EscapeInterpreter interpreter(buffer, display);
  unsigned char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
    interpreter.InterpretBytes(chunk, got);
  }
  if (std::ferror(stdin)) {
    std::fputs("qilfen-replay: cannot read standard input\n", stderr);
    return 1;
  }
  const std::string report = Report(buffer, display);
  std::fwrite(report.data(), 1, report.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
