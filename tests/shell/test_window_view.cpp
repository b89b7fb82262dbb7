// The terminal view through the real window: what the retained client image shows after
// bytes come in, the caret, and the scroller.
#include <QFontInfo>
#include <QScreen>
#include <QScrollBar>

#include "core/Gb2312.h"
#include "test_window_support.h"

namespace qilfen::test {
namespace {

using ViewTest = WindowTest;

// Builds numbered lines joined by CR LF, with none after the last: Lines(1, 3) gives L01, L02 and
// L03, and the cursor stays behind L03. Because of that, Lines(1, 60) fills the 60 rows exactly
// without dropping the first. An empty range gives an empty string.
std::string Lines(int first, int last) {
  std::string s;
  for (int i = first; i <= last; ++i) {
    // Room for the longest result: two bytes of line break, the L, eleven characters of a negative
    // int and the terminator make 15.
    char text[16];
    std::snprintf(text, sizeof text, "%sL%02d", i == first ? "" : "\r\n", i);
    s += text;
  }
  return s;
}

TEST_F(ViewTest, FontIsFixedPitchWithWholeCells) {
  Start();
  EXPECT_TRUE(QFontInfo(V().FontDescription()).fixedPitch());
  EXPECT_GT(V().CharWidth(), 0);
  EXPECT_GT(V().LineHeight(), 0);
  EXPECT_EQ(V().HorizontalRange(), 80);
  EXPECT_EQ(V().ClientRect, V().viewport()->rect());
  // Default size: all 80 columns in view where the screen is wide enough.
  const int room = W().screen()->availableSize().width() - (W().width() - V().viewport()->width());
  EXPECT_EQ(V().ClientRect.width(), std::min(80 * V().CharWidth(), room));
}

TEST_F(ViewTest, ReceivedTextIsDrawnCellByCellAndFilledToColumn80) {
  Start();
  Receive("Hello, world");
  const QImage image = V().ClientImage();
  EXPECT_TRUE(RowShows(image, 0, "Hello, world"));
  // The text takes columns 0 to 11, so everything from column 12 on must be background, and so
  // must the whole next row.
  for (int c = 12; c < 80; ++c) EXPECT_TRUE(AllWhite(image, Cell(c, 0))) << "column " << c;
  EXPECT_TRUE(AllWhite(image, QRect(0, V().LineHeight(), image.width(), V().LineHeight())));
}

TEST_F(ViewTest, CleanLineIsNotDrawnAgainDirtyLineIs) {
  Start();
  Receive("abc");
  // The test rests on this: receiving has already drawn the line and marked it clean. Otherwise
  // the first repaint would draw the X and prove nothing.
  ASSERT_TRUE(B().At(0).Clean);
  // The model changes behind the view's back while the line stays marked clean.
  B().At(0).Text[0] = 'X';
  W().RepaintDirty();
  EXPECT_TRUE(RowShows(V().ClientImage(), 0, "abc"));
  // Clearing the mark is all it takes for RepaintDirty to pick up the changed text. Code that
  // alters a line has to do this, or the screen keeps the old picture.
  B().At(0).Clean = false;
  W().RepaintDirty();
  EXPECT_TRUE(RowShows(V().ClientImage(), 0, "Xbc"));
}

// F1: ESC [ K at column 0 leaves the line empty; the row must be cleared on screen too.
TEST_F(ViewTest, EmptiedLineIsDrawnAsFillSpaces) {
  Start();
  Receive(std::string(80, 'W') + "\r\nsecond");
  // Column 40 must be dark before the erase, or finding it white afterwards would say nothing.
  ASSERT_GT(DarkPixels(V().ClientImage(), Cell(40, 0)), 0);
  // The cases build on each other in one window. Columns in the sequences count from 1, so 41
  // erases from column 40 and leaves 40 letters; the second then removes those as well.
  struct Case {
    const char* bytes;
    int firstBlank;
  } cases[] = {{"\x1b[1;41H\x1b[K", 40}, {"\x1b[1;1H\x1b[K", 0}};
  for (const Case& c : cases) {
    Receive(c.bytes);
    const QImage image = V().ClientImage();
    for (int col = 0; col < 80; ++col) {
      // Comparing both ways checks that the erased columns are white and also that the columns
      // before them still show their letters. The message skips the first byte, the escape
      // character, to stay printable.
      EXPECT_EQ(AllWhite(image, Cell(col, 0)), col >= c.firstBlank)
          << c.bytes + 1 << " column " << col;
    }
    EXPECT_TRUE(RowShows(image, 1, "second"));
  }
}

TEST_F(ViewTest, InverseSpansInvertClosedSpansOnly) {
  Start();
  Receive("abcdefghijkl");
  // The end column is exclusive: 2 to 5 inverts columns 2, 3 and 4. An end of -1 stands for a span
  // not yet closed, which is not shown inverted.
  struct Span {
    int16_t start, end;
  };
  struct Case {
    // Overlaps cancel out. With 2 to 8 and 5 to 10, columns 5, 6 and 7 are covered twice and look
    // normal, leaving 2 to 4 and 8 to 9 inverted.
    std::vector<Span> spans;
    std::string inverted;  // 'x' per inverted column, from column 0
  } cases[] = {
      {{{2, 5}}, "..xxx......."},
      {{{2, 8}, {5, 10}}, "..xxx...xx.."},  // overlap shows normal video
      {{{3, -1}}, "............"},          // open span
      {{{6, 4}}, "............"},           // switched off left of where it went on
      {{{1, 2}, {4, 6}, {9, 12}}, ".x..xx...xxx"},
  };
  for (const Case& c : cases) {
    ScreenLine& line = B().At(0);
    // tail points at the empty owner where the next span belongs, first the line's own pointer and
    // then the Next of the span just added. This keeps the list in table order. Resetting the
    // line's pointer frees the former chain but leaves tail valid.
    std::unique_ptr<InverseSpan>* tail = &line.Spans;
    line.Spans.reset();
    for (const Span& s : c.spans) {
      *tail = std::make_unique<InverseSpan>();
      (*tail)->StartColumn = s.start;
      (*tail)->EndColumn = s.end;
      tail = &(*tail)->Next;
    }
    // The chain was replaced directly in the model, so the whole screen is redrawn by command
    // before the image is examined.
    W().Dispatch(RedrawScreenCommand);
    std::vector<bool> inv;
    for (char ch : c.inverted) inv.push_back(ch == 'x');
    EXPECT_TRUE(RowShows(V().ClientImage(), 0, "abcdefghijkl", inv)) << c.inverted;
  }
}

TEST_F(ViewTest, SpanPastTheTextInvertsFillSpaces) {
  Start();
  // Inverse goes on at column 2, two letters lead to column 4, and moving 10 forward reaches 14,
  // where it goes off. The text itself is only four characters long.
  Receive("ab\x1b[7mcd\x1b[10C\x1b[m");  // on at column 2, off at column 14
  const QImage image = V().ClientImage();
  EXPECT_TRUE(RowShows(image, 0, "abcd", {false, false, true, true}));
  for (int col = 4; col < 14; ++col) {
    // A fill space has no ink, so an inverted one is dark in every pixel and the count equals the
    // area of the cell.
    EXPECT_EQ(DarkPixels(image, Cell(col, 0)), V().CharWidth() * V().LineHeight()) << col;
  }
  EXPECT_TRUE(AllWhite(image, Cell(14, 0)));
}

// GB2312 pairs of a decoded HZ passage: one character in exactly two cells.
TEST_F(ViewTest, ChineseCharacterCoversExactlyTwoCells) {
  Start();
  // The same character as VP in the passage below: with the high bit set, V (0x56) becomes 0xD6
  // and P (0x50) becomes 0xD0.
  const char32_t zhong = Gb2312ToUnicode(0xD6, 0xD0);
  ASSERT_NE(zhong, 0u);
  EXPECT_TRUE(QFontMetrics(V().ChineseFont()).inFontUcs4(zhong));
  EXPECT_TRUE(QFontInfo(V().ChineseFont()).family().contains("WenQuanYi"));

  Receive("ab~{VPND~}cd");  // a b, delimiter, two characters, delimiter, c d
  const QImage image = V().ClientImage();
  // Column by column: ab at 0, the opening delimiter at 2, one character at 4 and one at 6, the
  // closing delimiter at 8, cd at 10, and 68 empty columns up to 80. Delimiters keep their two
  // cells but are drawn blank.
  struct Cells {
    int first, count;
    bool dark;
  } expect[] = {{0, 2, true},  {2, 2, false}, {4, 2, true},   {6, 2, true},
                {8, 2, false}, {10, 2, true}, {12, 68, false}};
  for (const Cells& e : expect) {
    for (int c = e.first; c < e.first + e.count; ++c) {
      EXPECT_EQ(DarkPixels(image, Cell(c, 0)) > 0, e.dark) << "column " << c;
    }
  }
  // Each character spreads over both of its cells and stays inside them, centred.
  for (int lead : {4, 6}) {
    const QRect pair = Cell(lead, 0).united(Cell(lead + 1, 0));
    // The bounds start crossed over and move outwards with each dark pixel. If nothing is drawn,
    // left stays at the right edge and the first check below fails.
    int left = pair.right(), right = pair.left();
    for (int y = pair.top(); y <= pair.bottom(); ++y) {
      for (int x = pair.left(); x <= pair.right(); ++x) {
        if (qGray(image.pixel(x, y)) < 128) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    // Ink has to start in the first cell and reach into the second. A glyph squeezed into one cell
    // fails one of these two checks.
    EXPECT_LT(left, pair.left() + V().CharWidth()) << lead;
    EXPECT_GE(right, pair.left() + V().CharWidth()) << lead;
    // Two pixels of slack allow for rounding and for glyphs that are not symmetrical.
    EXPECT_LE(std::abs((left + right) / 2 - pair.center().x()), 2) << lead;
  }
  EXPECT_TRUE(RowShows(image, 0, "ab"));
}

TEST_F(ViewTest, BytesWithoutAGlyphGetOneMarkPerCell) {
  Start();
  // 0xAA 0xA1 is an empty row of GB2312, 0xA0 no lead byte: one mark in each cell.
  Receive("~{*!~}x");
  // Two for each delimiter, two for the pair without a glyph and one for the x make 7.
  ASSERT_EQ(B().At(0).Length(), 7);
  const QImage image = V().ClientImage();
  EXPECT_TRUE(AllWhite(image, Cell(0, 0)));
  EXPECT_GT(DarkPixels(image, Cell(2, 0)), 0);
  EXPECT_GT(DarkPixels(image, Cell(3, 0)), 0);
  EXPECT_EQ(image.copy(Cell(2, 0)), image.copy(Cell(3, 0)));
  for (int c : {0, 1, 4, 5, 7}) EXPECT_TRUE(AllWhite(image, Cell(c, 0))) << c;
  EXPECT_EQ(image.copy(Cell(6, 0)), ReferenceCell('x'));
}

TEST_F(ViewTest, DelimitersFollowTheInputMode) {
  Start();
  Receive("~{VP~}");
  EXPECT_TRUE(AllWhite(V().ClientImage(), Cell(0, 0)));
  // No bytes arrive between the checks, so the change of mode itself must redraw the line: the
  // delimiters, blank with input off, become visible as text.
  W().Dispatch(HzOnCommand);
  EXPECT_TRUE(RowShows(V().ClientImage(), 0, "~{"));
  W().Dispatch(HzOffCommand);
  EXPECT_TRUE(AllWhite(V().ClientImage(), Cell(0, 0)));
}

TEST_F(ViewTest, DroppedTopLineScrollsTheScreen) {
  Start();
  Receive(Lines(1, 60));
  // CursorRow counts from 1 while the scroll position counts lines from 0. With the cursor on row
  // 60, the topmost visible line therefore has index 60 - visible.
  ASSERT_EQ(B().CursorRow, 60);
  const int visible = V().ClientRect.height() / V().LineHeight();
  ASSERT_EQ(V().VerticalPosition(), 60 - visible);
  Receive("\r\nL61\r\nL62");  // two top lines dropped
  EXPECT_EQ(std::string(reinterpret_cast<char*>(B().At(0).Text)), "L03");
  const QImage image = V().ClientImage();
  // After dropping L01 and L02, index i holds line i + 3. Only the rows in view are compared.
  for (int i = 60 - visible; i < 60; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "L%02d", i + 3);
    EXPECT_TRUE(RowShows(image, i, text)) << "row " << i;
  }
  ExpectScreenMatchesFullRedraw();
}

TEST_F(ViewTest, FloodOfLinesKeepsTheScreenInStep) {
  Start();
  std::string flood;
  // Far more lines than the 60 the screen holds arrive in one call, each with an inverse span, so
  // text and spans must both move along with the dropped lines.
  for (int i = 0; i < 300; ++i) flood += "line " + std::to_string(i) + "\x1b[7m*\x1b[m\r\n";
  Receive(flood);
  ExpectScreenMatchesFullRedraw();
}

// F2: a line feed above the bottom row inserts a line and moves the lines below it down.
TEST_F(ViewTest, LineInsertedAboveTheBottomMovesTheRowsBelowOnScreen) {
  Start();
  Receive(Lines(1, 8));
  struct Case {
    const char* bytes;
    // The second case works on what the first left. The feed on row 3 opens an empty row behind
    // L03; the feed on row 1 then opens another behind L01, takes the X, and pushes the earlier
    // empty row down to index 4.
    std::vector<std::string> rows;  // expected text of rows 1.. (index 0..)
  } cases[] = {
      {"\x1b[3;1H\n", {"L01", "L02", "L03", "", "L04", "L05", "L06", "L07", "L08"}},
      {"\x1b[1;1H\nX", {"L01", "X", "L02", "L03", "", "L04", "L05", "L06", "L07", "L08"}},
  };
  for (const Case& c : cases) {
    Receive(c.bytes);
    const QImage image = V().ClientImage();
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(B().At(int(i)).Text)), c.rows[i]);
      // An empty string would give RowShows no characters to compare, so the full 80 columns are
      // checked for background instead.
      if (c.rows[i].empty()) {
        EXPECT_TRUE(AllWhite(
            image, QRect(Cell(0, int(i)).topLeft(), QSize(80 * V().CharWidth(), V().LineHeight()))))
            << "row " << i;
      } else {
        EXPECT_TRUE(RowShows(image, int(i), c.rows[i])) << "row " << i;
      }
    }
    ExpectScreenMatchesFullRedraw();
  }
}

TEST_F(ViewTest, EraseOfTheScreenClearsItAtOnce) {
  Start();
  Receive(Lines(1, 10) + "\x1b[2J");
  EXPECT_TRUE(AllWhite(V().ClientImage(), V().ClientImage().rect()));
}

// ---- caret ----

TEST_F(ViewTest, CaretShapeFollowsTheInputMode) {
  Start();
  ASSERT_TRUE(W().HasFocus);
  Receive("abc\r\nde");  // cursor at column 2 of row 2
  // The cursor is at column 2 of the second row, whose index is 1. With input off the caret is a
  // two pixel line directly below that row, at 2 * lh; otherwise it is a two pixel bar as tall as
  // the row, from lh.
  const int cw = V().CharWidth(), lh = V().LineHeight();
  struct Case {
    int command;
    QRect rect;
  } cases[] = {
      {HzOffCommand, QRect(2 * cw, 2 * lh, cw, 2)},
      {HzOnCommand, QRect(2 * cw, lh, 2, lh)},
      {AutoHzOnCommand, QRect(2 * cw, lh, 2, lh)},
      {HzOffCommand, QRect(2 * cw, 2 * lh, cw, 2)},
  };
  for (const Case& c : cases) {
    W().Dispatch(c.command);
    ASSERT_TRUE(V().CaretShown()) << c.command;
    EXPECT_EQ(V().CaretRect(), c.rect) << c.command;
    // The caret is drawn on top of the image, inverting it.
    const QImage screen = V().viewport()->grab().toImage();
    // The caret rectangle is cut to the grabbed area, so that pixels outside the viewport are not
    // counted.
    const QRect r = c.rect & screen.rect();
    // Inverting swaps dark and light, so the dark pixels on screen must be the area less those in
    // the retained image. Over an empty 8 by 2 area, 0 dark pixels become 16.
    EXPECT_EQ(DarkPixels(screen, r), r.width() * r.height() - DarkPixels(V().ClientImage(), r))
        << c.command;
  }
}

TEST_F(ViewTest, CaretLeftOrAboveTheViewIsNotMade) {
  Start();
  Receive(Lines(1, 60));
  const int top = V().VerticalPosition();
  ASSERT_GT(top, 1);
  const int lh = V().LineHeight();
  struct Case {
    bool hzOff;
    int row;  // CursorRow
    bool shown;
    // CursorRow counts from 1, so a row equal to top is the line just above the view. Its
    // underline falls at y 0 and its bar at -lh, and both are still made. One row higher, neither
    // is.
    int y;
  } cases[] = {{true, top, true, 0},
               {false, top, true, -lh},
               {true, top - 1, false, 0},
               {false, top - 1, false, 0},
               {true, top + 3, true, 3 * lh}};
  for (const Case& c : cases) {
    W().Mode.HzInputOff = c.hzOff;
    // The old caret is hidden before the cursor moves, and the new place takes effect with the
    // next ShowTerminalCaret.
    W().HideTerminalCaret();
    B().CursorRow = static_cast<int16_t>(c.row);
    B().CursorColumn = 0;
    W().ShowTerminalCaret();
    EXPECT_EQ(V().CaretShown(), c.shown) << c.row;
    if (c.shown) {
      EXPECT_EQ(V().CaretRect().y(), c.y) << c.row;
    }
  }
  // The row is now in view but column 4 lies left of the first visible column, 5, so the column
  // alone keeps the caret from being made.
  V().ScrollTo(5, V().VerticalPosition());
  W().HideTerminalCaret();
  B().CursorColumn = 4;
  B().CursorRow = static_cast<int16_t>(top + 1);
  W().ShowTerminalCaret();
  EXPECT_FALSE(V().CaretShown());
}

TEST_F(ViewTest, CaretWaitsForTheLoopAndFollowsTheFocus) {
  Start(/*startLoop=*/false);
  EXPECT_TRUE(W().HasFocus);
  EXPECT_FALSE(V().CaretShown());
  W().StartLoop();
  EXPECT_TRUE(W().LoopRunning);
  EXPECT_TRUE(V().CaretShown());

  QWidget other;
  other.show();
  other.activateWindow();
  other.setFocus();
  // The other window is made active explicitly and the events are processed before checking, so
  // the result doesn't hang on when a focus change is delivered.
  QApplication::setActiveWindow(&other);
  QApplication::processEvents();
  EXPECT_FALSE(W().HasFocus);
  EXPECT_FALSE(V().CaretShown());
  // Bytes received without the focus are drawn; no caret comes with them.
  Receive("x");
  EXPECT_FALSE(V().CaretShown());
  EXPECT_TRUE(RowShows(V().ClientImage(), 0, "x"));

  // All lines are marked clean first, so that finding them unmarked afterwards can only come from
  // the focus returning.
  B().MarkAllClean();
  QApplication::setActiveWindow(&W());
  V().setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(W().HasFocus);
  EXPECT_TRUE(V().CaretShown());
  for (int i = 0; i < B().Count(); ++i) EXPECT_FALSE(B().At(i).Clean);  // focus marks all
}

// ---- scroller ----

TEST_F(ViewTest, VerticalRangeFollowsTheHeight) {
  Start();
  const int lh = V().LineHeight();
  for (int rows : {10, 25, 59, 60, 70}) {
    // The window is sized by its fixed surroundings plus the wanted rows. The extra half line
    // checks that a partly visible row is not counted.
    W().resize(W().width(), W().height() - V().viewport()->height() + rows * lh + lh / 2);
    QApplication::processEvents();
    ASSERT_EQ(V().viewport()->height() / lh, rows);
    // The range itself may go negative: 70 rows give -10. Only the maximum of the scroll bar is
    // held at 0.
    EXPECT_EQ(V().VerticalRange(), 60 - rows) << rows;
    EXPECT_EQ(V().verticalScrollBar()->maximum(), std::max(0, 60 - rows)) << rows;
    EXPECT_EQ(V().ClientRect, V().viewport()->rect());
  }
}

TEST_F(ViewTest, ScrollCursorIntoViewKeepsTheCursorRowVisible) {
  Start();
  const int visible = V().ClientRect.height() / V().LineHeight();
  ASSERT_LT(visible, 50);
  // Each case starts from the position the one before left. Row 50 is brought in at the bottom,
  // row 45 is then visible already and moves nothing, row 3 lies above and becomes the top line at
  // index 2, and row 60 is brought in at the bottom again.
  struct Case {
    const char* bytes;
    int top;
  } cases[] = {{"\x1b[50;1H", 50 - visible},
               {"\x1b[45;1H", 50 - visible},
               {"\x1b[3;1H", 2},
               {"\x1b[60;1H", 60 - visible}};
  for (const Case& c : cases) {
    Receive(c.bytes);
    EXPECT_EQ(V().VerticalPosition(), c.top) << c.bytes + 1;
  }
  ExpectScreenMatchesFullRedraw();
}

TEST_F(ViewTest, UserScrollsRedrawWhatTheyUncover) {
  Start();
  Receive(Lines(1, 60));
  const int top = V().VerticalPosition();
  ASSERT_GT(top, 5);
  // Vertical: all lines are marked first, so the uncovered rows are drawn at once.
  V().VerticalScrollRequest(top - 5);
  EXPECT_EQ(V().VerticalPosition(), top - 5);
  QImage image = V().ClientImage();
  for (int i = top - 5; i < top; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "L%02d", i + 1);
    EXPECT_TRUE(RowShows(image, i, text)) << i;
  }
  ExpectScreenMatchesFullRedraw();

  // Horizontal: the scroll comes first, the uncovered columns wait for the next repaint.
  B().MarkAllClean();
  // All lines were just marked clean, so the unmarked line found below is the work of this
  // request.
  V().HorizontalScrollRequest(1);
  EXPECT_EQ(V().HorizontalPosition(), 1);
  image = V().ClientImage();
  const int row = top;  // text "Lnn" now shows its last two characters at columns 0, 1
  char text[16];
  std::snprintf(text, sizeof text, "L%02d", row + 1);
  // Scrolled by one, column 1 is now the leftmost visible column and holds the first digit, the
  // character at index 1 of the text.
  EXPECT_EQ(image.copy(Cell(1, row)), ReferenceCell(text[1]));
  EXPECT_TRUE(B().At(0).Clean == false);
  W().RepaintDirty();
  ExpectScreenMatchesFullRedraw();
  // Position stays within the ranges.
  V().HorizontalScrollRequest(500);
  EXPECT_EQ(V().HorizontalPosition(), 80);
  V().VerticalScrollRequest(-3);
  EXPECT_EQ(V().VerticalPosition(), 0);
}

TEST_F(ViewTest, ScrollBarDragScrollsTheView) {
  Start();
  // Moving the cursor to row 1 brings the view to the top, so one page step from 0 must land
  // exactly on the page step.
  Receive(Lines(1, 60) + "\x1b[1;1H");
  ASSERT_EQ(V().VerticalPosition(), 0);
  V().verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(V().VerticalPosition(), V().verticalScrollBar()->pageStep());
  EXPECT_EQ(V().verticalScrollBar()->value(), V().VerticalPosition());
  ExpectScreenMatchesFullRedraw();
}

}  // namespace
}  // namespace qilfen::test
