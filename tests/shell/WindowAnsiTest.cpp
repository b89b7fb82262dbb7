// The ANSI profile through the real window: cells from the line, replies and keys on the
// port, the title, colours on the client area, the size kept at exit; Classic untouched.
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>

#include "WindowTestSupport.h"
#include "shell/AnsiScreen.h"
#include "shell/StatusLine.h"

namespace qilfen::test {
namespace {

using AnsiTest = WindowTest;
using Sent = std::vector<std::string>;

// Delivers the text as an input method does, as a commit string without key events. sendEvent
// returns only after the target has handled it, so a caller can compare the writes right away.
void Commit(QWidget* target, const QString& text) {
  QInputMethodEvent event;
  event.setCommitString(text);
  QApplication::sendEvent(target, &event);
}

TEST_F(AnsiTest, ClassicHasNoCellScreen) {
  Start();
  EXPECT_EQ(W().Ansi(), nullptr);
  EXPECT_EQ(W().Opts().Profile, TerminalProfile::Classic);
  EXPECT_EQ(W().Status()->ProfileText(), QStringLiteral("Classic GB2312"));
}

TEST_F(AnsiTest, LineCellsRepliesKeysAndTitle) {
  // The profile name is in lower case here and in upper case in the tests below: both select the
  // ANSI screen.
  WriteIni("[Options]\r\nProfile=ansi\r\nEncoding=GBK\r\n");
  Start();
  ASSERT_NE(W().Ansi(), nullptr);
  EXPECT_EQ(W().Status()->ProfileText(), QStringLiteral("ANSI GBK"));
  // The A takes one cell and the two GBK characters (D6 D0 and 81 40) two each, so the cursor
  // stands in column 1 + 1 + 2 + 2 = 6 when ESC [6n asks for it.
  Receive("\x1b[1;31mA\x1b[0m\xd6\xd0\x81\x40\x1b[c\x1b[6n\x1b]0;Board\x07");
  EXPECT_EQ(W().Ansi()->RowText(0), QStringLiteral("A中\u4e02"));  // the last GBK only
  EXPECT_EQ(W().windowTitle(), QStringLiteral("Board"));
  Sent replies = Writes();
  ASSERT_GE(replies.size(), 1U);
  // Both queries came in one receive, and their replies leave together in one write, in the order
  // asked.
  EXPECT_EQ(replies.back(), "\x1b[?62;22c\x1b[1;6R");

  // Joins what was written from the press on, so a check does not depend on how many writes carry
  // the bytes.
  const auto sentBy = [&](auto press) {
    const size_t before = Writes().size();
    press();
    const Sent all = Writes();
    std::string out;
    for (size_t i = before; i < all.size(); ++i) out += all[i];
    return out;
  };
  QWidget* view = &V();
  EXPECT_EQ(sentBy([&] { QTest::keyClick(view, Qt::Key_Up); }), "\x1b[A");
  EXPECT_EQ(sentBy([&] { QTest::keyClick(view, Qt::Key_F1); }), "\x1bOP");
  EXPECT_EQ(sentBy([&] { QTest::keyClick(view, Qt::Key_F5, Qt::ShiftModifier); }), "\x1b[15;2~");
  EXPECT_EQ(sentBy([&] { QTest::keyClick(view, Qt::Key_Backspace); }), "\x7f");
  EXPECT_EQ(sentBy([&] { QTest::keyClick(view, Qt::Key_X, Qt::AltModifier); }), "\x1bx");
  // From here cursor keys send ESC O instead of ESC [, and pasted text is put between the 200~ and
  // 201~ marks. The checks above need the modes off, so the order matters.
  Receive("\x1b[?1h\x1b[?2004h");
  EXPECT_EQ(sentBy([&] { QTest::keyClick(view, Qt::Key_Up); }), "\x1bOA");
  EXPECT_EQ(sentBy([&] { Commit(view, QStringLiteral("中")); }), "\xd6\xd0");
  EXPECT_EQ(sentBy([&] { W().Ansi()->SendText(QStringLiteral("ls\n"), true); }),
            "\x1b[200~ls\r\x1b[201~");
  // Edit > Paste takes the same way.
  QApplication::clipboard()->setText(QStringLiteral("中\n"));
  EXPECT_EQ(sentBy([&] { W().Dispatch(PasteCommand); }), "\x1b[200~\xd6\xd0\r\x1b[201~");
}

TEST_F(AnsiTest, ColoursReachTheClientArea) {
  WriteIni("[Options]\r\nProfile=ANSI\r\nEncoding=UTF-8\r\n");
  Start();
  // The cells of row 0: the block in 0, red background in 1 and 2, the RGB background in 3 and 4,
  // palette entry 21 in 5 and 6, and the cursor in 7. Each sample below is taken at n * cw + cw /
  // 2, the middle of cell n.
  Receive("\x1b[1;31m\u2588\x1b[0m\x1b[41m  \x1b[0m\x1b[48;2;1;2;3m  \x1b[0m\x1b[48;5;21m  ");
  const QImage image = V().viewport()->grab().toImage();
  const int cw = V().CharWidth();
  const int y = V().LineHeight() / 2;
  // A full block in bold red: bright red.
  EXPECT_EQ(image.pixel(cw / 2, y) & 0xFFFFFF, kDefaultPalette[9]);
  EXPECT_EQ(image.pixel(cw + cw / 2, y) & 0xFFFFFF, kDefaultPalette[1]);
  EXPECT_EQ(image.pixel(3 * cw + cw / 2, y) & 0xFFFFFF, 0x010203U);
  // Entry 21 is 16 + 36 * 0 + 6 * 0 + 5, the strongest blue of the colour cube.
  EXPECT_EQ(image.pixel(5 * cw + cw / 2, y) & 0xFFFFFF, 0x0000ffU);           // cube 0,0,5
  EXPECT_EQ(image.pixel(7 * cw + cw / 2, y) & 0xFFFFFF, kDefaultPalette[7]);  // the cursor
  EXPECT_EQ(image.pixel(8 * cw + cw / 2, y) & 0xFFFFFF, kDefaultPalette[0]);
}

TEST_F(AnsiTest, TheWindowFitsTheScreenAndItsSizeIsKept) {
  WriteIni("[Options]\r\nProfile=ANSI\r\nColumns=40\r\nRows=12\r\n");
  Start();
  const QSize area = V().viewport()->size();
  EXPECT_EQ(area.width() / V().CharWidth(), 40);
  EXPECT_EQ(area.height() / V().LineHeight(), 12);
  // The frame around the client area keeps its size, so ten character widths more and two line
  // heights less turn 40 x 12 into 50 x 10.
  W().resize(W().size() + QSize(10 * V().CharWidth(), -2 * V().LineHeight()));
  QApplication::processEvents();
  EXPECT_EQ(W().Ansi()->Columns(), 50);
  EXPECT_EQ(W().Ansi()->Rows(), 10);
  // A character GB2312 cannot carry is not sent, and counted.
  const size_t before = Writes().size();
  Commit(&V(), QString::fromUcs4(U"\uac00a", 2));
  ASSERT_EQ(Writes().size(), before + 1);
  EXPECT_EQ(Writes().back(), "a");
  EXPECT_EQ(W().Ansi()->Unsent(), 1);
  // The settings are written as the window is destroyed, so the file can be read only after this.
  delete m_window.data();
  const std::string ini = ReadIni();
  EXPECT_NE(ini.find("Columns=50"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Rows=10"), std::string::npos) << ini;
}

}  // namespace
}  // namespace qilfen::test
