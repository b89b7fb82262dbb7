/*
 * Runs a small board one byte at a time: Receive hands each byte to the handler of the current
 * screen, and the Show methods switch m_screen and repaint from a cleared display. The menu and
 * the echo room share m_line, so both empty it on entry. The poem and time screens only wait for a
 * line end to return to the menu. Goodbye is final, since Gone ignores all input.
 */
#include "tools/modem/DemoHost.h"

#include <cstdio>

namespace qilfen::modem {

namespace {

struct DemoRow {
  int Row;
  std::string_view Text;
};

#include "tools/modem/data/demo_text.inc"

constexpr size_t kMaxInput = 40;
constexpr char kCtrlRightBracket = 0x1D;
constexpr std::string_view kClear = "\x1b[2J";
constexpr std::string_view kEraseLine = "\x1b[K";
constexpr std::string_view kAutoWrapOn = "\x1b[7h";

std::string At(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string TitleScreen(std::string_view title) {
  std::string out(kClear);
  out += At(1, 1);
  out += "\x1b[7m";
  out += title;
  out += "\x1b[m";
  return out;
}

void Put(std::string& out, const DemoRow& row) {
  out += At(row.Row, 1);
  out += row.Text;
}

template <size_t N>
void Put(std::string& out, const DemoRow (&rows)[N]) {
  for (const auto& row : rows) Put(out, row);
}

// ASCII digits as their full-width GB2312 forms (row 3), in the 7-bit pairs of a passage.
std::string FullWidth(const std::string& digits) {
  std::string out;
  for (char ch : digits) {
    // '#' is 0x20 plus row 3, and a digit's second byte is its own ASCII code, so "12" becomes
    // "#1#2".
    out.push_back('#');
    out.push_back(ch);
  }
  return out;
}

bool IsLineEnd(char ch) { return ch == '\r' || ch == '\n'; }
bool IsErase(char ch) { return ch == '\b' || ch == 0x7F; }

}  // namespace

// The menu is queued at construction, so it is ready to be collected as soon as the call connects.
DemoHost::DemoHost(WallClock clock) : m_clock(std::move(clock)) { ShowMenu(); }

// Works on byte pairs without tracking the HZ mode, so "~{#1~}", "#1" and " 1 " all come out as
// "1".
std::string DemoHost::PlainText(std::string_view typed) {
  std::string out;
  for (size_t i = 0; i < typed.size(); ++i) {
    const char ch = typed[i];
    const char next = i + 1 < typed.size() ? typed[i + 1] : '\0';
    if (ch == '~' && (next == '{' || next == '}')) {
      ++i;
    } else if (ch == '#' && next > ' ' && next < 0x7F) {
      out.push_back(next);
      ++i;
    } else if (ch == '!' && next == '!') {
      out.push_back(' ');
      ++i;
    } else {
      out.push_back(ch);
    }
  }
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

void DemoHost::Receive(std::string_view bytes) {
  for (char ch : bytes) {
    switch (m_screen) {
      case Screen::Menu:
        MenuByte(ch);
        break;
      case Screen::Echo:
        EchoByte(ch);
        break;
      case Screen::Poems:
      case Screen::Time:
        if (IsLineEnd(ch)) ShowMenu();
        break;
      case Screen::Gone:
        return;
    }
  }
}

void DemoHost::ShowMenu() {
  m_screen = Screen::Menu;
  m_line.clear();
  // A half-read key sequence must not swallow the first byte typed at the new prompt.
  m_escape = 0;
  m_output += TitleScreen(kMenuTitle);
  Put(m_output, kMenuRows);
  Put(m_output, kMenuPrompt);
}

void DemoHost::MenuByte(char ch) {
  const auto b = static_cast<unsigned char>(ch);
  // 1 means ESC was seen, 2 means inside ESC [. Cursor up (ESC [ A) goes 1, 2, 0 and leaves
  // nothing in the line or on screen. After ESC, a byte other than '[' is swallowed too.
  if (m_escape == 1) {
    m_escape = ch == '[' ? 2 : 0;
    return;
  }
  if (m_escape == 2) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) m_escape = 0;
    return;
  }
  if (ch == 0x1B) {
    m_escape = 1;
  } else if (IsLineEnd(ch)) {
    MenuLine();
  } else if (IsErase(ch)) {
    // Only what was typed is rubbed out, never the prompt.
    if (!m_line.empty()) {
      m_line.pop_back();
      m_output.push_back(ch);
    }
  } else if (b >= 0x20 && m_line.size() < kMaxInput) {
    // Past kMaxInput a byte is neither stored nor echoed, so the screen keeps matching m_line and
    // erasing stays in step.
    m_line.push_back(ch);
    m_output.push_back(ch);
  }
}

void DemoHost::MenuLine() {
  const std::string choice = PlainText(m_line);
  m_line.clear();
  // Also absorbs the LF of a CR LF whose CR has just brought the menu back.
  if (choice.empty()) return;
  if (choice == "1") return ShowPoems();
  if (choice == "2") return ShowEcho();
  if (choice == "3") return ShowTime();
  if (choice == "4") return Goodbye();
  Put(m_output, kMenuInvalid);
  // The prompt was written from column 1, so its byte length plus one is where typing starts;
  // erasing from there removes the rejected entry and leaves the prompt.
  m_output += At(kMenuPrompt.Row, static_cast<int>(kMenuPrompt.Text.size()) + 1);
  m_output += kEraseLine;
}

void DemoHost::ShowPoems() {
  m_screen = Screen::Poems;
  m_output += TitleScreen(kPoemsTitle);
  Put(m_output, kPoemRows);
  Put(m_output, kPoemPrompt);
}

void DemoHost::ShowEcho() {
  m_screen = Screen::Echo;
  m_line.clear();
  m_output += TitleScreen(kEchoTitle);
  Put(m_output, kEchoRows);
  m_output += kAutoWrapOn;
  m_output += At(kEchoFirstRow, 1);
}

void DemoHost::EchoByte(char ch) {
  // Tested before the echo, so the control character is not sent back.
  if (ch == kCtrlRightBracket) return ShowMenu();
  m_output.push_back(ch);
  if (ch == '\r') m_output.push_back('\n');
  if (IsLineEnd(ch)) {
    if (PlainText(m_line) == "/quit") return ShowMenu();
    m_line.clear();
  } else if (IsErase(ch)) {
    if (!m_line.empty()) m_line.pop_back();
  } else if (m_line.size() < 256) {
    // The line is kept only to recognise "/quit", so storing stops at 256 bytes while the echo
    // goes on.
    m_line.push_back(ch);
  }
}

void DemoHost::ShowTime() {
  m_screen = Screen::Time;
  const std::time_t now = m_clock();
  std::tm tm{};
  localtime_r(&now, &tm);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  m_output += TitleScreen(kTimeTitle);
  // One passage: the label, the date in full-width digits, two ideographic spaces and
  // the weekday.
  m_output += At(kTimeRow, 1);
  m_output += "~{";
  m_output += kTimeLabelHz;
  // tm_year counts from 1900 and tm_mon from 0: a tm_year of 124 is sent as "#2#0#2#4".
  m_output += FullWidth(std::to_string(tm.tm_year + 1900));
  m_output += kYearHz;
  m_output += FullWidth(std::to_string(tm.tm_mon + 1));
  m_output += kMonthHz;
  m_output += FullWidth(std::to_string(tm.tm_mday));
  m_output += kDayHz;
  m_output += "!!!!";
  m_output += kWeekdaysHz[tm.tm_wday % 7];
  m_output += "~}  ";
  m_output += clock;
  char english[96];
  std::strftime(english, sizeof english, "%A, %d %B %Y, %H:%M:%S", &tm);
  m_output += At(kTimeEnglishRow, 1);
  m_output += english;
  Put(m_output, kTimePrompt);
}

void DemoHost::Goodbye() {
  m_screen = Screen::Gone;
  m_output += TitleScreen(kGoodbyeTitle);
  Put(m_output, kGoodbyeRows);
  m_output += At(kGoodbyeLastRow, 1);
  // Comes after the last screen is queued; an online modem collects that output before it reports
  // the lost carrier.
  HangUp();
}

}  // namespace qilfen::modem
