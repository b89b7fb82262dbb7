#include "tools/modem/PhoneBook.h"

#include "tools/modem/DemoHost.h"
#include "tools/modem/TcpHost.h"

namespace qilfen::modem {

namespace {

// A party that never connects: the call ends with a fixed result.
class Refusal : public CalledParty {
 public:
  explicit Refusal(Result why) { fail(why); }
  void receive(std::string_view) override {}
};

bool validPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  for (char ch : port) {
    if (ch < '0' || ch > '9') return false;
  }
  const int value = std::stoi(port);
  return value >= 1 && value <= 65535;
}

}  // namespace

std::string PhoneBook::digits(std::string_view number) {
  std::string out;
  for (char ch : number) {
    if ((ch >= '0' && ch <= '9') || ch == '*' || ch == '#') out.push_back(ch);
  }
  return out;
}

std::string PhoneBook::add(std::string_view entry) {
  const auto eq = entry.find('=');
  if (eq == std::string_view::npos)
    return "expected NUMBER=TARGET, got \"" + std::string(entry) + "\"";
  Entry e{std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)), {}, {}};
  const std::string key = digits(e.number);
  if (key.empty()) return "the number \"" + e.number + "\" has no digits to dial";
  const std::string& t = e.target;
  if (t != "demo" && t != "busy" && t != "no-answer" && t != "no-dialtone") {
    const auto colon = t.rfind(':');
    if (colon == std::string::npos || colon == 0) {
      return "unknown target \"" + t + "\" (demo, busy, no-answer, no-dialtone or HOST:PORT)";
    }
    e.host = t.substr(0, colon);
    e.port = t.substr(colon + 1);
    if (e.host.size() > 2 && e.host.front() == '[' && e.host.back() == ']') {
      e.host = e.host.substr(1, e.host.size() - 2);
    }
    if (!validPort(e.port)) return "bad port in \"" + t + "\"";
  }
  entries_[key] = std::move(e);
  return {};
}

std::unique_ptr<CalledParty> PhoneBook::dial(std::string_view dialString, Result& refusal) const {
  const std::string key = digits(dialString);
  if (key.empty()) {
    // Off hook with nothing dialled: no carrier ever comes.
    refusal = Result::NoCarrier;
    return nullptr;
  }
  const auto it = entries_.find(key);
  if (it == entries_.end()) {
    refusal = Result::NoAnswer;
    return nullptr;
  }
  const Entry& e = it->second;
  if (e.target == "demo") return std::make_unique<DemoHost>();
  if (e.target == "busy") return std::make_unique<Refusal>(Result::Busy);
  if (e.target == "no-answer") return std::make_unique<Refusal>(Result::NoAnswer);
  if (e.target == "no-dialtone") return std::make_unique<Refusal>(Result::NoDialtone);
  return std::make_unique<TcpHost>(e.host, e.port);
}

std::vector<std::string> PhoneBook::describe() const {
  std::vector<std::string> lines;
  for (const auto& [key, e] : entries_) lines.push_back(e.number + " " + e.target);
  return lines;
}

}  // namespace qilfen::modem
