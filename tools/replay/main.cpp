// qilfen-replay: feeds the raw bytes of stdin through the escape interpreter into a fresh
// screen buffer (in pieces, which acts as one byte at a time does), and prints the final
// state as one JSON object: cursor, auto-wrap, each line's text and spans, each line
// decoded both ways with the default delimiters, and how often the display was called.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/EscapeInterpreter.h"
#include "core/HzDecoder.h"

namespace {

using namespace qilfen;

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

void AppendHex(std::string& out, const unsigned char* bytes, int count) {
  static const char* digits = "0123456789abcdef";
  for (int i = 0; i < count; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
}

std::string Decoded(const ScreenBuffer& buffer, bool replace) {
  const DelimiterSet defaults;
  std::string out = "[";
  for (int i = 0; i < buffer.Count(); ++i) {
    const ScreenLine& line = buffer.At(i);
    unsigned char copy[sizeof line.Text];
    std::memcpy(copy, line.Text, sizeof copy);
    DecodeHzLine(copy, defaults, replace);
    out += i ? ", \"" : "\"";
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
    "usage: qilfen-replay < bytes\n"
    "Feeds the bytes on standard input to a fresh terminal and prints its state as JSON.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"));
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
  }
  ScreenBuffer buffer;
  CountingDisplay display;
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
