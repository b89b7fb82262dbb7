#include "tools/modem/DemoHost.h"

#include <cstdio>

namespace qilfen::modem {

namespace {

struct DemoRow {
  int row;
  std::string_view text;
};

#include "tools/modem/data/demo_text.inc"

constexpr size_t kMaxInput = 40;
constexpr char kCtrlRightBracket = 0x1D;
constexpr std::string_view kClear = "\x1b[2J";
constexpr std::string_view kEraseLine = "\x1b[K";
constexpr std::string_view kAutoWrapOn = "\x1b[7h";

std::string at(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string screen(std::string_view title) {
  std::string out(kClear);
  out += at(1, 1);
  out += "\x1b[7m";
  out += title;
  out += "\x1b[m";
  return out;
}

void put(std::string& out, const DemoRow& row) {
  out += at(row.row, 1);
  out += row.text;
}

template <size_t N>
void put(std::string& out, const DemoRow (&rows)[N]) {
  for (const auto& row : rows) put(out, row);
}

// ASCII digits as their full-width GB2312 forms (row 3), in the 7-bit pairs of a passage.
std::string fullWidth(const std::string& digits) {
  std::string out;
  for (char ch : digits) {
    out.push_back('#');
    out.push_back(ch);
  }
  return out;
}

bool isLineEnd(char ch) { return ch == '\r' || ch == '\n'; }
bool isErase(char ch) { return ch == '\b' || ch == 0x7F; }

}  // namespace

DemoHost::DemoHost(WallClock clock) : clock_(std::move(clock)) { showMenu(); }

std::string DemoHost::plainText(std::string_view typed) {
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

void DemoHost::receive(std::string_view bytes) {
  for (char ch : bytes) {
    switch (screen_) {
      case Screen::Menu:
        menuByte(ch);
        break;
      case Screen::Echo:
        echoByte(ch);
        break;
      case Screen::Poems:
      case Screen::Time:
        if (isLineEnd(ch)) showMenu();
        break;
      case Screen::Gone:
        return;
    }
  }
}

void DemoHost::showMenu() {
  screen_ = Screen::Menu;
  line_.clear();
  escape_ = 0;
  output_ += screen(kMenuTitle);
  put(output_, kMenuRows);
  put(output_, kMenuPrompt);
}

void DemoHost::menuByte(char ch) {
  const auto b = static_cast<unsigned char>(ch);
  if (escape_ == 1) {
    escape_ = ch == '[' ? 2 : 0;
    return;
  }
  if (escape_ == 2) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) escape_ = 0;
    return;
  }
  if (ch == 0x1B) {
    escape_ = 1;
  } else if (isLineEnd(ch)) {
    menuLine();
  } else if (isErase(ch)) {
    // Only what was typed is rubbed out, never the prompt.
    if (!line_.empty()) {
      line_.pop_back();
      output_.push_back(ch);
    }
  } else if (b >= 0x20 && line_.size() < kMaxInput) {
    line_.push_back(ch);
    output_.push_back(ch);
  }
}

void DemoHost::menuLine() {
  const std::string choice = plainText(line_);
  line_.clear();
  if (choice.empty()) return;
  if (choice == "1") return showPoems();
  if (choice == "2") return showEcho();
  if (choice == "3") return showTime();
  if (choice == "4") return goodbye();
  put(output_, kMenuInvalid);
  output_ += at(kMenuPrompt.row, static_cast<int>(kMenuPrompt.text.size()) + 1);
  output_ += kEraseLine;
}

void DemoHost::showPoems() {
  screen_ = Screen::Poems;
  output_ += screen(kPoemsTitle);
  put(output_, kPoemRows);
  put(output_, kPoemPrompt);
}

void DemoHost::showEcho() {
  screen_ = Screen::Echo;
  line_.clear();
  output_ += screen(kEchoTitle);
  put(output_, kEchoRows);
  output_ += kAutoWrapOn;
  output_ += at(kEchoFirstRow, 1);
}

void DemoHost::echoByte(char ch) {
  if (ch == kCtrlRightBracket) return showMenu();
  output_.push_back(ch);
  if (ch == '\r') output_.push_back('\n');
  if (isLineEnd(ch)) {
    if (plainText(line_) == "/quit") return showMenu();
    line_.clear();
  } else if (isErase(ch)) {
    if (!line_.empty()) line_.pop_back();
  } else if (line_.size() < 256) {
    line_.push_back(ch);
  }
}

void DemoHost::showTime() {
  screen_ = Screen::Time;
  const std::time_t now = clock_();
  std::tm tm{};
  localtime_r(&now, &tm);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  output_ += screen(kTimeTitle);
  // One passage: the label, the date in full-width digits, two ideographic spaces and
  // the weekday.
  output_ += at(kTimeRow, 1);
  output_ += "~{";
  output_ += kTimeLabelHz;
  output_ += fullWidth(std::to_string(tm.tm_year + 1900));
  output_ += kYearHz;
  output_ += fullWidth(std::to_string(tm.tm_mon + 1));
  output_ += kMonthHz;
  output_ += fullWidth(std::to_string(tm.tm_mday));
  output_ += kDayHz;
  output_ += "!!!!";
  output_ += kWeekdaysHz[tm.tm_wday % 7];
  output_ += "~}  ";
  output_ += clock;
  char english[96];
  std::strftime(english, sizeof english, "%A, %d %B %Y, %H:%M:%S", &tm);
  output_ += at(kTimeEnglishRow, 1);
  output_ += english;
  put(output_, kTimePrompt);
}

void DemoHost::goodbye() {
  screen_ = Screen::Gone;
  output_ += screen(kGoodbyeTitle);
  put(output_, kGoodbyeRows);
  output_ += at(kGoodbyeLastRow, 1);
  hangUp();
}

}  // namespace qilfen::modem
