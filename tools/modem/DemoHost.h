// The built-in called party: a small board that writes its screens in HZ with the
// terminal's own sequences (ESC[2J, ESC[r;cH, ESC[7m ... ESC[m for the title bar, ESC[K)
// and places every row by position, since a line feed on this terminal inserts a line.
// The terminal does not echo, so the board echoes what is typed at its prompts. Choices:
// 1 two Tang poems, 2 an echo room, 3 the time, 4 goodbye (the board hangs up).
// The echo room sends back every byte exactly as it came, adding a LF after each CR so
// that lines stay on screen; a line "/quit" (also typed in HZ form) or Ctrl-] leaves it.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "tools/modem/CalledParty.h"

namespace qilfen::modem {

class DemoHost : public CalledParty {
 public:
  using WallClock = std::function<std::time_t()>;
  explicit DemoHost(WallClock clock = [] { return std::time(nullptr); });

  void Receive(std::string_view bytes) override;

  // A typed line as plain ASCII: HZ delimiters dropped, "#c" (a full-width character
  // typed in an HZ mode) read as c, "!!" as a space, surrounding spaces trimmed.
  static std::string PlainText(std::string_view typed);

 private:
  enum class Screen { Menu, Poems, Echo, Time, Gone };

  void ShowMenu();
  void ShowPoems();
  void ShowEcho();
  void ShowTime();
  void Goodbye();
  void MenuByte(char ch);
  void EchoByte(char ch);
  void MenuLine();

  WallClock m_clock;
  Screen m_screen = Screen::Menu;
  std::string m_line;
  // Skipping an ESC [ ... letter sequence (cursor keys) at the menu prompt.
  int m_escape = 0;
};

}  // namespace qilfen::modem
