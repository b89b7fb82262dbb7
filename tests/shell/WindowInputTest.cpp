// Keys, input-method text and the right mouse button through the real window: the write
// calls that reach the port (one entry per call) and the input-mode transitions.
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>

#include "WindowTestSupport.h"
#include "shell/KeyInput.h"

namespace qilfen::test {
namespace {

using InputTest = WindowTest;

// The three input modes, matching the three expected columns of KeyCase. Failure messages print
// them as 0, 1 and 2.
enum Mode { Off, HzOn, AutoHz };

// Switches off first, so a mode is entered from the same state whatever ran before. The commands
// may write to the port themselves, so callers clear the recorded calls afterwards.
void EnterMode(TerminalWindow& w, Mode mode) {
  w.Dispatch(HzOffCommand);
  if (mode == HzOn) w.Dispatch(HzOnCommand);
  if (mode == AutoHz) w.Dispatch(AutoHzOnCommand);
}

using Sent = std::vector<std::string>;

// One key and what it must send in each mode. An entry in a Sent list is one write call, so {"#",
// "A"} means two writes of one byte, while {"!!"} is a single write of two. An empty list means
// nothing may be written.
struct KeyCase {
  const char* Name;
  int Key;
  Qt::KeyboardModifiers Mods;
  QString Text;  // empty: what QTest makes of the key
  Sent Off, HzOn, AutoHz;
};

void Press(QWidget* target, const KeyCase& k) {
  if (k.Text.isEmpty()) {
    QTest::keyClick(target, static_cast<Qt::Key>(k.Key), k.Mods);
  } else {
    // Some texts, such as a Chinese character with key code 0, cannot be made from a key by QTest,
    // so the press and release are built by hand and carry the text themselves.
    QKeyEvent press(QEvent::KeyPress, k.Key, k.Mods, k.Text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k.Key, k.Mods, k.Text);
    QApplication::sendEvent(target, &release);
  }
}

// With HZ input on, a character goes out as its GB2312 pair with the top bits cleared: D6 D0
// becomes 56 50, "VP". An ASCII letter takes its full-width pair, so "A" is A3 C1 and goes as
// "#A". The characters "~" and "{" stay single bytes, which lets the HZ delimiters be typed by
// hand. In the auto mode a CR is followed by "~{", which opens the next line's HZ text.
const std::vector<KeyCase>& KeyCases() {
  // Built once and shared by the three mode passes. The Backspace row differs by mode, 7F with HZ
  // input off and 08 otherwise, while control codes and arrow sequences are the same in all three.
  static const std::vector<KeyCase> kCases = {
      {"letter", Qt::Key_A, Qt::ShiftModifier, "A", {"A"}, {"#", "A"}, {"#", "A"}},
      {"space", Qt::Key_Space, Qt::NoModifier, " ", {" "}, {"!!"}, {"!!"}},
      {"tilde", Qt::Key_AsciiTilde, Qt::ShiftModifier, "~", {"~"}, {"~"}, {"~"}},
      {"brace", Qt::Key_BraceLeft, Qt::ShiftModifier, "{", {"{"}, {"{"}, {"{"}},
      {"bar", Qt::Key_Bar, Qt::ShiftModifier, "|", {"|"}, {"#", "|"}, {"#", "|"}},
      {"z", Qt::Key_Z, Qt::NoModifier, "z", {"z"}, {"#", "z"}, {"#", "z"}},
      {"backspace", Qt::Key_Backspace, Qt::NoModifier, "", {"\x7f"}, {"\b"}, {"\b"}},
      {"return", Qt::Key_Return, Qt::NoModifier, "", {"\r"}, {"\r"}, {"\r", "~{"}},
      {"enter", Qt::Key_Enter, Qt::KeypadModifier, "", {"\r"}, {"\r"}, {"\r", "~{"}},
      {"tab", Qt::Key_Tab, Qt::NoModifier, "", {"\t"}, {"\t"}, {"\t"}},
      {"escape", Qt::Key_Escape, Qt::NoModifier, "", {"\x1b"}, {"\x1b"}, {"\x1b"}},
      {"ctrl a", Qt::Key_A, Qt::ControlModifier, "", {"\x01"}, {"\x01"}, {"\x01"}},
      {"ctrl m", Qt::Key_M, Qt::ControlModifier, "", {"\r"}, {"\r"}, {"\r", "~{"}},
      {"ctrl [", Qt::Key_BracketLeft, Qt::ControlModifier, "", {"\x1b"}, {"\x1b"}, {"\x1b"}},
      // Ctrl+H types Backspace's code, so it goes out as Backspace does.
      {"ctrl h", Qt::Key_H, Qt::ControlModifier, "", {"\x7f"}, {"\b"}, {"\b"}},
      {"ctrl shift _",
       Qt::Key_Underscore,
       Qt::ControlModifier | Qt::ShiftModifier,
       "",
       {"\x1f"},
       {"\x1f"},
       {"\x1f"}},
      {"ctrl 2", Qt::Key_2, Qt::ControlModifier, "", {}, {}, {}},  // NUL sends nothing
      {"left", Qt::Key_Left, Qt::NoModifier, "", {"\x1b[D"}, {"\x1b[D"}, {"\x1b[D"}},
      {"right", Qt::Key_Right, Qt::NoModifier, "", {"\x1b[C"}, {"\x1b[C"}, {"\x1b[C"}},
      {"up", Qt::Key_Up, Qt::NoModifier, "", {"\x1b[A"}, {"\x1b[A"}, {"\x1b[A"}},
      {"down", Qt::Key_Down, Qt::NoModifier, "", {"\x1b[B"}, {"\x1b[B"}, {"\x1b[B"}},
      {"home", Qt::Key_Home, Qt::NoModifier, "", {"\x1b[H"}, {"\x1b[H"}, {"\x1b[H"}},
      {"end", Qt::Key_End, Qt::NoModifier, "", {"\x1b[K"}, {"\x1b[K"}, {"\x1b[K"}},
      // Delete sends its one byte and nothing for the text the platform may attach.
      {"delete", Qt::Key_Delete, Qt::NoModifier, "\x7f", {"\x7f"}, {"\x7f"}, {"\x7f"}},
      {"ctrl left", Qt::Key_Left, Qt::ControlModifier, "", {}, {}, {}},
      {"insert", Qt::Key_Insert, Qt::NoModifier, "", {}, {}, {}},
      {"page up", Qt::Key_PageUp, Qt::NoModifier, "", {}, {}, {}},
      {"f1", Qt::Key_F1, Qt::NoModifier, "", {}, {}, {}},
      {"alt x", Qt::Key_X, Qt::AltModifier, "x", {}, {}, {}},
      {"hanzi",
       0,
       Qt::NoModifier,
       QString::fromUtf8("中"),
       {"\xd6", "\xd0"},
       {"V", "P"},
       {"V", "P"}},
      {"full-width comma",
       0,
       Qt::NoModifier,
       QString::fromUtf8("，"),
       {"\xa3", "\xac"},
       {"#", ","},
       {"#", ","}},
      // Latin-1 characters go out as their GB2312 pairs; one without a pair goes not at all.
      {"latin-1",
       0,
       Qt::NoModifier,
       QString::fromUtf8("é"),
       {"\xa8", "\xa6"},
       {"(", "&"},
       {"(", "&"}},
      {"degree",
       0,
       Qt::NoModifier,
       QString::fromUtf8("°"),
       {"\xa1", "\xe3"},
       {"!", "c"},
       {"!", "c"}},
      {"latin-1 without a pair", 0, Qt::NoModifier, QString::fromUtf8("©"), {}, {}, {}},
      {"no 8-bit form", 0, Qt::NoModifier, QString::fromUtf8("€"), {}, {}, {}},
  };
  return kCases;
}

TEST_F(InputTest, KeysSendTheirCodesInEachMode) {
  Start();
  for (Mode mode : {Off, HzOn, AutoHz}) {
    EnterMode(W(), mode);
    for (const KeyCase& k : KeyCases()) {
      // Cleared for each key, so a row is compared with its own writes alone and not with those of
      // the mode switch.
      m_driver.ClearCalls();
      // Keys go to the child of the view that has the focus, if there is one, and otherwise to the
      // view itself.
      Press(V().focusWidget() ? V().focusWidget() : &V(), k);
      const auto& expected = mode == Off ? k.Off : mode == HzOn ? k.HzOn : k.AutoHz;
      EXPECT_EQ(Writes(), expected) << k.Name << " in mode " << mode;
    }
  }
  // The table contains Tab, which Qt would normally use to move the focus. It must be sent to the
  // port instead.
  EXPECT_EQ(QApplication::focusWidget(), &V()) << "Tab moved the focus";
}

TEST_F(InputTest, InputMethodTextIsSentAsGb2312Bytes) {
  Start();
  for (Mode mode : {Off, HzOn}) {
    EnterMode(W(), mode);
    m_driver.ClearCalls();
    // One commit can hold several characters, and each is sent as if typed. With HZ input on, CE
    // C4 becomes "N" and "D", and the plain "a" becomes "#" and "a".
    QInputMethodEvent event;
    event.setCommitString(QString::fromUtf8("中文a"));
    QApplication::sendEvent(&V(), &event);
    const Sent expected = mode == Off ? Sent{"\xd6", "\xd0", "\xce", "\xc4", "a"}
                                      : Sent{"V", "P", "N", "D", "#", "a"};
    EXPECT_EQ(Writes(), expected) << mode;
  }
  // Qt asks this before it lets an input method work on a widget. The cast uses the public QWidget
  // function, and the virtual call still reaches an override in the view.
  EXPECT_TRUE(static_cast<QWidget&>(V()).inputMethodQuery(Qt::ImEnabled).toBool());
}

TEST(KeyInputTest, TypedTextCountsWhatItLeavesOut) {
  int skipped = 0;
  EXPECT_EQ(TextToCodes(QString::fromUtf8("a\u00a9\u00b0\u20ac\u4e2d"), &skipped),
            (std::vector<unsigned char>{'a', 0xA1, 0xE3, 0xD6, 0xD0}));
  EXPECT_EQ(skipped, 2);
  QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\u00a9"));
  const KeyCodes codes = TranslateKeyEvent(key);
  EXPECT_TRUE(codes.Chars.empty());
  EXPECT_EQ(codes.Skipped, 1);
}

TEST_F(InputTest, ModeTransitions) {
  Start();
  // The flags and writes expected after one action. HzInputOff and AutoHz are the state the step
  // leaves, not the one it starts from.
  struct Step {
    const char* Action;  // a command number or "right"
    bool HzInputOff;
    bool AutoHz;
    Sent Expected;
  };
  // The order matters, because each step starts from the state the one before left. Command 101
  // after 103 keeps the auto flag, and a repeated 103 writes "~{" again. A right click out of the
  // auto mode clears that flag, and the next click turns HZ input on without bringing it back.
  const std::vector<Step> steps = {
      {"101", false, false, {}},   {"102", true, false, {}},     {"103", false, true, {"~{"}},
      {"101", false, true, {}},    {"103", false, true, {"~{"}}, {"right", true, false, {}},
      {"right", false, false, {}}, {"right", true, false, {}},   {"102", true, false, {}},
  };
  for (const Step& s : steps) {
    // Cleared before the action, so the opening "~{" is counted only for the step that caused it.
    m_driver.ClearCalls();
    Receive("x");  // leaves every line clean
    if (std::string(s.Action) == "right") {
      QTest::mouseClick(V().viewport(), Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    } else {
      W().Dispatch(std::stoi(s.Action));
    }
    EXPECT_EQ(W().Mode().HzInputOff, s.HzInputOff) << s.Action;
    EXPECT_EQ(W().Mode().AutoHzAfterReturn, s.AutoHz) << s.Action;
    EXPECT_EQ(Writes(), s.Expected) << s.Action;
    // Every change redraws the whole screen (which leaves it clean) and shows the caret.
    for (int i = 0; i < B().Count(); ++i) ASSERT_TRUE(B().At(i).Clean) << s.Action;
    EXPECT_TRUE(V().CaretShown()) << s.Action;
    // The caret's shape shows the mode: two pixels high when HZ input is off, and some other
    // height when it is on. The comparison checks both directions.
    EXPECT_EQ(V().CaretRect().height() == 2, s.HzInputOff) << s.Action;
  }
}

TEST_F(InputTest, EveryRightPressTogglesEvenAsADoubleClick) {
  Start();
  // Three toggles in each round amount to one change: from off the state goes on, off, on. If the
  // double-click event did not count, two toggles would cancel out and the state would never
  // change between rounds.
  for (bool expectedOff : {false, true, false, true}) {
    QTest::mouseDClick(V().viewport(), Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    // A double click is a press, a release, a second press and release, and the double click.
    EXPECT_EQ(W().Mode().HzInputOff, expectedOff);
  }
}

TEST_F(InputTest, AltLetterOpensItsMenuAndTypesNothing) {
  Start();
  m_driver.ClearCalls();
  QTest::keyClick(&V(), Qt::Key_C, Qt::AltModifier);
  auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->title(), "&Communication");
  popup->close();
  // Lets the closing of the menu finish before the writes are checked and the next key is sent.
  QApplication::processEvents();
  EXPECT_TRUE(Writes().empty());
  // The same letter without Alt must be ordinary input again: no menu opens, and "c" goes to the
  // port.
  QTest::keyClick(&V(), Qt::Key_C);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(Writes(), (Sent{"c"}));
}

// There is no local echo: typed characters go to the port one write each, and the first screen
// line stays empty until something is received.
TEST_F(InputTest, NothingTypedReachesTheScreen) {
  Start();
  m_driver.ClearCalls();
  QTest::keyClicks(&V(), "hello");
  EXPECT_EQ(B().At(0).Length(), 0);
  EXPECT_EQ(Writes(), (Sent{"h", "e", "l", "l", "o"}));
}

}  // namespace
}  // namespace qilfen::test
