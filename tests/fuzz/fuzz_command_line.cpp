// The command line over the input as words (split at NUL): parsing never fails without a
// one-line reason, and a good command line means the same written the other way
// ("--opt value" as "--opt=value") and when rebuilt from what was understood; paths come
// back absolute, a rate as a code of hundreds.
#include <string>
#include <vector>

#include "shell/CommandLine.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace qilfen;
using namespace qilfen::fuzz;

namespace {

// Options whose value may stand in the next word. Only these are joined in the second pass; flags
// such as --help stay single words.
const char* const kValued[] = {"--port", "--baud", "--settings", "--log", "--log-raw"};

// The whole word must match, so "--port=x", which already carries its value, does not count.
bool Valued(const std::string& word) {
  for (const char* v : kValued)
    if (word == v) return true;
  return false;
}

std::string Show(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += " [" + Hex(w) + "]";
  return out;
}

// Compares only what was understood; callers test Error separately.
bool Same(const CommandLine& a, const CommandLine& b) {
  return a.CommPort == b.CommPort && a.Device == b.Device && a.BaudCode == b.BaudCode &&
         a.SettingsFile == b.SettingsFile && a.UserSettings == b.UserSettings &&
         a.LogFile == b.LogFile && a.LogRaw == b.LogRaw && a.LogTimestamps == b.LogTimestamps &&
         a.Help == b.Help && a.Version == b.Version;
}

// What was understood, as words again.
std::vector<std::string> Rebuilt(const CommandLine& line) {
  std::vector<std::string> words;
  // CommPort is a digit character, so '2' is appended as it stands and gives "--port=Com2".
  if (line.CommPort) words.push_back(std::string("--port=Com") + line.CommPort);
  if (!line.Device.empty()) words.insert(words.end(), {"--port", line.Device});
  // The code counts hundreds: 96 is written as "--baud=9600".
  if (line.BaudCode) words.push_back("--baud=" + std::to_string(line.BaudCode * 100u));
  if (line.UserSettings) words.push_back("--user-settings");
  // UserSettings wins over a path, so the rebuilt line never carries both settings options.
  if (!line.UserSettings && !line.SettingsFile.empty())
    words.insert(words.end(), {"--settings", line.SettingsFile});
  // LogRaw has no word of its own. It survives only through the option that carries the log path.
  if (!line.LogFile.empty())
    words.insert(words.end(), {line.LogRaw ? "--log-raw" : "--log", line.LogFile});
  if (line.LogTimestamps) words.push_back("--log-timestamps");
  if (line.Help) words.push_back("--help");
  if (line.Version) words.push_back("--version");
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words;
  const std::string all(reinterpret_cast<const char*>(data), size);
  // Empty input means no words at all, not one empty word.
  if (!all.empty()) {
    for (size_t at = 0;;) {
      const size_t end = all.find('\0', at);
      // Empty words are kept: "a\0\0b" gives "a", "" and "b". For the last word end is npos, and
      // substr cuts the huge count to what remains.
      words.push_back(all.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  const CommandLineResult first = ParseCommandLine(words);
  FUZZ_CHECK(first.Error.find('\n') == std::string::npos, "a reason of more lines: %s",
             first.Error.c_str());
  // A refused command line has no meaning to compare, so the checks below see accepted ones only.
  if (!first.Error.empty()) return 0;
  const CommandLine& line = first.Line;
  FUZZ_CHECK(line.CommPort == 0 || (line.CommPort >= '1' && line.CommPort <= '4'), "port %d",
             line.CommPort);
  FUZZ_CHECK(line.Device.empty() || line.Device[0] == '/', "device %s", line.Device.c_str());
  FUZZ_CHECK(line.LogFile.empty() || line.LogFile[0] == '/', "log %s", line.LogFile.c_str());
  FUZZ_CHECK(line.SettingsFile.empty() || line.SettingsFile[0] == '/', "settings %s",
             line.SettingsFile.c_str());
  FUZZ_CHECK(!line.LogTimestamps || (!line.LogFile.empty() && !line.LogRaw), "stamps alone");

  // Each "--opt value" joined as "--opt=value" means the same.
  std::vector<std::string> joined;
  for (size_t i = 0; i < words.size(); ++i) {
    // An option that is the last word has nothing to join and is copied unchanged.
    if (Valued(words[i]) && i + 1 < words.size()) {
      joined.push_back(words[i] + "=" + words[i + 1]);
      // Skips the value, so one that looks like an option is not joined again: "--log", "--port",
      // "x" becomes "--log=--port", "x".
      ++i;
    } else {
      joined.push_back(words[i]);
    }
  }
  const CommandLineResult second = ParseCommandLine(joined);
  FUZZ_CHECK(second.Error.empty() && Same(second.Line, line), "joined:%s\n  error %s",
             Show(joined).c_str(), second.Error.c_str());

  // Built from the parsed fields, not from the input words, so a field that Rebuilt cannot express
  // shows up as a difference.
  const std::vector<std::string> again = Rebuilt(line);
  const CommandLineResult third = ParseCommandLine(again);
  FUZZ_CHECK(third.Error.empty() && Same(third.Line, line), "rebuilt:%s\n  from:%s\n  error %s",
             Show(again).c_str(), Show(words).c_str(), third.Error.c_str());
  return 0;
}
