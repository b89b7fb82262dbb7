// The cell screen beside libvterm over generated streams: text, colours, movements, scroll
// regions, inserts and deletes, wide characters and wraps, compared cell by cell and the
// cursor after every step. The streams leave out the few places where libvterm is known to
// differ from xterm (listed at the generator); CellScreenTest.cpp pins xterm's behaviour
// there.
#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/AnsiTerminal.h"
#include "core/CellScreen.h"
#include "core/CharWidth.h"

namespace qilfen {
namespace {

constexpr int kColumns = 30;
constexpr int kRows = 10;

CellColor FromVterm(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return kDefaultColor;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return DirectColor(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

std::string Escaped(const std::string& bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      out << "\\e";
    } else if (c < 0x20 || c >= 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      out << '<' << kHex[c >> 4] << kHex[c & 0xF] << '>';
    } else {
      out << c;
    }
  }
  return out.str();
}

class Vterm {
 public:
  Vterm() : m_vt(vterm_new(kRows, kColumns)) {
    vterm_set_utf8(m_vt, 1);
    m_screen = vterm_obtain_screen(m_vt);
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_reset(m_screen, 1);
  }
  ~Vterm() { vterm_free(m_vt); }
  void Feed(const std::string& bytes) { vterm_input_write(m_vt, bytes.data(), bytes.size()); }
  VTermScreenCell CellAt(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(m_screen, VTermPos{row, column}, &cell);
    return cell;
  }
  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(m_vt), &pos);
    return pos;
  }

 private:
  VTerm* m_vt;
  VTermScreen* m_screen;
};

// The first difference between the two screens, or an empty string.
std::string Difference(const CellScreen& screen, const Vterm& vterm) {
  std::ostringstream out;
  const VTermPos pos = vterm.Cursor();
  const CellCursor cursor = screen.Cursor();
  // After a wide character in the last two columns libvterm keeps the cursor on its left
  // half; xterm's is in the last column, the wrap pending.
  const bool wideAtTheEdge = cursor.Column == kColumns - 1 &&
                             screen.At(cursor.Row, cursor.Column).Width == 0 &&
                             pos.col == cursor.Column - 1;
  if (pos.row != cursor.Row || (pos.col != cursor.Column && !wideAtTheEdge)) {
    out << "cursor " << screen.Cursor().Row << "," << screen.Cursor().Column << " vterm " << pos.row
        << "," << pos.col;
    return out.str();
  }
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const Cell& ours = screen.At(row, column);
      if (ours.Width == 0) continue;  // checked with its left half
      const VTermScreenCell theirs = vterm.CellAt(row, column);
      // Erased cells hold 0 in libvterm, and a right half left alone holds -1.
      const char32_t theirChar =
          theirs.chars[0] == 0 || theirs.chars[0] == 0xFFFFFFFF ? U' ' : theirs.chars[0];
      std::ostringstream where;
      where << "cell " << row << "," << column << ": ";
      if (theirs.chars[0] == 0xFFFFFFFF && ours.Char == U' ') continue;  // see below
      // A wide character libvterm split (half of it moved or overwritten) shows as width 1;
      // xterm and this screen blank it.
      if (ours.Char == U' ' && theirs.width == 1 && CharWidth(theirChar, false) == 2) continue;
      if (theirChar != ours.Char) {
        return where.str() + "char " + std::to_string(ours.Char) + " vterm " +
               std::to_string(theirChar);
      }
      for (int m = 0; m < kMaxCombiningMarks; ++m) {
        if (ours.Marks[m] != theirs.chars[1 + m]) return where.str() + "marks";
      }
      // Where half of a wide character is overwritten or erased, xterm and this screen blank
      // the other half; libvterm leaves it, so its cell before such a half says width 2.
      const bool blankNext = column + 1 < kColumns && screen.At(row, column + 1).Char == U' ';
      if ((ours.Width == 2 && theirs.width != 2) ||
          (ours.Width == 1 && theirs.width == 2 && !blankNext)) {
        return where.str() + "width " + std::to_string(ours.Width) + " vterm " +
               std::to_string(theirs.width);
      }
      if (theirs.chars[0] == 0xFFFFFFFF) continue;  // that half, and xterm erases it whole
      if (ours.Background != FromVterm(theirs.bg, false)) {
        return where.str() + "background " + std::to_string(ours.Background) + " vterm " +
               std::to_string(FromVterm(theirs.bg, false));
      }
      if (ours.Char == U' ') continue;  // a blank's other attributes are not shown
      if (ours.Foreground != FromVterm(theirs.fg, true)) {
        return where.str() + "foreground " + std::to_string(ours.Foreground) + " vterm " +
               std::to_string(FromVterm(theirs.fg, true));
      }
      const uint8_t theirFlags =
          (theirs.attrs.bold ? CellBold : 0) | (theirs.attrs.underline ? CellUnderline : 0) |
          (theirs.attrs.blink ? CellBlink : 0) | (theirs.attrs.reverse ? CellInverse : 0);
      const uint8_t shown = CellBold | CellUnderline | CellBlink | CellInverse;
      if ((ours.Flags & shown) != theirFlags) {
        return where.str() + "flags " + std::to_string(ours.Flags & shown) + " vterm " +
               std::to_string(theirFlags);
      }
    }
  }
  return {};
}

// One step of a stream. Left out, where libvterm 0.1.4 and xterm differ: CUU/CUD (and
// CNL/CPL) while a scroll region is set (libvterm leaves the region), IL/DL (libvterm keeps
// the column; a CR follows them here so the rest still counts), DECSC/DECRC on the
// alternate screen (libvterm keeps one saved cursor, xterm one per screen), DECRC before any
// DECSC (libvterm restores an unset pen: each stream starts with a DECSC), DECSTBM with the
// bottom above the top (xterm ignores it, libvterm homes the cursor), ICH/DCH on a line
// outside the scroll region (libvterm does nothing there), wide characters without autowrap
// (libvterm leaves the cursor on a wide character written at the last two columns; xterm
// moves it to the last column), mode ?47 (libvterm 0.1.4 has only ?1047 and ?1049),
// ?1047h (libvterm clears the alternate screen on entering; xterm keeps what ?1049l left
// there) and ?1049h on the alternate screen (libvterm clears it again; xterm does nothing),
// ?7l while a wrap is pending (libvterm still wraps; xterm writes in the last column),
// ?1049l on the main screen (xterm restores the cursor, libvterm does nothing), DECRC
// (and ?1049l) to another origin mode than the saved one (libvterm does not save it) or, in
// origin mode, to a row outside the region (libvterm moves it into the region), ED, EL,
// ECH, ICH, DCH, LF, IND, NEL and RI while a wrap is pending (libvterm keeps it pending;
// xterm resets it), ICH and DCH that cut a wide character (xterm blanks it, libvterm
// moves half of it), DECRC of a cursor
// saved with its wrap pending (libvterm does not save that).
struct Saved {
  bool Origin = false;  // origin mode when the main screen's cursor was saved
  int Row = 0;
  bool PendingWrap = false;
};

// Whether libvterm restores the saved cursor as xterm does.
bool SameRestore(const Saved& saved, const CellScreen& screen) {
  if (saved.Origin != screen.OriginMode() || saved.PendingWrap || screen.Cursor().PendingWrap) {
    return false;
  }
  return !saved.Origin || (saved.Row >= screen.ScrollTop() && saved.Row <= screen.ScrollBottom());
}

std::string Step(std::mt19937& random, const CellScreen& screen, Saved& saved) {
  auto pick = [&](int n) { return static_cast<int>(random() % n); };
  auto number = [&](int n) { return pick(4) == 0 ? std::string() : std::to_string(pick(n)); };
  const bool regionSet = screen.ScrollTop() != 0 || screen.ScrollBottom() != screen.Rows() - 1;
  const bool outsideRegion =
      screen.Cursor().Row < screen.ScrollTop() || screen.Cursor().Row > screen.ScrollBottom();
  static const char* const kWide[] = {"中", "文", "字", "，", "Ａ", "한"};
  static const char* const kSgr[] = {"0",
                                     "1",
                                     "4",
                                     "5",
                                     "7",
                                     "22",
                                     "24",
                                     "25",
                                     "27",
                                     "31",
                                     "42",
                                     "39",
                                     "49",
                                     "93",
                                     "104",
                                     "38;5;123",
                                     "48;5;9",
                                     "38;2;1;2;3",
                                     "48;2;200;100;50",
                                     ""};
  // libvterm's cursor after a wide character at the edge is one to the left (see Difference):
  // a carriage return puts both in the same place before anything depends on it.
  if (screen.Cursor().Column == kColumns - 1 &&
      screen.At(screen.Cursor().Row, kColumns - 1).Width == 0) {
    return "\r";
  }
  // Whether the cell offset columns right of the cursor is the right half of a wide one.
  auto onRightHalf = [&](int offset) {
    const int column = screen.Cursor().Column + offset;
    return column < kColumns && screen.At(screen.Cursor().Row, column).Width == 0;
  };
  const int kind = pick(26);
  // libvterm keeps a pending wrap over erases, inserts, deletes, line feeds and indexes;
  // xterm's reset it.
  if (screen.Cursor().PendingWrap &&
      ((kind >= 12 && kind <= 17 && kind != 14) || kind == 6 || kind == 7)) {
    return "\r";
  }
  switch (kind) {
    case 3:
    case 4:
      if (screen.AutoWrap()) {
        std::string text;
        for (int i = 1 + pick(3); i > 0; --i) text += kWide[pick(6)];
        return text;
      }
      [[fallthrough]];
    case 0:
    case 1:
    case 2: {
      std::string text;
      const int n = 1 + pick(12);
      for (int i = 0; i < n; ++i) text += static_cast<char>(pick(3) == 0 ? ' ' : 'a' + pick(26));
      return text;
    }
    case 5:
      return pick(2) || !screen.AutoWrap() ? "e\xcc\x81" : "\xe4\xb8\xad\xcc\x88";
    case 6: {
      static const char* const kControls[] = {"\r", "\n", "\b", "\t", "\x0b", "\x0c", "\r\n"};
      return kControls[pick(7)];
    }
    case 7: {
      static const char* const kEscapes[] = {
          "\x1b"
          "D",
          "\x1b"
          "E",
          "\x1b"
          "M",
          "\x1b"
          "H",
          "\x1b"
          "7",
          "\x1b"
          "8"};
      const int which = pick(screen.OnAlternateScreen() ? 4 : 6);
      if (which == 4)
        saved = {screen.OriginMode(), screen.Cursor().Row, screen.Cursor().PendingWrap};
      if (which == 5 && !SameRestore(saved, screen)) return "\r";
      return kEscapes[which];
    }
    case 8:
    case 9: {
      const char* finals = regionSet ? "CDGd" : "ABCDEFGd";
      const size_t count = std::char_traits<char>::length(finals);
      return "\x1b[" + number(kColumns + 5) + finals[pick(static_cast<int>(count))];
    }
    case 10:
    case 11:
      return "\x1b[" + number(kRows + 3) + ";" + number(kColumns + 3) + (pick(2) ? "H" : "f");
    case 12:
      return "\x1b[" + number(3) + "J";
    case 13:
      return "\x1b[" + number(3) + "K";
    case 14:
      return "\x1b[" + number(5) + (pick(2) ? "L" : "M") + "\r";
    case 15:
      if (outsideRegion || onRightHalf(0)) return "\r";
      return "\x1b[" + number(6) + "@";
    case 16: {
      if (outsideRegion) return "\r";
      const int count = 1 + pick(5);
      if (onRightHalf(0) || onRightHalf(count)) return "\r";
      return "\x1b[" + std::to_string(count) + "P";
    }
    case 17:
      return "\x1b[" + number(6) + "X";
    case 18:
      return "\x1b[" + number(3) + (pick(2) ? "S" : "T");
    case 19: {
      if (pick(3) == 0) return "\x1b[r";
      const int top = 1 + pick(kRows - 1);
      return "\x1b[" + std::to_string(top) + ";" + std::to_string(top + 1 + pick(kRows - top)) +
             "r";
    }
    case 20:
    case 21: {
      std::string sgr = "\x1b[";
      for (int i = 1 + pick(3); i > 0; --i) sgr += std::string(kSgr[pick(20)]) + (i > 1 ? ";" : "");
      return sgr + "m";
    }
    case 22:
      return pick(2) && !screen.Cursor().PendingWrap ? "\x1b[?7l" : "\x1b[?7h";
    case 23:
      return pick(2) ? "\x1b[?6l" : "\x1b[?6h";
    case 24: {
      static const char* const kScreens[] = {"\x1b[?1049h", "\x1b[?1049l", "\x1b[?1047l"};
      const int which = pick(3);
      if (screen.OnAlternateScreen()) {
        if (which == 2 || !SameRestore(saved, screen)) return kScreens[2];
        return kScreens[1];
      }
      saved = {screen.OriginMode(), screen.Cursor().Row, screen.Cursor().PendingWrap};
      return kScreens[0];
    }
    default:
      return pick(2) ? "\x1b[3g" : "\x1b[g";
  }
}

// The first difference a stream of steps shows, after any of its steps, or "".
std::string FirstDifference(const std::vector<std::string>& steps) {
  CellScreen screen(kColumns, kRows);
  AnsiTerminal driver(screen, Encoding::Utf8);
  Vterm vterm;
  for (const std::string& step : steps) {
    driver.Feed(step);
    vterm.Feed(step);
    std::string difference = Difference(screen, vterm);
    if (!difference.empty()) return difference;
  }
  return {};
}

// Leaves out every step the difference does not need, so a report reads in one line.
std::vector<std::string> Shrunk(std::vector<std::string> steps) {
  for (size_t i = 1; i < steps.size();) {
    std::vector<std::string> fewer = steps;
    fewer.erase(fewer.begin() + static_cast<long>(i));
    if (!FirstDifference(fewer).empty()) {
      steps = std::move(fewer);
    } else {
      ++i;
    }
  }
  return steps;
}

// A fixed seed, so a run gives the same streams; another can be tried by hand.
unsigned SeedFromEnvironment() {
  const char* seed = std::getenv("QILFEN_CELLS_SEED");
  return seed != nullptr ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 1949u;
}

TEST(CellScreenBesideVterm, GeneratedStreamsGiveTheSameScreen) {
  std::mt19937 random(SeedFromEnvironment());
  int compared = 0;
  for (int streamIndex = 0; streamIndex < 250; ++streamIndex) {
    CellScreen screen(kColumns, kRows);
    AnsiTerminal driver(screen, Encoding::Utf8);
    Vterm vterm;
    std::vector<std::string> steps = {
        "\x1b"
        "7"};
    Saved saved;
    driver.Feed(steps[0]);
    vterm.Feed(steps[0]);
    for (int i = 0; i < 150; ++i) {
      steps.push_back(Step(random, screen, saved));
      driver.Feed(steps.back());
      vterm.Feed(steps.back());
      ++compared;
      if (!Difference(screen, vterm).empty()) {
        const std::vector<std::string> shrunk = Shrunk(steps);
        std::string stream;
        for (const std::string& step : shrunk) stream += step;
        std::string tail;
        for (size_t k = steps.size() > 12 ? steps.size() - 12 : 0; k < steps.size(); ++k) {
          tail += steps[k];
        }
        FAIL() << "stream " << streamIndex << ": " << Difference(screen, vterm)
               << "; its last steps: " << Escaped(tail) << "; shrunk: " << FirstDifference(shrunk)
               << " after " << Escaped(stream);
      }
    }
  }
  EXPECT_EQ(compared, 250 * 150);
}

}  // namespace
}  // namespace qilfen
