// Numbers the modem can call and who answers each: the demo board, a TCP host, or a
// fixed result (busy, no answer, no dial tone) for trying a terminal's displays. A number
// is matched by its dialling digits only (0-9, * and #): spaces, '-', brackets and the
// dial modifiers (T, P, W, ',', ';', '@', '!') are left out on both sides, so
// "ATDT555-0100", "ATD 555 0100" and "ATDP5550100W" all reach the entry "555-0100".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/modem/CalledParty.h"

namespace qilfen::modem {

class PhoneBook {
 public:
  // Adds "NUMBER=TARGET", TARGET being demo, busy, no-answer, no-dialtone or HOST:PORT
  // ([HOST]:PORT for an IPv6 address). A later entry for the same number replaces the
  // earlier one. Gives an error message, or an empty string when the entry was taken.
  std::string Add(std::string_view entry);
  bool Empty() const { return m_entries.empty(); }

  static std::string Digits(std::string_view number);

  // The party for a dial string; null with `refusal` set when the number is not answered.
  std::unique_ptr<CalledParty> Dial(std::string_view dialString, Result& refusal) const;
  // One line per entry, "NUMBER TARGET", for ATI1 and --verbose.
  std::vector<std::string> Describe() const;

 private:
  struct Entry {
    std::string Number;  // as given
    std::string Target;  // as given
    std::string Host;    // for a TCP target
    std::string Port;
  };
  std::map<std::string, Entry> m_entries;  // by digits
};

}  // namespace qilfen::modem
