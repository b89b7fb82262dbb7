/*
 * Turns dialled numbers into called parties. Add checks an entry and files it under the digits of
 * its number, and Dial reduces the dial string in the same way, so punctuation and the T of ATDT
 * do not affect the match. A known number gets a new party for each call, even if that party only
 * refuses; otherwise the result is null with a reason.
 */
#include "tools/modem/PhoneBook.h"

#include "tools/modem/ColourBoard.h"
#include "tools/modem/DemoHost.h"
#include "tools/modem/TcpHost.h"

namespace qilfen::modem {

namespace {

// A party that never connects: the call ends with a fixed result.
class Refusal : public CalledParty {
 public:
  explicit Refusal(Result why) { Fail(why); }
  void Receive(std::string_view) override {}
};

bool ValidPort(const std::string& port) {
  // The length limit also keeps std::stoi within range, since five digits fit an int.
  if (port.empty() || port.size() > 5) return false;
  for (char ch : port) {
    if (ch < '0' || ch > '9') return false;
  }
  const int value = std::stoi(port);
  return value >= 1 && value <= 65535;
}

}  // namespace

std::string PhoneBook::Digits(std::string_view number) {
  std::string out;
  for (char ch : number) {
    // "T555-01*" is reduced to "55501*".
    if ((ch >= '0' && ch <= '9') || ch == '*' || ch == '#') out.push_back(ch);
  }
  return out;
}

std::string PhoneBook::Add(std::string_view entry) {
  // The first '=' splits the entry, so a target may contain more of them.
  const auto eq = entry.find('=');
  if (eq == std::string_view::npos)
    return "expected NUMBER=TARGET, got \"" + std::string(entry) + "\"";
  Entry e{std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)), {}, {}};
  const std::string key = Digits(e.Number);
  if (key.empty()) return "the number \"" + e.Number + "\" has no digits to dial";
  const std::string& t = e.Target;
  if (t != "demo" && t != "colour" && t != "busy" && t != "no-answer" && t != "no-dialtone") {
    // The last colon splits, so a host with its own colons stays whole. Brackets come off
    // afterwards: "[a:b]:23" gives host "a:b" and port "23".
    const auto colon = t.rfind(':');
    if (colon == std::string::npos || colon == 0) {
      return "unknown target \"" + t +
             "\" (demo, colour, busy, no-answer, no-dialtone or HOST:PORT)";
    }
    e.Host = t.substr(0, colon);
    e.Port = t.substr(colon + 1);
    if (e.Host.size() > 2 && e.Host.front() == '[' && e.Host.back() == ']') {
      e.Host = e.Host.substr(1, e.Host.size() - 2);
    }
    if (!ValidPort(e.Port)) return "bad port in \"" + t + "\"";
  }
  // A number with the same digits replaces the earlier entry. The move comes last because t refers
  // into e.
  m_entries[key] = std::move(e);
  return {};
}

std::unique_ptr<CalledParty> PhoneBook::Dial(std::string_view dialString, Result& refusal) const {
  const std::string key = Digits(dialString);
  if (key.empty()) {
    // Off hook with nothing dialled: no carrier ever comes.
    refusal = Result::NoCarrier;
    return nullptr;
  }
  const auto it = m_entries.find(key);
  if (it == m_entries.end()) {
    refusal = Result::NoAnswer;
    return nullptr;
  }
  const Entry& e = it->second;
  if (e.Target == "demo") return std::make_unique<DemoHost>();
  if (e.Target == "colour") return std::make_unique<ColourBoard>();
  if (e.Target == "busy") return std::make_unique<Refusal>(Result::Busy);
  if (e.Target == "no-answer") return std::make_unique<Refusal>(Result::NoAnswer);
  if (e.Target == "no-dialtone") return std::make_unique<Refusal>(Result::NoDialtone);
  // Add lets through only the names above or a checked HOST:PORT, so Host and Port are filled in
  // here.
  return std::make_unique<TcpHost>(e.Host, e.Port);
}

std::vector<std::string> PhoneBook::Describe() const {
  std::vector<std::string> lines;
  // Shows the number as it was written in the entry, not the reduced key.
  for (const auto& [key, e] : m_entries) lines.push_back(e.Number + " " + e.Target);
  return lines;
}

}  // namespace qilfen::modem
