/*
 * Builds a colour menu as ANSI sequences and encoded Chinese text, all appended to the inherited
 * m_output for the modem to collect. The constructor queues a plain ASCII greeting because no
 * encoding is known yet. Each 1 or 2 then redraws the whole screen in that encoding, and nothing
 * is remembered between keys.
 */
#include "tools/modem/ColourBoard.h"

#include <iconv.h>

#include <cstdint>
#include <vector>

namespace qilfen::modem {

namespace {

constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

ColourBoard::ColourBoard() {
  m_output =
      "\x1b[2J\x1b[H\x1b[1;33mQilfen colour board\x1b[0m\r\n\r\n"
      "Encoding: \x1b[1;32m1\x1b[0m GBK   \x1b[1;32m2\x1b[0m Big5   \x1b[1;31mq\x1b[0m leave\r\n";
}

std::string ColourBoard::Encoded(std::string_view utf8, const char* encoding) {
  iconv_t cd = iconv_open(encoding, "UTF-8");
  // iconv_open signals failure with -1, not null; the text then goes out as UTF-8.
  if (reinterpret_cast<intptr_t>(cd) == -1) return std::string(utf8);
  std::string in(utf8);
  // A character takes at most two bytes in GBK or Big5 and at least one in UTF-8, so twice the
  // input is enough room.
  std::vector<char> out(in.size() * 2 + 16);
  char* src = in.data();
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  return std::string(out.data(), out.size() - dstLeft);
}

void ColourBoard::Show(const char* encoding) {
  const bool big5 = std::string_view(encoding) == "BIG5";
  const auto text = [&](std::string_view utf8) { return Encoded(utf8, encoding); };
  std::string& o = m_output;
  o += "\x1b[2J\x1b[H";
  // Title bar across 80 columns.
  const std::string title = text(big5 ? "  彩色公告板  Big5" : "  彩色公告板  GBK");
  // Padding counts encoded bytes, which match columns here: a Chinese character is two bytes and
  // two columns wide. The Big5 title is 18 bytes, so 62 spaces follow.
  o += "\x1b[1;37;44m" + title + std::string(80 - title.size(), ' ') + std::string(kReset);
  o += "\r\n\r\n";
  // A frame in line drawing around the menu.
  o += "\x1b(0  lqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqk\r\n";
  const char* items[][2] = {{"精华区", "精華區"}, {"讨论区", "討論區"}, {"离开", "離開"}};
  const char* colours[] = {"\x1b[1;33m", "\x1b[1;36m", "\x1b[1;31m"};
  for (int i = 0; i < 3; ++i) {
    const std::string item = text(items[i][big5 ? 1 : 0]);
    // Text needs ESC(B, or its letters would show as line drawing; ESC(0 returns for the right
    // edge. The 5 covers the space and "[1] ", so a 6-byte item gets 19 spaces and the inside
    // stays 30 wide.
    o += "  x\x1b(B " + std::string(colours[i]) + "[" + std::to_string(i + 1) + "] " + item +
         std::string(kReset) + std::string(30 - 5 - item.size(), ' ') + "\x1b(0x\r\n";
  }
  o += "  mqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqj\x1b(B\r\n\r\n";
  // One character, its halves in two colours.
  const std::string zhong = text("中");
  o += "  \x1b[31m" + zhong.substr(0, 1) + "\x1b[32m" + zhong.substr(1) + std::string(kReset);
  o += "  " + text(big5 ? "歡迎光臨" : "欢迎光临") + "\r\n\r\n  ";
  for (int c = 16; c < 232; c += 6) o += "\x1b[48;5;" + std::to_string(c) + "m ";
  o += std::string(kReset) + "\r\n\r\n";
  o += "  \x1b[1;32m1\x1b[0m GBK  \x1b[1;32m2\x1b[0m Big5  \x1b[1;31mq\x1b[0m leave\r\n";
}

void ColourBoard::Receive(std::string_view bytes) {
  for (const char ch : bytes) {
    // Tested for each byte, so keys after a q in the same batch are ignored.
    if (CurrentState() == State::HungUp) return;
    if (ch == '1') Show("GBK");
    if (ch == '2') Show("BIG5");
    if (ch == 'q' || ch == 'Q') {
      m_output += "\r\nGoodbye.\r\n";
      HangUp();
    }
  }
}

}  // namespace qilfen::modem
