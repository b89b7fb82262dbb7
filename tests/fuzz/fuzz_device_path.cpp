// A device path's round trip through the Configure dialog's text and the settings file.
// Input: the path's bytes, optionally followed by the marker "\0\xffINI" and the bytes of a
// Qilfen.ini it is written into.
//
// Any bytes made text for the dialog come back exactly (a path that is not UTF-8 is never
// rewritten); the text holds no unpaired high surrogate and escapes only bytes 0x80..0xFF.
// A path without CR, LF or NUL (what a value can hold) written as "Ports" / "Com2" reads
// back exactly, also after the file is parsed again, and leaves "Com1" as it was.
#include <cstdint>
#include <string>

#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "shell/dialogs/PathText.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace qilfen;
using namespace qilfen::fuzz;

namespace {

const std::string kMarker("\0\xffINI", 5);

std::string Hex16(const std::u16string& text) {
  std::string out;
  char unit[8];
  for (char16_t u : text) {
    std::snprintf(unit, sizeof unit, "%04x ", static_cast<unsigned>(u));
    out += unit;
  }
  return out;
}

void CheckText(const std::string& path) {
  const std::u16string text = PathToText(path);
  const std::string back = TextToPath(text);
  FUZZ_CHECK(back == path, "path %s came back as %s (text %s)", Hex(path).c_str(),
             Hex(back).c_str(), Hex16(text).c_str());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      FUZZ_CHECK(i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF,
                 "unpaired high surrogate at %zu in %s", i, Hex16(text).c_str());
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      FUZZ_CHECK(u >= 0xDC80, "escape of an ASCII byte at %zu in %s", i, Hex16(text).c_str());
    }
  }
}

void CheckFile(const std::string& path, const std::string& file) {
  if (path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return;
  IniFile ini = IniFile::FromBytes(file);
  const auto other = ini.Find("Ports", "Com1");
  ini.WriteText("Ports", "Com2", path);
  FUZZ_CHECK(ini.Find("Ports", "Com2") == path, "[Ports] Com2 reads %s, written %s",
             Hex(ini.Find("Ports", "Com2").value_or("nothing")).c_str(), Hex(path).c_str());
  FUZZ_CHECK(ini.Find("Ports", "Com1") == other, "writing Com2 changed Com1");
  const IniFile again = IniFile::FromBytes(ini.Bytes());
  FUZZ_CHECK(again.Find("Ports", "Com2") == path, "parsed again, [Ports] Com2 reads %s",
             Hex(again.Find("Ports", "Com2").value_or("nothing")).c_str());
  const PortPaths ports = ReadPortPaths(again);
  const auto com2 = ports.find("Com2");
  FUZZ_CHECK(path.empty() ? com2 == ports.end() : com2 != ports.end() && com2->second == path,
             "the port map does not hold the path");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t mark = input.find(kMarker);
  const std::string path = input.substr(0, mark);
  CheckText(path);
  CheckFile(path, mark == std::string::npos ? std::string() : input.substr(mark + kMarker.size()));
  return 0;
}
