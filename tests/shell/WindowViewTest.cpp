// The terminal view through the real window: what the retained client image shows after
// bytes come in, the caret, and the scroller.
#include <QBackingStore>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QtMath>
#include <functional>
#include <random>
#include <sstream>

#include "WindowTestSupport.h"
#include "core/Gb2312.h"
#include "core/HzDecoder.h"
#include "shell/SendBar.h"
#include "shell/StatusLine.h"

namespace qilfen::test {
namespace {

using ViewTest = WindowTest;

QImage ScreenOf(TerminalView& view);
QImage ExpectedScreen(TerminalView& view);
int FirstDifferentRow(const QImage& a, const QImage& b);

std::string Lines(int first, int last) {
  std::string s;
  for (int i = first; i <= last; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%sL%02d", i == first ? "" : "\r\n", i);
    s += text;
  }
  return s;
}

// The tests draw with the project's fonts only, whatever the machine has installed: the
// terminal's "Courier" is Liberation Mono, Chinese comes from WenQuanYi Micro Hei, and any
// other family asked for (those URW, DejaVu and Noto give too) is answered by one of them.
TEST(TestFonts, OnlyTheProjectsFontsAreSeen) {
  QStringList asked = QFontDatabase::families();
  asked << "Nimbus Mono PS"
        << "DejaVu Sans Mono"
        << "Noto Sans CJK SC"
        << "Monospace"
        << "Sans Serif";
  for (const QString& family : asked) {
    const QString face = QFontInfo(QFont(family)).family();
    EXPECT_TRUE(face == QLatin1String("Liberation Mono") || face.startsWith("WenQuanYi Micro Hei"))
        << family.toStdString() << " is " << face.toStdString()
        << " (FONTCONFIG_FILE=" << qgetenv("FONTCONFIG_FILE").toStdString() << ")";
  }
  EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Courier"))).family(), QLatin1String("Liberation Mono"));
  QFont chinese(QStringLiteral("WenQuanYi Micro Hei"));
  EXPECT_TRUE(QFontMetrics(chinese).inFont(QChar(0x4E2D)));
  EXPECT_EQ(QFontInfo(chinese).family(), QLatin1String("WenQuanYi Micro Hei"));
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
  for (int c = 12; c < 80; ++c) EXPECT_TRUE(AllWhite(image, Cell(c, 0))) << "column " << c;
  EXPECT_TRUE(AllWhite(image, QRect(0, Cell(0, 1).top(), image.width(), Cell(0, 1).height())));
}

TEST_F(ViewTest, CleanLineIsNotDrawnAgainDirtyLineIs) {
  Start();
  Receive("abc");
  ASSERT_TRUE(B().At(0).Clean);
  // The model changes behind the view's back while the line stays marked clean.
  B().At(0).Text[0] = 'X';
  W().Presenter().RepaintDirty();
  EXPECT_TRUE(RowShows(V().ClientImage(), 0, "abc"));
  B().At(0).Clean = false;
  W().Presenter().RepaintDirty();
  EXPECT_TRUE(RowShows(V().ClientImage(), 0, "Xbc"));
}

// F1: ESC [ K at column 0 leaves the line empty; the row must be cleared on screen too.
TEST_F(ViewTest, EmptiedLineIsDrawnAsFillSpaces) {
  Start();
  Receive(std::string(80, 'W') + "\r\nsecond");
  ASSERT_GT(DarkPixels(V().ClientImage(), Cell(40, 0)), 0);
  struct Case {
    const char* Bytes;
    int FirstBlank;
  } cases[] = {{"\x1b[1;41H\x1b[K", 40}, {"\x1b[1;1H\x1b[K", 0}};
  for (const Case& c : cases) {
    Receive(c.Bytes);
    const QImage image = V().ClientImage();
    for (int col = 0; col < 80; ++col) {
      EXPECT_EQ(AllWhite(image, Cell(col, 0)), col >= c.FirstBlank)
          << c.Bytes + 1 << " column " << col;
    }
    EXPECT_TRUE(RowShows(image, 1, "second"));
  }
}

TEST_F(ViewTest, InverseSpansInvertClosedSpansOnly) {
  Start();
  Receive("abcdefghijkl");
  struct Span {
    int16_t Start, End;
  };
  struct Case {
    std::vector<Span> Spans;
    std::string Inverted;  // 'x' per inverted column, from column 0
  } cases[] = {
      {{{2, 5}}, "..xxx......."},
      {{{2, 8}, {5, 10}}, "..xxx...xx.."},  // overlap shows normal video
      {{{3, -1}}, "............"},          // open span
      {{{6, 4}}, "............"},           // switched off left of where it went on
      {{{1, 2}, {4, 6}, {9, 12}}, ".x..xx...xxx"},
  };
  for (const Case& c : cases) {
    ScreenLine& line = B().At(0);
    std::unique_ptr<InverseSpan>* tail = &line.Spans;
    line.Spans.reset();
    for (const Span& s : c.Spans) {
      *tail = std::make_unique<InverseSpan>();
      (*tail)->StartColumn = s.Start;
      (*tail)->EndColumn = s.End;
      tail = &(*tail)->Next;
    }
    W().Dispatch(RedrawScreenCommand);
    std::vector<bool> inv;
    for (char ch : c.Inverted) inv.push_back(ch == 'x');
    EXPECT_TRUE(RowShows(V().ClientImage(), 0, "abcdefghijkl", inv)) << c.Inverted;
  }
}

TEST_F(ViewTest, SpanPastTheTextInvertsFillSpaces) {
  Start();
  Receive("ab\x1b[7mcd\x1b[10C\x1b[m");  // on at column 2, off at column 14
  const QImage image = V().ClientImage();
  EXPECT_TRUE(RowShows(image, 0, "abcd", {false, false, true, true}));
  for (int col = 4; col < 14; ++col) {
    EXPECT_EQ(DarkPixels(image, Cell(col, 0)), V().CharWidth() * V().LineHeight()) << col;
  }
  EXPECT_TRUE(AllWhite(image, Cell(14, 0)));
}

// GB2312 pairs of a decoded HZ passage: one character in exactly two cells.
TEST_F(ViewTest, ChineseCharacterCoversExactlyTwoCells) {
  Start();
  const char32_t zhong = Gb2312ToUnicode(0xD6, 0xD0);
  ASSERT_NE(zhong, 0u);
  EXPECT_TRUE(QFontMetrics(V().ChineseFont()).inFontUcs4(zhong));
  EXPECT_TRUE(QFontInfo(V().ChineseFont()).family().contains("WenQuanYi"));

  Receive("ab~{VPND~}cd");  // a b, delimiter, two characters, delimiter, c d
  const QImage image = V().ClientImage();
  struct Cells {
    int First, Count;
    bool Dark;
  } expect[] = {{0, 2, true},  {2, 2, false}, {4, 2, true},   {6, 2, true},
                {8, 2, false}, {10, 2, true}, {12, 68, false}};
  for (const Cells& e : expect) {
    for (int c = e.First; c < e.First + e.Count; ++c) {
      EXPECT_EQ(DarkPixels(image, Cell(c, 0)) > 0, e.Dark) << "column " << c;
    }
  }
  // Each character spreads over both of its cells and stays inside them, centred.
  for (int lead : {4, 6}) {
    const QRect pair = Cell(lead, 0).united(Cell(lead + 1, 0));
    int left = pair.right(), right = pair.left();
    for (int y = pair.top(); y <= pair.bottom(); ++y) {
      for (int x = pair.left(); x <= pair.right(); ++x) {
        if (qGray(image.pixel(x, y)) < 128) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    EXPECT_LT(left, pair.left() + V().CharWidth()) << lead;
    EXPECT_GE(right, pair.left() + V().CharWidth()) << lead;
    EXPECT_LE(std::abs((left + right) / 2 - pair.center().x()), 2) << lead;
  }
  EXPECT_TRUE(RowShows(image, 0, "ab"));
}

TEST_F(ViewTest, BytesWithoutAGlyphGetOneMarkPerCell) {
  Start();
  // 0xAA 0xA1 is an empty row of GB2312, 0xA0 no lead byte: one mark in each cell.
  Receive("~{*!~}x");
  ASSERT_EQ(B().At(0).Length(), 7);
  const QImage image = V().ClientImage();
  EXPECT_TRUE(AllWhite(image, Cell(0, 0)));
  EXPECT_GT(DarkPixels(image, Cell(2, 0)), 0);
  EXPECT_GT(DarkPixels(image, Cell(3, 0)), 0);
  EXPECT_EQ(image.copy(Cell(2, 0)), image.copy(Cell(3, 0)));
  for (int c : {0, 1, 4, 5, 7}) EXPECT_TRUE(AllWhite(image, Cell(c, 0))) << c;
  EXPECT_EQ(image.copy(Cell(6, 0)), ReferenceCell('x'));
}

// Empty display characters (NUL) take their cells blank, and every passage is decoded.
TEST_F(ViewTest, NulDisplayCharactersDrawAsBlankCells) {
  Start();
  WindowInternals::Delimiters(W()).DisplayFront1 = WindowInternals::Delimiters(W()).DisplayFront2 =
      0;
  WindowInternals::Delimiters(W()).DisplayEnd1 = WindowInternals::Delimiters(W()).DisplayEnd2 = 0;
  Receive("~{VP~}x~{ND~}y");
  const QImage image = V().ClientImage();
  for (int c : {0, 1, 4, 5, 7, 8, 11, 12}) EXPECT_TRUE(AllWhite(image, Cell(c, 0))) << c;
  for (int c : {2, 3, 9, 10}) EXPECT_GT(DarkPixels(image, Cell(c, 0)), 0) << c;
  EXPECT_EQ(image.copy(Cell(6, 0)), ReferenceCell('x'));
  EXPECT_EQ(image.copy(Cell(13, 0)), ReferenceCell('y'));
}

TEST_F(ViewTest, DelimitersFollowTheInputMode) {
  Start();
  Receive("~{VP~}");
  EXPECT_TRUE(AllWhite(V().ClientImage(), Cell(0, 0)));
  W().Dispatch(HzOnCommand);
  EXPECT_TRUE(RowShows(V().ClientImage(), 0, "~{"));
  W().Dispatch(HzOffCommand);
  EXPECT_TRUE(AllWhite(V().ClientImage(), Cell(0, 0)));
}

TEST_F(ViewTest, DroppedTopLineScrollsTheScreen) {
  Start();
  Receive(Lines(1, 60));
  ASSERT_EQ(B().CursorRow, 60);
  const int visible = V().ClientRect.height() / V().LineHeight();
  ASSERT_EQ(V().VerticalPosition(), 60 - visible);
  Receive("\r\nL61\r\nL62");  // two top lines dropped
  EXPECT_EQ(std::string(reinterpret_cast<char*>(B().At(0).Text)), "L03");
  const QImage image = V().ClientImage();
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
  for (int i = 0; i < 300; ++i) flood += "line " + std::to_string(i) + "\x1b[7m*\x1b[m\r\n";
  Receive(flood);
  ExpectScreenMatchesFullRedraw();
}

// F2: a line feed above the bottom row inserts a line and moves the lines below it down.
TEST_F(ViewTest, LineInsertedAboveTheBottomMovesTheRowsBelowOnScreen) {
  Start();
  Receive(Lines(1, 8));
  struct Case {
    const char* Bytes;
    std::vector<std::string> Rows;  // expected text of rows 1.. (index 0..)
  } cases[] = {
      {"\x1b[3;1H\n", {"L01", "L02", "L03", "", "L04", "L05", "L06", "L07", "L08"}},
      {"\x1b[1;1H\nX", {"L01", "X", "L02", "L03", "", "L04", "L05", "L06", "L07", "L08"}},
  };
  for (const Case& c : cases) {
    Receive(c.Bytes);
    const QImage image = V().ClientImage();
    for (size_t i = 0; i < c.Rows.size(); ++i) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(B().At(int(i)).Text)), c.Rows[i]);
      if (c.Rows[i].empty()) {
        EXPECT_TRUE(AllWhite(
            image, QRect(Cell(0, int(i)).topLeft(), QSize(80 * V().CharWidth(), V().LineHeight()))))
            << "row " << i;
      } else {
        EXPECT_TRUE(RowShows(image, int(i), c.Rows[i])) << "row " << i;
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
  ASSERT_TRUE(W().HasFocus());
  Receive("abc\r\nde");  // cursor at column 2 of row 2
  const int cw = V().CharWidth(), lh = V().LineHeight();
  struct Case {
    int Command;
    QRect Rect;
  } cases[] = {
      {HzOffCommand, QRect(2 * cw, 2 * lh, cw, 2)},
      {HzOnCommand, QRect(2 * cw, lh, 2, lh)},
      {AutoHzOnCommand, QRect(2 * cw, lh, 2, lh)},
      {HzOffCommand, QRect(2 * cw, 2 * lh, cw, 2)},
  };
  for (const Case& c : cases) {
    W().Dispatch(c.Command);
    ASSERT_TRUE(V().CaretShown()) << c.Command;
    EXPECT_EQ(V().CaretRect(), c.Rect) << c.Command;
    // The caret is drawn on top of the image, inverting it.
    const QImage screen = V().viewport()->grab().toImage();
    const QRect r = c.Rect & screen.rect();
    EXPECT_EQ(DarkPixels(screen, r), r.width() * r.height() - DarkPixels(V().ClientImage(), r))
        << c.Command;
  }
}

// At the default size the bottom row's Off-HZ caret, a bar under the cell, is in view
// and drawn, with the default 25 whole rows.
TEST_F(ViewTest, OffHzCaretOfTheBottomRowShowsAtTheDefaultSize) {
  WriteIni("[Options]\nFont Size=8\n");  // the default size fits the offscreen screen
  Start();
  ASSERT_EQ(W().size(), W().sizeHint()) << "the screen bounds the window";
  ASSERT_TRUE(W().Mode().HzInputOff);
  Receive(Lines(1, 60));
  const int lh = V().LineHeight();
  EXPECT_EQ(V().viewport()->height() / lh, 25);
  EXPECT_EQ(V().VerticalPosition(), 35);
  ASSERT_TRUE(V().CaretShown());
  const QRect caret = V().CaretRect();
  EXPECT_EQ(caret.top(), 25 * lh);
  EXPECT_TRUE(V().viewport()->rect().contains(caret)) << "the caret is out of view";
  // On the screen its cells are the image's, inverted.
  AwaitPresent();
  const QImage screen = ScreenOf(V());
  const QImage image = V().ClientImage();
  EXPECT_EQ(FirstDifferentRow(screen, ExpectedScreen(V())), -1);
  const qreal ratio = V().DevicePixelRatio();
  const QRect device(qRound(caret.x() * ratio), qRound(caret.y() * ratio),
                     qRound(caret.width() * ratio), qRound(caret.height() * ratio));
  ASSERT_TRUE(screen.rect().contains(device));
  QImage inverted = image.copy(device);
  inverted.invertPixels();
  EXPECT_EQ(screen.copy(device), inverted);
}

TEST_F(ViewTest, CaretLeftOrAboveTheViewIsNotMade) {
  Start();
  Receive(Lines(1, 60));
  const int top = V().VerticalPosition();
  ASSERT_GT(top, 1);
  const int lh = V().LineHeight();
  struct Case {
    bool HzOff;
    int Row;  // CursorRow
    bool Shown;
    int Y;
  } cases[] = {{true, top, true, 0},
               {false, top, true, -lh},
               {true, top - 1, false, 0},
               {false, top - 1, false, 0},
               {true, top + 3, true, 3 * lh}};
  for (const Case& c : cases) {
    WindowInternals::Mode(W()).HzInputOff = c.HzOff;
    W().Presenter().HideTerminalCaret();
    B().CursorRow = static_cast<int16_t>(c.Row);
    B().CursorColumn = 0;
    W().Presenter().ShowTerminalCaret();
    EXPECT_EQ(V().CaretShown(), c.Shown) << c.Row;
    if (c.Shown) {
      EXPECT_EQ(V().CaretRect().y(), c.Y) << c.Row;
    }
  }
  V().ScrollTo(5, V().VerticalPosition());
  W().Presenter().HideTerminalCaret();
  B().CursorColumn = 4;
  B().CursorRow = static_cast<int16_t>(top + 1);
  W().Presenter().ShowTerminalCaret();
  EXPECT_FALSE(V().CaretShown());
}

TEST_F(ViewTest, CaretWaitsForTheLoopAndFollowsTheFocus) {
  Start(/*startLoop=*/false);
  EXPECT_TRUE(W().HasFocus());
  EXPECT_FALSE(V().CaretShown());
  W().StartLoop();
  EXPECT_TRUE(W().LoopRunning());
  EXPECT_TRUE(V().CaretShown());

  QWidget other;
  other.show();
  other.activateWindow();
  other.setFocus();
  QApplication::setActiveWindow(&other);
  QApplication::processEvents();
  EXPECT_FALSE(W().HasFocus());
  EXPECT_FALSE(V().CaretShown());
  // Bytes received without the focus are drawn; no caret comes with them.
  Receive("x");
  EXPECT_FALSE(V().CaretShown());
  EXPECT_TRUE(RowShows(V().ClientImage(), 0, "x"));

  B().MarkAllClean();
  QApplication::setActiveWindow(&W());
  V().setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(W().HasFocus());
  EXPECT_TRUE(V().CaretShown());
  for (int i = 0; i < B().Count(); ++i) EXPECT_FALSE(B().At(i).Clean);  // focus marks all
}

// Nothing in the main window but the terminal takes the keyboard: a click on the status
// bar (its fields are selectable), the scroll bars or the menu bar leaves the caret and
// the keys with the terminal.
TEST_F(ViewTest, OnlyTheTerminalTakesTheKeyboard) {
  Start();
  Receive(Lines(1, 40));
  for (QWidget* w : W().findChildren<QWidget*>()) {
    if (w->window() != &W() || w == &V() || w == V().viewport()) continue;
    // The send bar's field and repeat time take the keyboard while the user types there.
    if (W().Bar()->isAncestorOf(w)) continue;
    EXPECT_EQ(w->focusPolicy() & Qt::ClickFocus, 0)
        << w->metaObject()->className() << " " << w->objectName().toStdString();
  }
  auto* bar = W().findChild<QStatusBar*>();
  ASSERT_NE(bar, nullptr);
  std::vector<QWidget*> targets = {bar, V().verticalScrollBar(), W().menuBar()};
  for (QLabel* label : bar->findChildren<QLabel*>()) {
    if (label->isVisible()) targets.push_back(label);
  }
  ASSERT_GT(targets.size(), 4u) << "no status field shows";
  for (QWidget* target : targets) {
    const std::string name =
        target->metaObject()->className() + (" " + target->objectName().toStdString());
    // A press and a drag, as a selection of the field's text would be made.
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QTest::mouseMove(target, QPoint(target->width() - 2, 2));
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, QPoint(target->width() - 2, 2));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), &V()) << name;
    EXPECT_TRUE(V().CaretShown()) << name;
    const size_t sent = Writes().size();
    QTest::keyClick(W().windowHandle(), Qt::Key_Q);
    QApplication::processEvents();
    ASSERT_EQ(Writes().size(), sent + 1) << name << ": the key did not go out";
    EXPECT_EQ(Writes().back(), "q") << name;
  }
}

// A very long field (a 4 KB device path) is cut in the middle to the room it has: the
// window keeps its size and every other field stays whole on the bar; the field's text,
// and its tool tip, are still the whole path.
TEST_F(ViewTest, LongStatusFieldIsCutAndLeavesTheOthersInView) {
  const std::string path = "/dev/" + std::string(4096, 'p') + "/end";
  m_driver.SetDevicePath("Com1", path);
  WriteIni("[Ports]\nCom1=" + path + "\n");
  Start();
  const QSize size = W().size();
  auto* bar = W().findChild<StatusLine*>();
  ASSERT_NE(bar, nullptr);
  auto* port = bar->findChild<QLabel*>("port");
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(bar->PortText().contains(QString::fromStdString(path)));
  EXPECT_EQ(W().size(), size);
  EXPECT_LE(W().minimumSizeHint().width(), W().screen()->availableSize().width());
  EXPECT_LE(port->geometry().right(), bar->width());
  EXPECT_TRUE(port->text().contains(QChar(0x2026))) << "not cut";
  EXPECT_TRUE(port->text().startsWith(QStringLiteral("Com1 /dev/p"))) << "the start kept";
  EXPECT_TRUE(port->text().endsWith(QStringLiteral("p/end"))) << "the end kept";
  EXPECT_EQ(port->toolTip(), bar->PortText());
  int others = 0;
  for (QLabel* field : bar->findChildren<QLabel*>()) {
    if (field == port || !field->isVisible()) continue;
    ++others;
    const std::string name = field->objectName().toStdString();
    EXPECT_FALSE(field->text().contains(QChar(0x2026)))
        << name << ": " << field->text().toStdString();
    EXPECT_GE(field->geometry().left(), 0) << name;
    EXPECT_LE(field->geometry().right(), bar->width()) << name;
    EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(field->text())) << name;
  }
  EXPECT_GE(others, 2);
}

// ---- scroller ----

TEST_F(ViewTest, VerticalRangeFollowsTheHeight) {
  Start();
  const int lh = V().LineHeight();
  for (int rows : {10, 25, 59, 60, 70}) {
    W().resize(W().width(), W().height() - V().viewport()->height() + rows * lh + lh / 2);
    QApplication::processEvents();
    ASSERT_EQ(V().viewport()->height() / lh, rows);
    EXPECT_EQ(V().VerticalRange(), 60 - rows) << rows;
    EXPECT_EQ(V().verticalScrollBar()->maximum(), std::max(0, 60 - rows)) << rows;
    EXPECT_EQ(V().ClientRect, V().viewport()->rect());
  }
}

TEST_F(ViewTest, ScrollCursorIntoViewKeepsTheCursorRowVisible) {
  Start();
  const int visible = V().ClientRect.height() / V().LineHeight();
  ASSERT_LT(visible, 50);
  struct Case {
    const char* Bytes;
    int Top;
  } cases[] = {{"\x1b[50;1H", 50 - visible},
               {"\x1b[45;1H", 50 - visible},
               {"\x1b[3;1H", 2},
               {"\x1b[60;1H", 60 - visible}};
  for (const Case& c : cases) {
    Receive(c.Bytes);
    EXPECT_EQ(V().VerticalPosition(), c.Top) << c.Bytes + 1;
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

  // Horizontal: the scroll comes first, then every line is marked for drawing.
  B().MarkAllClean();
  V().HorizontalScrollRequest(1);
  EXPECT_EQ(V().HorizontalPosition(), 1);
  image = V().ClientImage();
  const int row = top;  // text "Lnn" now shows its last two characters at columns 0, 1
  char text[16];
  std::snprintf(text, sizeof text, "L%02d", row + 1);
  EXPECT_EQ(image.copy(Cell(1, row)), ReferenceCell(text[1]));
  EXPECT_TRUE(B().At(0).Clean == false);
  W().Presenter().RepaintDirty();
  ExpectScreenMatchesFullRedraw();
  // Position stays within the ranges.
  V().HorizontalScrollRequest(500);
  EXPECT_EQ(V().HorizontalPosition(), 80);
  V().VerticalScrollRequest(-3);
  EXPECT_EQ(V().VerticalPosition(), 0);
}

// What a scroll uncovers shows the buffer, also when every line was clean before it: the
// cursor jumps of a host that homes the cursor while the view shows the bottom, and the
// user's horizontal scrolls. Each visible cell is checked against the buffer's decoded line.
TEST_F(ViewTest, ScrollsDrawWhatTheyUncoverFromTheBuffer) {
  Start();
  const int cw = V().CharWidth(), lh = V().LineHeight();
  const QSize frame = W().size() - V().viewport()->size();
  W().resize(frame + QSize(40 * cw, 20 * lh));
  QApplication::processEvents();
  std::string text;
  for (int i = 1; i <= 60; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%sL%02d %.*s", i == 1 ? "" : "\r\n", i, 40 + i % 20,
                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    text += line;
  }
  Receive(text);
  ASSERT_TRUE(B().At(0).Clean);
  auto expectRowsShowTheBuffer = [&](const char* step) {
    AwaitPresent();
    const QImage image = V().ClientImage();
    const int first = V().VerticalPosition(), rows = V().ClientRect.height() / lh;
    const int left = V().HorizontalPosition(), columns = V().ClientRect.width() / cw;
    for (int i = first; i < std::min(60, first + rows); ++i) {
      unsigned char copy[kLineCapacity + 1];
      std::memcpy(copy, B().At(i).Text, sizeof copy);
      DecodeHzLine(copy, WindowInternals::Delimiters(W()), W().Mode().HzInputOff);
      const std::string decoded(reinterpret_cast<char*>(copy));
      for (int c = left; c < std::min(80, left + columns); ++c) {
        const bool shown = c < int(decoded.size())
                               ? image.copy(Cell(c, i)) == ReferenceCell(decoded[c])
                               : AllWhite(image, Cell(c, i));
        ASSERT_TRUE(shown) << step << ": line " << i << " column " << c;
      }
    }
    EXPECT_EQ(FirstDifferentRow(ScreenOf(V()), ExpectedScreen(V())), -1) << step;
  };
  struct Step {
    const char* Name;
    std::function<void()> Act;
  } steps[] = {
      {"ESC[1;1H", [&] { Receive("\x1b[1;1H"); }},
      {"ESC[60;1H", [&] { Receive("\x1b[60;1H"); }},
      {"ESC[30;1H then ESC[5;10H", [&] { Receive("\x1b[30;1H\x1b[5;10H"); }},
      {"right by 7", [&] { V().HorizontalScrollRequest(7); }},
      {"left by 4", [&] { V().HorizontalScrollRequest(3); }},
      {"left to 0", [&] { V().HorizontalScrollRequest(0); }},
  };
  for (const Step& step : steps) {
    B().MarkAllClean();
    step.Act();
    expectRowsShowTheBuffer(step.Name);
  }
}

TEST_F(ViewTest, ScrollBarDragScrollsTheView) {
  Start();
  Receive(Lines(1, 60) + "\x1b[1;1H");
  ASSERT_EQ(V().VerticalPosition(), 0);
  V().verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(V().VerticalPosition(), V().verticalScrollBar()->pageStep());
  EXPECT_EQ(V().verticalScrollBar()->value(), V().VerticalPosition());
  ExpectScreenMatchesFullRedraw();
}

// ---- what reaches the screen ----

// The view's pixels on the screen as the paint events left them (the offscreen platform
// keeps them in the window's backing store).
QImage ScreenOf(TerminalView& view) {
  QWidget* top = view.window();
  // The backing store's own pixels: a grab of the screen is cut to the logical size when
  // the pixel ratio is not 1.
  auto* store = dynamic_cast<QImage*>(top->backingStore()->paintDevice());
  if (store == nullptr) return QImage();
  const QImage all = store->convertToFormat(QImage::Format_RGB32);
  const qreal r = view.DevicePixelRatio();
  const QRect client(view.viewport()->mapTo(top, QPoint(0, 0)), view.viewport()->size());
  return all.copy(QRect(qRound(client.x() * r), qRound(client.y() * r), qRound(client.width() * r),
                        qRound(client.height() * r)));
}

// The client image with the caret on top: what the screen must show.
QImage ExpectedScreen(TerminalView& view) {
  QImage image = view.ClientImage();
  if (view.CaretShown()) {
    const qreal ratio = view.DevicePixelRatio();
    const QRect c = view.CaretRect();
    const QRect r = QRect(qRound(c.x() * ratio), qRound(c.y() * ratio), qRound(c.width() * ratio),
                          qRound(c.height() * ratio)) &
                    image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = r.left(); x <= r.right(); ++x)
        image.setPixel(x, y, image.pixel(x, y) ^ 0xFFFFFF);
    }
  }
  return image;
}

// The first pixel row where the two differ, or -1.
int FirstDifferentRow(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      if (((pa[x] ^ pb[x]) & 0xFFFFFF) != 0) return y;
    }
  }
  return -1;
}

std::string Describe(const QRegion& region) {
  std::ostringstream out;
  for (const QRect& r : region) {
    out << " (" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
  }
  return out.str();
}

// Everything the paint events of the viewport covered.
class PaintedRegion : public QObject {
 public:
  explicit PaintedRegion(QWidget* viewport) { viewport->installEventFilter(this); }
  QRegion Painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) Painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

// After the pending present the screen shows every row a batch changed, and the paint
// events copied those rows (and the caret's cells) only.
TEST_F(ViewTest, ScreenShowsEachBatchAndOnlyWhatChanged) {
  Start();
  Receive(Lines(1, 12) + "\x1b[5;1H");
  AwaitPresent();
  ASSERT_EQ(FirstDifferentRow(ScreenOf(V()), ExpectedScreen(V())), -1);
  const int lh = V().LineHeight();
  struct Case {
    const char* Name;
    const char* Bytes;
    std::vector<int> Changed;  // indexes of the lines whose rows may be copied
    std::vector<int> Blank;    // indexes of lines whose rows must show nothing
  } cases[] = {
      {"text on one row", "\x1b[5;1Hhello", {4}, {}},
      {"ESC[K at column 0 without an erase", "\x1b[5;1H\x1b[K", {4}, {4}},
      {"two rows apart", "\x1b[2;3Hab\x1b[9;1Hcd", {1, 8}, {}},
      {"span past the text", "\x1b[3;5H\x1b[7mxy\x1b[9C\x1b[m", {2}, {}},
      {"screen erase, one row drawn",
       "\x1b[2J\x1b[3;1Hxyz",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       {0, 4, 11}},
      {"erased and drawn the same again", "\x1b[2J\x1b[3;1Hxyz", {}, {0, 4}},
      {"erase below, then drawn again", "\x1b[3;1H\x1b[J\x1b[3;1Hxy", {2}, {0, 3}},
  };
  for (const Case& c : cases) {
    const QRect caretBefore = V().CaretRect();
    PaintedRegion paints(V().viewport());
    Receive(c.Bytes);
    AwaitPresent();
    EXPECT_EQ(FirstDifferentRow(ScreenOf(V()), ExpectedScreen(V())), -1) << c.Name;
    QRegion allowed = QRegion(caretBefore) + V().CaretRect();
    for (int i : c.Changed) allowed += QRect(0, i * lh, V().ClientRect.width(), lh);
    EXPECT_TRUE(paints.Painted.subtracted(allowed).isEmpty())
        << c.Name << ": copied " << Describe(paints.Painted);
    // The screen is the image with the caret on top (checked above).
    const QImage image = V().ClientImage();
    for (int i : c.Blank) {
      EXPECT_TRUE(AllWhite(image, QRect(0, i * lh, image.width(), lh))) << c.Name << " row " << i;
    }
  }
}

// A jump of the view over rows that look the same still moves the caret on the screen.
TEST_F(ViewTest, CaretLeavesTheScreenWithAJumpOverBlankRows) {
  Start();
  Receive("\x1b[2J\x1b[1;1H");
  AwaitPresent();
  ASSERT_TRUE(V().CaretShown());
  const int visible = V().ClientRect.height() / V().LineHeight();
  for (int row : {visible + 5, 0}) {
    V().VerticalScrollRequest(row);
    QApplication::processEvents();
    EXPECT_EQ(FirstDifferentRow(ScreenOf(V()), ExpectedScreen(V())), -1) << row;
  }
}

// The screen's pixels move with the rows when lines scroll: a line changed and moved up in
// the same batch is shown where it went, not what that row showed before the move.
TEST_F(ViewTest, LinesChangedAndScrolledInOneBatchShowWhereTheyWent) {
  Start();
  Receive(Lines(1, 60));
  AwaitPresent();
  ASSERT_EQ(FirstDifferentRow(ScreenOf(V()), ExpectedScreen(V())), -1);
  for (const char* bytes : {"\rL59\n", "ab\r\nab\r\nab", "\x1b[59;1HL58\n\n\n"}) {
    Receive(bytes);
    AwaitPresent();
    EXPECT_EQ(FirstDifferentRow(ScreenOf(V()), ExpectedScreen(V())), -1) << bytes;
  }
}

// Inverse spans that begin or end inside a Chinese character invert just those cells of it,
// as a full redraw of the row does.
TEST_F(ViewTest, SpanEdgesInsideAChineseCharacter) {
  Start();
  const struct {
    const char* Name;
    const char* Bytes;     // VP at columns 2-3, ND at 4-5, cursor at 8 after the passage
    const char* Inverted;  // 'x' per inverted cell of columns 0-7
  } cases[] = {
      {"from its right half", "~{VPND~}\x1b[5D\x1b[7m\x1b[3C\x1b[m", "...xxx.."},
      {"to its left half", "~{VPND~}\x1b[8D\x1b[7m\x1b[5C\x1b[m", "xxxxx..."},
      {"two spans meeting inside", "~{VPND~}\x1b[7D\x1b[7m\x1b[2C\x1b[m\x1b[7m\x1b[3C\x1b[m",
       ".xxxxx.."},
      {"overlapping spans", "~{VPND~}\x1b[7D\x1b[7m\x1b[4C\x1b[m\x1b[3D\x1b[7m\x1b[3C\x1b[m",
       ".x......"},
  };
  const int area = Cell(0, 0).width() * Cell(0, 0).height();
  for (const auto& c : cases) {
    Receive(std::string("\x1b[2J\x1b[1;1H") + c.Bytes);
    const QImage received = V().ClientImage();
    for (int col = 0; col < 8; ++col) {
      EXPECT_EQ(DarkPixels(received, Cell(col, 0)) > area / 2, c.Inverted[col] == 'x')
          << c.Name << " column " << col;
    }
    W().Dispatch(RedrawScreenCommand);
    EXPECT_EQ(FirstDifferentRow(received, V().ClientImage()), -1) << c.Name;
  }
}

// Whatever a stream does, the screen after each present must be the client image with the
// caret on top, and the image what a full redraw of the buffer gives; in windows of several
// sizes (a cut last row among them) and at several font sizes.
TEST_F(ViewTest, ScreenAfterAPresentIsAFullRedraw) {
  struct Step {
    std::string Bytes;
    int Action;  // 0 none; 1 vertical scroll; 2 horizontal scroll; 3 resize; 4 mode;
                 // 5 a line marked dirty and repainted; 6 zoom
    int Arg;
    bool Show;  // let the present run and compare afterwards
  };
  auto script = [](unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto num = [&pick](int n) { return std::to_string(1 + pick(n)); };
    // Every way a row changes: text and fill, spans (one edge inside a Chinese character),
    // erases, lines inserted and dropped, full lines, wraps, bytes without a glyph.
    const std::vector<std::function<std::string()>> pieces = {
        [] { return "\r\n"; },
        [] { return "\n\n\n"; },
        [&] { return "\x1b[" + num(62) + ";" + num(84) + "H"; },
        [] { return "\x1b[K"; },
        [&] { return pick(2) ? "\x1b[2J" : "\x1b[J"; },
        [] { return "\x1b[7m"; },
        [] { return "\x1b[m"; },
        [&] { return "\x1b[" + num(9) + "ABCD"[pick(4)]; },
        [] { return "~{VPND~}"; },
        [] { return "~{<rJG"; },
        [] { return "~{VPND~}\x1b[5D\x1b[7m\x1b[3C\x1b[m"; },
        [] { return std::string(81, 'W'); },
        [&] { return pick(2) ? "\x1b[7h" : "\x1b[7l"; },
        [] { return "\t\b"; },
        [] { return "\xb0\x80\x01"; },
        [&] { return "\x1b[60;1H" + std::string(1 + pick(4), '\n'); },
        [&] { return std::string(1 + pick(12), static_cast<char>('a' + pick(26))); },
        [&] { return std::string(1 + pick(12), static_cast<char>('a' + pick(26))); },
        [&] { return std::string(1 + pick(30), ' '); },
    };
    std::vector<Step> steps;
    for (int i = 0; i < 60; ++i) {
      Step step{"", 0, pick(1000), pick(4) != 0};
      for (int p = 1 + pick(30); p > 0; --p) step.Bytes += pieces[pick(int(pieces.size()))]();
      if (pick(5) == 0) step.Action = 1 + pick(6);
      steps.push_back(step);
    }
    return steps;
  };
  struct Size {
    int Columns, Rows, ExtraX, ExtraY;  // extraY of 1 or more cuts the last row
  };
  const struct {
    unsigned Seed;
    Size Area;
    int Zoom;  // steps of the font size before the stream
  } runs[] = {{1, {80, 25, 0, 0}, 0},
              {2, {81, 20, 3, 9}, 0},
              {3, {50, 12, 0, 1}, 3},
              {4, {90, 61, 5, 7}, -2}};
  for (const auto& r : runs) {
    Start();
    for (int z = 0; z < std::abs(r.Zoom); ++z) W().Zoom(r.Zoom > 0 ? 1 : -1);
    const int lh = V().LineHeight(), cw = V().CharWidth();
    const QSize frame = W().size() - V().viewport()->size();
    W().resize(frame +
               QSize(r.Area.Columns * cw + r.Area.ExtraX, r.Area.Rows * lh + r.Area.ExtraY));
    QApplication::processEvents();
    const std::vector<Step> steps = script(r.Seed);
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      switch (s.Action) {
        case 1:
          V().VerticalScrollRequest(s.Arg % 61);
          break;
        case 2:
          V().HorizontalScrollRequest(s.Arg % 4);
          break;
        case 3:  // heights that cut the last row, widths below and above 80 columns
          W().resize(frame + QSize((40 + s.Arg % 50) * V().CharWidth() + s.Arg % 7,
                                   (5 + s.Arg % 30) * V().LineHeight() + s.Arg % lh));
          QApplication::processEvents();
          break;
        case 4:
          W().Dispatch(s.Arg % 2 ? HzOnCommand : HzOffCommand);
          break;
        case 5:
          B().At(s.Arg % 60).Clean = false;
          W().Presenter().RepaintDirty();
          break;
        case 6:
          W().Zoom(s.Arg % 3 - 1);
          break;
        default:
          break;
      }
      if (!s.Bytes.empty()) Receive(s.Bytes);
      if (!s.Show) continue;
      AwaitPresent();
      ASSERT_EQ(FirstDifferentRow(ScreenOf(V()), ExpectedScreen(V())), -1)
          << "seed " << r.Seed << " step " << i;
      const QImage shown = V().ClientImage();
      W().Dispatch(RedrawScreenCommand);
      ASSERT_EQ(FirstDifferentRow(shown, V().ClientImage()), -1)
          << "seed " << r.Seed << " step " << i << ": the screen is no full redraw";
    }
    delete m_window.data();
    FlushDeletes();
  }
}

// ---- zoom, colours, selection overlay, device pixel ratio ----

// Ctrl++ / Ctrl+- / Ctrl+0 change the size of the face chosen at start, as a size
// response: new cells, ranges, the cursor row in view, the screen drawn again; nothing
// is sent. The size is remembered in the options and taken at the next start.
TEST_F(ViewTest, ZoomKeysChangeTheFontSizeAsASizeResponse) {
  Start();
  Receive(Lines(1, 60));
  const QString family = QFontInfo(V().FontDescription()).family();
  const int own = V().FontPixelSize();
  const size_t sent = Writes().size();
  const struct {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Mods;
    int Size;
  } cases[] = {
      {"ctrl +", Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, own + 1},
      {"ctrl =", Qt::Key_Equal, Qt::ControlModifier, own + 2},
      {"ctrl -", Qt::Key_Minus, Qt::ControlModifier, own + 1},
      {"ctrl 0", Qt::Key_0, Qt::ControlModifier, own},
      {"ctrl + again", Qt::Key_Plus, Qt::ControlModifier, own + 1},
  };
  for (const auto& c : cases) {
    QTest::keyClick(&V(), c.Key, c.Mods);
    EXPECT_EQ(V().FontPixelSize(), c.Size) << c.Name;
    EXPECT_EQ(WindowInternals::Opts(W()).FontSize, c.Size == own ? 0 : c.Size) << c.Name;
    EXPECT_EQ(QFontInfo(V().FontDescription()).family(), family) << c.Name;
    EXPECT_EQ(V().LineHeight(), QFontMetrics(V().FontDescription()).height()) << c.Name;
    const int visible = V().viewport()->height() / V().LineHeight();
    EXPECT_EQ(V().VerticalRange(), 60 - visible) << c.Name;
    EXPECT_EQ(V().VerticalPosition(), 60 - visible) << c.Name;  // the cursor's row, the last
    AwaitPresent();
    EXPECT_TRUE(RowShows(V().ClientImage(), 59, "L60")) << c.Name;
    EXPECT_EQ(FirstDifferentRow(ScreenOf(V()), ExpectedScreen(V())), -1) << c.Name;
    ExpectScreenMatchesFullRedraw();
  }
  EXPECT_EQ(Writes().size(), sent);
  delete m_window.data();
  FlushDeletes();
  EXPECT_NE(ReadIni().find("Font Size=" + std::to_string(own + 1)), std::string::npos);
  Start();
  EXPECT_EQ(V().FontPixelSize(), own + 1);
}

// The window follows the zoom both ways while the user has not resized it: larger with the
// font, and back to the size it had once the font's own size returns.
TEST_F(ViewTest, WindowGrowsAndShrinksBackWithTheZoom) {
  WriteIni("[Options]\nFont Size=8\n");  // room to grow on the offscreen screen
  Start();
  const QSize start = W().size();
  const QSize client = V().viewport()->size();
  auto zoom = [&](Qt::Key key, int times) {
    for (int i = 0; i < times; ++i) QTest::keyClick(&V(), key, Qt::ControlModifier);
    QApplication::processEvents();
  };
  zoom(Qt::Key_Equal, 3);
  const QSize larger = W().size();
  EXPECT_GT(larger.width(), start.width());
  EXPECT_GT(larger.height(), start.height());
  EXPECT_EQ(V().viewport()->height() / V().LineHeight(), 25);
  zoom(Qt::Key_Minus, 1);
  EXPECT_LT(W().size().height(), larger.height()) << "one step smaller";
  zoom(Qt::Key_Minus, 2);
  EXPECT_EQ(V().FontPixelSize(), 8);
  EXPECT_EQ(W().size(), start);
  EXPECT_EQ(V().viewport()->size(), client);
}

// The background is the palette's window colour (Base) and text its text colour; an
// inverse span is the exact inversion of the cells it covers.
TEST_F(ViewTest, ColoursComeFromThePaletteAndInverseIsExact) {
  Start();
  QPalette dark = V().palette();
  const QColor base(0x20, 0x24, 0x28), text(0xE0, 0xD0, 0x80);
  dark.setColor(QPalette::Base, base);
  dark.setColor(QPalette::Text, text);
  V().setPalette(dark);
  Receive("ab\x1b[7mcd\x1b[m\r\ncd");
  const QImage image = V().ClientImage();
  // The oracle: the character drawn by itself in the same font and colours.
  auto reference = [&](char c) {
    const qreal r = V().DevicePixelRatio();
    QImage cell(Cell(0, 0).size(), QImage::Format_RGB32);
    cell.fill(base);
    cell.setDevicePixelRatio(r);
    {
      QPainter p(&cell);
      p.setFont(V().FontDescription());
      p.setPen(text);
      p.drawText(0, QFontMetrics(V().FontDescription()).ascent(), QString(QLatin1Char(c)));
    }
    cell.setDevicePixelRatio(1);
    return cell;
  };
  EXPECT_EQ(image.copy(Cell(10, 0)), reference(' '));
  EXPECT_EQ(image.copy(Cell(0, 0)), reference('a'));
  EXPECT_EQ(image.copy(Cell(1, 0)), reference('b'));
  EXPECT_NE(reference('a'), reference(' '));
  for (int c : {0, 1}) {
    const QImage normal = image.copy(Cell(c, 1));
    QImage inverted = image.copy(Cell(c + 2, 0));
    inverted.invertPixels();
    EXPECT_EQ(normal, inverted) << "column " << c + 2;
  }
  AwaitPresent();
  EXPECT_EQ(FirstDifferentRow(ScreenOf(V()), ExpectedScreen(V())), -1);
}

// The selection overlay marks exactly the cells of its line-wise range, over normal and
// inverse cells alike, and leaves the buffer and its spans as they were.
TEST_F(ViewTest, SelectionOverlayMarksItsCellsOnly) {
  Start();
  Receive(Lines(1, 5) + "\x1b[2;1H\x1b[7mL0\x1b[m");  // line 1: "L02", "L0" inverted
  const QImage before = V().ClientImage();
  const std::string line1(reinterpret_cast<char*>(B().At(1).Text));
  ASSERT_NE(B().At(1).Spans, nullptr);
  const struct {
    const char* Name;
    QPoint Start, End;    // x column, y line
    const char* Rows[5];  // 'x' per selected cell of columns 0-5 of lines 0-4
  } cases[] = {
      {"three lines", {1, 1}, {2, 3}, {"......", ".xxxxx", "xxxxxx", "xx....", "......"}},
      {"given backwards", {2, 3}, {1, 1}, {"......", ".xxxxx", "xxxxxx", "xx....", "......"}},
      {"within one line", {1, 4}, {3, 4}, {"......", "......", "......", "......", ".xx..."}},
      {"empty", {2, 2}, {2, 2}, {"......", "......", "......", "......", "......"}},
  };
  for (const auto& c : cases) {
    V().SetSelection(c.Start, c.End);
    const QImage image = V().ClientImage();
    for (int i = 0; i < 5; ++i) {
      for (int col = 0; col < 6; ++col) {
        EXPECT_EQ(image.copy(Cell(col, i)) != before.copy(Cell(col, i)), c.Rows[i][col] == 'x')
            << c.Name << ": line " << i << " column " << col;
      }
    }
    AwaitPresent();
    EXPECT_EQ(FirstDifferentRow(ScreenOf(V()), ExpectedScreen(V())), -1) << c.Name;
  }
  // Selected inverse and normal cells stay apart.
  V().SetSelection({0, 1}, {3, 1});
  const QImage selected = V().ClientImage();
  EXPECT_NE(selected.copy(Cell(0, 1)), before.copy(Cell(0, 1)));
  EXPECT_NE(selected.copy(Cell(0, 1)), selected.copy(Cell(0, 0)));  // both "L", one inverted
  V().ClearSelection();
  EXPECT_EQ(FirstDifferentRow(V().ClientImage(), before), -1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(B().At(1).Text)), line1);
  ASSERT_NE(B().At(1).Spans, nullptr);
  EXPECT_EQ(B().At(1).Spans->StartColumn, 0);
  EXPECT_EQ(B().At(1).Spans->EndColumn, 2);
  EXPECT_EQ(B().At(1).Spans->Next, nullptr);
}

// A selection made with the mouse stays on its text as received lines push the top line
// out: the highlight moves up with its line, drawn where a full redraw draws it.
TEST_F(ViewTest, SelectionHighlightStaysOnItsLineAsTheTopLineLeaves) {
  Start();
  Receive(Lines(1, 60));
  const int cw = V().CharWidth(), lh = V().LineHeight();
  const int chosen = V().VerticalPosition() + 6;  // a line in view, away from the edges
  ASSERT_LT(chosen, 56);
  const std::string text(reinterpret_cast<const char*>(B().At(chosen).Text));
  auto at = [&](int column, int index) {
    return QPoint(column * cw + cw / 2, (index - V().VerticalPosition()) * lh + lh / 2);
  };
  QWidget* port = V().viewport();
  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, at(0, chosen));
  QMouseEvent move(QEvent::MouseMove, at(2, chosen), port->mapToGlobal(at(2, chosen)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(port, &move);
  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, at(2, chosen));
  ASSERT_FALSE(RowShows(V().ClientImage(), chosen, text)) << "nothing selected";
  for (int received = 1; received <= 3; ++received) {
    Receive("\r\nnew");
    const int index = chosen - received;  // where the selected line is now
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(B().At(index).Text)), text);
    const QImage image = V().ClientImage();
    EXPECT_FALSE(RowShows(image, index, text)) << received << ": " << text << " not highlighted";
    for (int other : {index - 1, index + 1}) {
      EXPECT_TRUE(RowShows(image, other, reinterpret_cast<const char*>(B().At(other).Text)))
          << received << ": line " << other << " is highlighted";
    }
    AwaitPresent();
    EXPECT_EQ(FirstDifferentRow(ScreenOf(V()), ExpectedScreen(V())), -1) << received;
    ExpectScreenMatchesFullRedraw();
  }
}

// The mouse signals name the cell in buffer coordinates (scroll position included); the
// right button still switches the input mode and selects nothing.
TEST_F(ViewTest, MouseSignalsCarryBufferCells) {
  Start();
  Receive(Lines(1, 60));
  V().ScrollTo(2, V().VerticalPosition());
  const int top = V().VerticalPosition();
  const int cw = V().CharWidth(), lh = V().LineHeight();
  QSignalSpy pressed(&V(), &TerminalView::LeftPressed);
  QSignalSpy moved(&V(), &TerminalView::LeftMoved);
  QSignalSpy released(&V(), &TerminalView::LeftReleased);
  QSignalSpy doubled(&V(), &TerminalView::DoubleClicked);
  QSignalSpy tripled(&V(), &TerminalView::TripleClicked);
  QSignalSpy middle(&V(), &TerminalView::MiddleClicked);
  auto at = [&](int column, int row) { return QPoint(column * cw + cw / 2, row * lh + lh / 2); };
  QWidget* port = V().viewport();
  QTest::mousePress(port, Qt::LeftButton, Qt::ShiftModifier, at(3, 4));
  QMouseEvent move(QEvent::MouseMove, at(7, 5), port->mapToGlobal(at(7, 5)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(port, &move);
  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, at(7, 5));
  ASSERT_EQ(pressed.size(), 1);
  EXPECT_EQ(pressed[0][0].toPoint(), QPoint(5, top + 4));
  EXPECT_EQ(pressed[0][1].value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
  ASSERT_EQ(moved.size(), 1);
  EXPECT_EQ(moved[0][0].toPoint(), QPoint(9, top + 5));
  ASSERT_EQ(released.size(), 1);
  EXPECT_EQ(released[0][0].toPoint(), QPoint(9, top + 5));

  QTest::mouseDClick(port, Qt::LeftButton, Qt::NoModifier, at(1, 2));
  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, at(1, 2));
  ASSERT_EQ(doubled.size(), 1);
  EXPECT_EQ(doubled[0][0].toPoint(), QPoint(3, top + 2));
  ASSERT_EQ(tripled.size(), 1);
  EXPECT_EQ(tripled[0][0].toPoint(), QPoint(3, top + 2));
  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, at(1, 2));

  QTest::mouseClick(port, Qt::MiddleButton, Qt::NoModifier, at(0, 0));
  ASSERT_EQ(middle.size(), 1);
  EXPECT_EQ(middle[0][0].toPoint(), QPoint(2, top));

  const bool off = W().Mode().HzInputOff;
  const qsizetype presses = pressed.size();
  QTest::mouseClick(port, Qt::RightButton, Qt::NoModifier, at(4, 4));
  EXPECT_NE(W().Mode().HzInputOff, off);
  EXPECT_EQ(pressed.size(), presses);
}

// At the screen's device pixel ratio (the suite runs again with QT_SCALE_FACTOR=2) the
// client image has the screen's device pixels, and each cell is its glyph drawn at that
// ratio: sharp, not a 1x glyph made larger.
TEST_F(ViewTest, TextIsDrawnAtTheDevicePixelRatio) {
  Start();
  const qreal ratio = V().viewport()->devicePixelRatioF();
  if (!qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) {
    EXPECT_EQ(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
  }
  EXPECT_EQ(V().DevicePixelRatio(), ratio);
  const std::string text = "Sharp text, 80 cells";
  Receive(text + "\r\n~{VP~}");
  const QImage image = V().ClientImage();
  EXPECT_EQ(image.width(), qCeil(V().viewport()->width() * ratio));
  EXPECT_EQ(image.height(), qCeil(V().viewport()->height() * ratio));
  EXPECT_TRUE(RowShows(image, 0, text));
  if (ratio >= 2) {
    int sharper = 0;
    for (size_t c = 0; c < text.size(); ++c) {
      const QImage scaled = ReferenceCell(text[c], false, 1).scaled(Cell(0, 0).size());
      if (image.copy(Cell(int(c), 0)) != scaled) ++sharper;
    }
    EXPECT_GT(sharper, 0) << "the glyphs are 1x glyphs made larger";
  }
  AwaitPresent();
  EXPECT_EQ(FirstDifferentRow(ScreenOf(V()), ExpectedScreen(V())), -1);
}

}  // namespace
}  // namespace qilfen::test
