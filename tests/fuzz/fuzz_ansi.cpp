// The ANSI profile's interpreter with each encoding. The first bytes choose the encoding,
// the screen's size and how the input is cut; the rest is the stream. After each piece the
// screen must be well formed: the cursor on it, a pending wrap only in the last column with
// autowrap on, every cell a character of width 1 or 2 or the right half of the wide one
// before it, no control character in a cell. The same stream fed whole must leave the same
// cells, cursor, modes, title and replies as fed in pieces.
#include <random>
#include <string>

#include "core/AnsiTerminal.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace qilfen;
using namespace qilfen::fuzz;

namespace {

bool IsControl(char32_t ch) { return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F); }

void CheckWellFormed(const CellScreen& screen) {
  const CellCursor cursor = screen.Cursor();
  FUZZ_CHECK(cursor.Row >= 0 && cursor.Row < screen.Rows(), "cursor row %d", cursor.Row);
  FUZZ_CHECK(cursor.Column >= 0 && cursor.Column < screen.Columns(), "cursor column %d",
             cursor.Column);
  FUZZ_CHECK(!cursor.PendingWrap || (cursor.Column == screen.Columns() - 1 && screen.AutoWrap()),
             "pending wrap at column %d", cursor.Column);
  FUZZ_CHECK(screen.ScrollTop() >= 0 && screen.ScrollTop() < screen.ScrollBottom() &&
                 screen.ScrollBottom() < screen.Rows(),
             "region %d..%d", screen.ScrollTop(), screen.ScrollBottom());
  for (int row = 0; row < screen.Rows(); ++row) {
    for (int column = 0; column < screen.Columns(); ++column) {
      const Cell& cell = screen.At(row, column);
      if (cell.Width == 0) {
        FUZZ_CHECK(column > 0 && screen.At(row, column - 1).Width == 2 && cell.Char == 0,
                   "right half alone at %d,%d", row, column);
        continue;
      }
      FUZZ_CHECK(cell.Width == 1 || cell.Width == 2, "width %d at %d,%d", cell.Width, row, column);
      if (cell.Width == 2) {
        FUZZ_CHECK(column + 1 < screen.Columns() && screen.At(row, column + 1).Width == 0,
                   "left half alone at %d,%d", row, column);
      }
      FUZZ_CHECK(!IsControl(cell.Char) && cell.Char <= 0x10FFFF, "character %x at %d,%d",
                 static_cast<unsigned>(cell.Char), row, column);
      for (char32_t mark : cell.Marks) {
        FUZZ_CHECK(mark == 0 || !IsControl(mark), "mark %x", static_cast<unsigned>(mark));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  static constexpr Encoding kEncodings[] = {Encoding::Utf8, Encoding::Gbk, Encoding::Big5,
                                            Encoding::Gb2312};
  const Encoding encoding = kEncodings[in.Byte() & 3];
  const int columns = CellScreen::kMinColumns + in.Byte() % 21;
  const int rows = CellScreen::kMinRows + in.Byte() % 5;
  const unsigned seed = in.Byte();
  const std::string stream = in.Rest();

  CellScreen whole(columns, rows);
  AnsiTerminal wholeTerminal(whole, encoding);
  wholeTerminal.Feed(stream);
  wholeTerminal.Finish();
  CheckWellFormed(whole);

  CellScreen cut(columns, rows);
  AnsiTerminal cutTerminal(cut, encoding);
  std::minstd_rand random(seed + 1);
  for (size_t at = 0; at < stream.size();) {
    const size_t n = 1 + random() % 9;
    cutTerminal.Feed(std::string_view(stream).substr(at, n));
    at += n;
    CheckWellFormed(cut);
  }
  cutTerminal.Finish();
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      FUZZ_CHECK(cut.At(row, column) == whole.At(row, column), "cell %d,%d differs when cut", row,
                 column);
    }
    FUZZ_CHECK(cut.LineWrapped(row) == whole.LineWrapped(row), "row %d wrap differs", row);
  }
  FUZZ_CHECK(cut.Cursor() == whole.Cursor(), "cursor differs when cut");
  FUZZ_CHECK(cut.Pen() == whole.Pen(), "pen differs when cut");
  FUZZ_CHECK(cutTerminal.Replies() == wholeTerminal.Replies(), "replies differ when cut");
  FUZZ_CHECK(cutTerminal.Title() == wholeTerminal.Title(), "title differs when cut");
  FUZZ_CHECK(cutTerminal.Bells() == wholeTerminal.Bells(), "bells differ when cut");
  FUZZ_CHECK(cutTerminal.ApplicationCursorKeys() == wholeTerminal.ApplicationCursorKeys() &&
                 cutTerminal.BracketedPaste() == wholeTerminal.BracketedPaste() &&
                 cut.CursorVisible() == whole.CursorVisible() &&
                 cut.OnAlternateScreen() == whole.OnAlternateScreen(),
             "modes differ when cut");
  return 0;
}
