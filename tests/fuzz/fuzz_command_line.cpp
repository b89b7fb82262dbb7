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

const char* const kValued[] = {"--port", "--baud", "--settings", "--log", "--log-raw"};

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

bool Same(const CommandLine& a, const CommandLine& b) {
  return a.commPort == b.commPort && a.device == b.device && a.baudCode == b.baudCode &&
         a.settingsFile == b.settingsFile && a.userSettings == b.userSettings &&
         a.logFile == b.logFile && a.logRaw == b.logRaw && a.logTimestamps == b.logTimestamps &&
         a.help == b.help && a.version == b.version;
}

// What was understood, as words again.
std::vector<std::string> Rebuilt(const CommandLine& line) {
  std::vector<std::string> words;
  if (line.commPort) words.push_back(std::string("--port=Com") + line.commPort);
  if (!line.device.empty()) words.insert(words.end(), {"--port", line.device});
  if (line.baudCode) words.push_back("--baud=" + std::to_string(line.baudCode * 100u));
  if (line.userSettings) words.push_back("--user-settings");
  if (!line.userSettings && !line.settingsFile.empty())
    words.insert(words.end(), {"--settings", line.settingsFile});
  if (!line.logFile.empty())
    words.insert(words.end(), {line.logRaw ? "--log-raw" : "--log", line.logFile});
  if (line.logTimestamps) words.push_back("--log-timestamps");
  if (line.help) words.push_back("--help");
  if (line.version) words.push_back("--version");
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words;
  const std::string all(reinterpret_cast<const char*>(data), size);
  if (!all.empty()) {
    for (size_t at = 0;;) {
      const size_t end = all.find('\0', at);
      words.push_back(all.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  const CommandLineResult first = ParseCommandLine(words);
  FUZZ_CHECK(first.error.find('\n') == std::string::npos, "a reason of more lines: %s",
             first.error.c_str());
  if (!first.error.empty()) return 0;
  const CommandLine& line = first.line;
  FUZZ_CHECK(line.commPort == 0 || (line.commPort >= '1' && line.commPort <= '4'), "port %d",
             line.commPort);
  FUZZ_CHECK(line.device.empty() || line.device[0] == '/', "device %s", line.device.c_str());
  FUZZ_CHECK(line.logFile.empty() || line.logFile[0] == '/', "log %s", line.logFile.c_str());
  FUZZ_CHECK(line.settingsFile.empty() || line.settingsFile[0] == '/', "settings %s",
             line.settingsFile.c_str());
  FUZZ_CHECK(!line.logTimestamps || (!line.logFile.empty() && !line.logRaw), "stamps alone");

  // Each "--opt value" joined as "--opt=value" means the same.
  std::vector<std::string> joined;
  for (size_t i = 0; i < words.size(); ++i) {
    if (Valued(words[i]) && i + 1 < words.size()) {
      joined.push_back(words[i] + "=" + words[i + 1]);
      ++i;
    } else {
      joined.push_back(words[i]);
    }
  }
  const CommandLineResult second = ParseCommandLine(joined);
  FUZZ_CHECK(second.error.empty() && Same(second.line, line), "joined:%s\n  error %s",
             Show(joined).c_str(), second.error.c_str());

  const std::vector<std::string> again = Rebuilt(line);
  const CommandLineResult third = ParseCommandLine(again);
  FUZZ_CHECK(third.error.empty() && Same(third.line, line), "rebuilt:%s\n  from:%s\n  error %s",
             Show(again).c_str(), Show(words).c_str(), third.error.c_str());
  return 0;
}
