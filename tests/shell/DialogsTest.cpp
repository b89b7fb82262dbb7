// Transfer records (fill and apply) and the dialogs driven through their widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/Dialogs.h"
#include "shell/Transfers.h"
#include "shell/dialogs/AboutDialog.h"
#include "shell/dialogs/ConfigureDialog.h"
#include "shell/dialogs/DelimiterDialog.h"
#include "shell/dialogs/DialDialog.h"
#include "shell/dialogs/HelpWindow.h"

using namespace qilfen;

namespace {

// ---------------------------------------------------------------------------------------
// Helpers

// Fifteen selection states written as digits for the controls 101..115 in order; blanks
// separate the groups for reading: rate, parity, port, data bits, stop bits.
ConfigureTransfer Slots(const char* digits) {
  // Position i in the text stands for control 101 + i. For example "0100 001 1000 01 10" sets
  // slots 1, 6, 7, 12 and 13, which are the controls 102, 107, 108, 113 and 114.
  ConfigureTransfer t;
  int i = 0;
  for (const char* p = digits; *p; ++p) {
    if (*p == ' ') continue;
    // at() checks the index, so a text with too many digits throws instead of writing past the
    // record.
    t.Slots.at(i++) = static_cast<uint16_t>(*p - '0');
  }
  // A text with too few digits is reported with the text itself, but the record is still returned,
  // because a fatal assertion cannot be used in a function that returns a value.
  EXPECT_EQ(i, 15) << digits;
  return t;
}

// The reverse of Slots(). Tests compare these texts rather than the records, so a failure shows
// the five groups side by side. A blank goes in before the indexes 4, 7, 11 and 13, where a new
// group starts.
std::string Digits(const ConfigureTransfer& t) {
  std::string s;
  const int groupEnds[] = {4, 7, 11, 13};
  for (int i = 0; i < 15; ++i) {
    for (int end : groupEnds) {
      if (i == end) s += ' ';
    }
    // Each slot gives one character, so the positions stay aligned even for values other than 0
    // and 1: a slot left at 7 shows as '7'.
    s += static_cast<char>('0' + t.Slots[i]);
  }
  return s;
}

// Stop bits come before data bits here, while the digit texts have data bits before stop bits. The
// defaults are therefore Settings('1', 24, 'n', '1', '8') on one side and "0100 001 1000 01 10" on
// the other. The baud code 24 belongs to the button labelled 2400. Members not named here keep the
// values of a new TerminalSettings.
TerminalSettings Settings(char port, uint16_t baud, char parity, char stop, char data) {
  TerminalSettings s;
  s.CommPort = port;
  s.BaudCode = baud;
  s.Parity = parity;
  s.StopBits = stop;
  s.DataBits = data;
  return s;
}

// Notes the settings as they are at each close, so the order of the steps shows.
struct RecordingCloser : PortCloser {
  // Keeps a reference, so it must be given the same object that the tested function changes, and
  // that object must outlive the closer.
  explicit RecordingCloser(const TerminalSettings& s) : Watched(s) {}
  // push_back copies the settings, which freezes them at this moment although Watched goes on
  // changing.
  void ClosePort() override { Seen.push_back(Watched); }
  const TerminalSettings& Watched;
  // One entry per close, so its size is also the number of closes.
  std::vector<TerminalSettings> Seen;
};

// Key and focus tests need this, since QApplication::focusWidget() is null while no window of the
// program is active. The ASSERT leaves only this helper: the failure is recorded, but the calling
// test carries on.
void ShowAndActivate(QWidget* w) {
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// Searches all descendants by object name and type. A missing widget is recorded as a failure and
// null is returned, so a caller that wants to go on after a failure has to check the pointer.
template <typename T>
T* Child(QWidget* root, const char* name) {
  T* w = root->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// A click where the user would click: on the button's indicator or label, which need
// not cover the middle of a widget that its layout stretched.
void ClickRadio(QRadioButton* r) {
  QStyleOptionButton option;
  option.initFrom(r);
  // initFrom() takes over only the general widget state. The style needs the label too, or the
  // clickable rectangle would not take in the width of the text.
  option.text = r->text();
  const QRect area = r->style()->subElementRect(QStyle::SE_RadioButtonClickRect, &option, r);
  QTest::mouseClick(r, Qt::LeftButton, Qt::NoModifier, area.center());
}

// Typing as the keyboard does it, also for characters beyond ASCII.
void Type(QWidget* w, const QString& text) {
  for (QChar c : text) {
    // QTest::keyClick() derives the key from an ASCII character. Anything from 0x80 up has no such
    // key, so it is sent as an unknown key that carries its text.
    if (c.unicode() < 0x80) {
      QTest::keyClick(w, c.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
}

// The widgets that Tab visits, in focus-chain order, starting from start.
QStringList TabChain(QWidget* root, QWidget* start) {
  // Works on a dialog that has not been shown as well, because isVisibleTo(root) asks whether the
  // widget would be visible if root were.
  QStringList names;
  QWidget* w = start;
  // The focus chain is a ring, and the loop normally ends on coming back to start. The limit ends
  // it as well if start never turns up again.
  for (int guard = 0; guard < 200; ++guard) {
    // Qt's own inner widgets (an editable combo box's line edit) have no name.
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(root) && w->isEnabled() &&
        root->isAncestorOf(w) && !w->objectName().isEmpty()) {
      names << w->objectName();
    }
    // The chain also holds widgets that take no Tab focus, so the step is made whether or not the
    // name was added. Start is tested after the step, which lists it once, at the front.
    w = w->nextInFocusChain();
    if (w == start) break;
  }
  return names;
}

using DialogFactory = std::function<std::unique_ptr<QDialog>()>;

// Lets a table name a dialog class without building it. A widget is created only when the row is
// run, and each call gives a new dialog without a parent.
template <typename D>
DialogFactory Make() {
  return [] { return std::make_unique<D>(); };
}

// Runs action on the modal dialog once it is open. The returned guard rejects a dialog
// still open much later, so a test whose action failed cannot hang the run; it stops
// when the test drops it.
std::unique_ptr<QTimer> WhenModalOpens(const std::function<void(QDialog*)>& action, bool* ran) {
  *ran = false;
  // Call this before the function that opens the dialog: that function blocks, and the zero timer
  // fires once its event loop runs. The action is copied into the timer, but ran is a bare
  // pointer, so the caller's flag has to live until then.
  QTimer::singleShot(0, [action, ran] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // With no modal dialog open the action is skipped and *ran stays false, which the tests check
    // after the call returns.
    if (!dialog) return;
    *ran = true;
    action(dialog);
  });
  auto guard = std::make_unique<QTimer>();
  guard->setSingleShot(true);
  // Deleting the timer also drops this connection. The caller therefore has to keep the returned
  // pointer in a variable until the dialog has ended, or the guard is gone at once.
  QObject::connect(guard.get(), &QTimer::timeout, [] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
  });
  guard->start(10000);
  return guard;
}

// ---------------------------------------------------------------------------------------
// ConfigureTransfer

struct FillConfigureCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must differ from the other rows.
  const char* Name;
  TerminalSettings Settings;
  // The expected slots in the notation of Slots().
  const char* Record;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it the
// struct would appear as a dump of its bytes.
void PrintTo(const FillConfigureCase& c, std::ostream* os) { *os << c.Name; }

class FillConfigureTest : public testing::TestWithParam<FillConfigureCase> {};

// The expected text goes through Slots() and back through Digits(), so a row with the wrong number
// of digits is reported as well.
TEST_P(FillConfigureTest, EachSlotIsSetExactlyWhenItsSettingHasItsValue) {
  EXPECT_EQ(Digits(FillConfigureTransfer(GetParam().Settings)), Digits(Slots(GetParam().Record)));
}

// Taking "last_choices": port '4' sets the fourth port slot, code 96 the fourth rate slot, 'n' the
// third parity slot, '8' the second data bits slot and '2' the second stop bits slot, giving "0001
// 001 0001 01 01". Letters are matched exactly, so an upper case 'N' leaves the parity group
// empty.
INSTANTIATE_TEST_SUITE_P(
    Rows, FillConfigureTest,
    testing::Values(
        FillConfigureCase{"defaults", Settings('1', 24, 'n', '1', '8'), "0100 001 1000 01 10"},
        FillConfigureCase{"first_choices", Settings('1', 12, 'o', '1', '7'), "1000 100 1000 10 10"},
        FillConfigureCase{"last_choices", Settings('4', 96, 'n', '2', '8'), "0001 001 0001 01 01"},
        FillConfigureCase{"middle_choices", Settings('3', 48, 'e', '2', '7'),
                          "0010 010 0010 10 01"},
        FillConfigureCase{"com2", Settings('2', 24, 'n', '1', '8'), "0100 001 0100 01 10"},
        // Values only the settings file can hold show no button of their group.
        FillConfigureCase{"outside_the_choices", Settings('C', 1152, 'x', '3', '9'),
                          "0000 000 0000 00 00"},
        FillConfigureCase{"empty_settings", Settings('\0', 0, '\0', '\0', '\0'),
                          "0000 000 0000 00 00"},
        FillConfigureCase{"upper_case_letters", Settings('1', 24, 'N', '1', '8'),
                          "0100 000 1000 01 10"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct ApplyConfigureCase {
  const char* Name;
  TerminalSettings Before;
  const char* Record;
  // Decides whether leaving a port closes it: the rows expect a close for 0 and above, and none
  // for -1.
  int16_t ComDeviceId;
  TerminalSettings After;
  // The number of ClosePort() calls, one for each change of port while the id is not negative.
  int Closes;
};

void PrintTo(const ApplyConfigureCase& c, std::ostream* os) { *os << c.Name; }

class ApplyConfigureTest : public testing::TestWithParam<ApplyConfigureCase> {};

// Compares the five members one by one first, so a failure names the member at fault. The
// comparison of the whole object then also covers the members that the record does not carry.
TEST_P(ApplyConfigureTest, StoresTheButtonsAndClosesAPortLeft) {
  const auto& c = GetParam();
  TerminalSettings settings = c.Before;
  // Bound to the working copy that is passed to ApplyConfigureTransfer(), not to the const row.
  RecordingCloser closer(settings);
  ApplyConfigureTransfer(Slots(c.Record), settings, c.ComDeviceId, closer);
  EXPECT_EQ(settings.BaudCode, c.After.BaudCode);
  EXPECT_EQ(settings.Parity, c.After.Parity);
  EXPECT_EQ(settings.StopBits, c.After.StopBits);
  EXPECT_EQ(settings.CommPort, c.After.CommPort);
  EXPECT_EQ(settings.DataBits, c.After.DataBits);
  EXPECT_EQ(settings, c.After) << "the texts must not change";
  EXPECT_EQ(static_cast<int>(closer.Seen.size()), c.Closes);
}

// Matches the record "0100 001 1000 01 10". Most rows below start here, so their digits show
// directly which group is changed.
const TerminalSettings kDefaults = Settings('1', 24, 'n', '1', '8');

// The groups differ when nothing is selected: rate, parity and port keep their old values, while
// stop bits become '2' and data bits '8'. In "two_ports_in_turn" the record "0101" takes the port
// from '1' to '2' and then to '4', which makes two closes. In "two_parities_last_wins" the record
// "110" stores 'o' and then 'e', so 'e' remains.
INSTANTIATE_TEST_SUITE_P(
    Rows, ApplyConfigureTest,
    testing::Values(
        ApplyConfigureCase{"unchanged_ok", kDefaults, "0100 001 1000 01 10", 0, kDefaults, 0},
        ApplyConfigureCase{"every_group_changed", kDefaults, "0001 100 0010 10 01", 0,
                           Settings('3', 96, 'o', '2', '7'), 1},
        ApplyConfigureCase{"other_port_with_positive_id", kDefaults, "0100 001 0001 01 10", 3,
                           Settings('4', 24, 'n', '1', '8'), 1},
        ApplyConfigureCase{"other_port_while_id_negative", kDefaults, "0100 001 0100 01 10", -1,
                           Settings('2', 24, 'n', '1', '8'), 0},
        ApplyConfigureCase{"same_port_while_open", Settings('3', 24, 'n', '1', '8'),
                           "1000 001 0010 01 10", 7, Settings('3', 12, 'n', '1', '8'), 0},
        // No rate chosen: the old code stays instead of becoming 0.
        ApplyConfigureCase{"no_rate_keeps_odd_code", Settings('1', 1152, 'n', '1', '8'),
                           "0000 001 1000 01 10", 0, Settings('1', 1152, 'n', '1', '8'), 0},
        ApplyConfigureCase{"no_rate_keeps_zero_code", Settings('1', 0, 'n', '1', '8'),
                           "0000 001 1000 01 10", 0, Settings('1', 0, 'n', '1', '8'), 0},
        ApplyConfigureCase{"no_parity_keeps_parity", Settings('1', 24, 'x', '1', '8'),
                           "0100 000 1000 01 10", 0, Settings('1', 24, 'x', '1', '8'), 0},
        ApplyConfigureCase{"no_stop_bits_gives_2", kDefaults, "0100 001 1000 01 00", 0,
                           Settings('1', 24, 'n', '2', '8'), 0},
        ApplyConfigureCase{"no_data_bits_gives_8", Settings('1', 24, 'n', '1', '7'),
                           "0100 001 1000 00 10", 0, kDefaults, 0},
        ApplyConfigureCase{"no_port_keeps_port_and_closes_nothing",
                           Settings('C', 24, 'n', '1', '8'), "0100 001 0000 01 10", 0,
                           Settings('C', 24, 'n', '1', '8'), 0},
        ApplyConfigureCase{"nothing_selected", Settings('C', 1152, 'x', '1', '7'),
                           "0000 000 0000 00 00", 0, Settings('C', 1152, 'x', '2', '8'), 0},
        ApplyConfigureCase{"port_from_outside_the_choices", Settings('C', 24, 'n', '1', '8'),
                           "0100 001 1000 01 10", 0, kDefaults, 1},
        // A record with two ports selected is walked in turn: each change closes.
        ApplyConfigureCase{"two_ports_in_turn", kDefaults, "0100 001 0101 01 10", 0,
                           Settings('4', 24, 'n', '1', '8'), 2},
        ApplyConfigureCase{"two_parities_last_wins", kDefaults, "0100 110 1000 01 10", 0,
                           Settings('1', 24, 'e', '1', '8'), 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// The record changes all five groups, so every member has an old and a new value that can be told
// apart. The single snapshot taken in ClosePort() then shows which members were written before the
// close and which were still waiting.
TEST(ApplyConfigureOrder, PortClosesAfterRateParityAndStopBitsBeforePortAndDataBits) {
  TerminalSettings settings = kDefaults;
  RecordingCloser closer(settings);
  ApplyConfigureTransfer(Slots("0001 010 0001 10 01"), settings, 0, closer);
  // Fatal on purpose, since the next line reads the first snapshot.
  ASSERT_EQ(closer.Seen.size(), 1u);
  const TerminalSettings& atClose = closer.Seen[0];
  EXPECT_EQ(atClose.BaudCode, 96);
  EXPECT_EQ(atClose.Parity, 'e');
  EXPECT_EQ(atClose.StopBits, '2');
  EXPECT_EQ(atClose.CommPort, '1') << "closed before CommPort changes";
  EXPECT_EQ(atClose.DataBits, '8') << "data bits come last";
  EXPECT_EQ(settings, Settings('4', 96, 'e', '2', '7'));
}

// Covers 4 ports, 4 rates, 3 parities, 2 stop bits and 2 data bits, 192 combinations in all.
TEST(ConfigureRoundTrip, FillThenApplyKeepsEveryOfferedCombination) {
  for (char port : {'1', '2', '3', '4'}) {
    for (uint16_t baud : {12, 24, 48, 96}) {
      for (char parity : {'o', 'e', 'n'}) {
        for (char stop : {'1', '2'}) {
          for (char data : {'7', '8'}) {
            const TerminalSettings before = Settings(port, baud, parity, stop, data);
            TerminalSettings settings = before;
            RecordingCloser closer(settings);
            // With the id 0 a change of port would call the closer, so an empty list proves that
            // the port was never seen as different, not even for a moment.
            ApplyConfigureTransfer(FillConfigureTransfer(before), settings, 0, closer);
            EXPECT_EQ(settings, before) << port << baud << parity << stop << data;
            EXPECT_TRUE(closer.Seen.empty());
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// DelimiterTransfer

DelimiterSet SetOf(const unsigned char (&c)[8]) {
  // The order of the bytes is the order of the transfer slots and of the fields 101 to 108: system
  // front, system end, display front, display end, with two bytes each. The array reference in the
  // parameter makes the compiler refuse any other length.
  DelimiterSet s;
  s.SystemFront1 = c[0];
  s.SystemFront2 = c[1];
  s.SystemEnd1 = c[2];
  s.SystemEnd2 = c[3];
  s.DisplayFront1 = c[4];
  s.DisplayFront2 = c[5];
  s.DisplayEnd1 = c[6];
  s.DisplayEnd2 = c[7];
  return s;
}

// The row with eight different digits would reveal two swapped positions, which the default row
// cannot do, as '~' and the blanks repeat in it.
TEST(DelimiterTransfer, FillPutsEachPositionInItsSlotWithANul) {
  const unsigned char rows[][8] = {
      {'~', '{', '~', '}', ' ', ' ', ' ', ' '},  // the defaults
      {'1', '2', '3', '4', '5', '6', '7', '8'},  // every position distinct
      {'~', '{', '~', 0, 0xE9, 0, 0xFF, '<'},    // NULs and 8-bit bytes
  };
  for (const auto& row : rows) {
    const DelimiterTransfer t = FillDelimiterTransfer(SetOf(row));
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(t.Slots[i][0], row[i]) << "slot " << i;
      EXPECT_EQ(t.Slots[i][1], 0) << "slot " << i;
    }
  }
  // A new DelimiterSet already holds the defaults, and slot 1 is SystemFront2, the '{' of the
  // opening pair.
  EXPECT_EQ(FillDelimiterTransfer(DelimiterSet{}).Slots[1][0], '{');
}

TEST(DelimiterTransfer, ApplyCopiesTheFirstByteOfEachSlotToItsPosition) {
  const unsigned char rows[][8] = {
      {'1', '2', '3', '4', '5', '6', '7', '8'},
      {'~', '{', '~', 0, 0xE9, 0, 0xFF, '<'},
      {0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& row : rows) {
    DelimiterTransfer t;
    for (int i = 0; i < 8; ++i) t.Slots[i] = {row[i], 'x'};  // the second byte plays no part
    // Starts out with the defaults, so the row of zeros also shows that a NUL is stored like any
    // other byte and does not mean "keep the old value".
    DelimiterSet set;
    ApplyDelimiterTransfer(t, set);
    EXPECT_EQ(set, SetOf(row));
  }
}

// ---------------------------------------------------------------------------------------
// DialTransfer

struct DialCase {
  const char* Name;
  // Go into DialStart and PhoneNumber of the settings.
  std::string Prefix, Number;
  // What is read back from the record, at most 50 characters each.
  std::string ExpectedPrefix, ExpectedNumber;
};

void PrintTo(const DialCase& c, std::ostream* os) { *os << c.Name; }

class DialTransferTest : public testing::TestWithParam<DialCase> {};

// Fills the record and reads it back through the two accessor functions. The terminator is then
// looked at directly, because the accessors would hide a missing one: they stop at the end of a
// full field anyway.
TEST_P(DialTransferTest, FillCutsTo50AndTheTextsReadBackUpToTheNul) {
  const auto& c = GetParam();
  TerminalSettings s;
  s.DialStart = c.Prefix;
  s.PhoneNumber = c.Number;
  const DialTransfer t = FillDialTransfer(s);
  EXPECT_EQ(DialTransferPrefix(t), c.ExpectedPrefix);
  EXPECT_EQ(DialTransferNumber(t), c.ExpectedNumber);
  // For a text of 50 characters this reads index 50, so the array needs room for 51.
  EXPECT_EQ(t.DialStart[c.ExpectedPrefix.size()], '\0');
  EXPECT_EQ(t.PhoneNumber[c.ExpectedNumber.size()], '\0');
}

// In "sixty_cut" the prefix is 49 times 'A' followed by 11 letters, 60 in all. The first 50 are
// kept, which leaves the letter 'B' as the last one. The eight-bit row checks that bytes from 0x80
// up pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rows, DialTransferTest,
    testing::Values(DialCase{"defaults", "ATDT", "555-0100", "ATDT", "555-0100"},
                    DialCase{"empty", "", "", "", ""},
                    DialCase{"fifty", std::string(50, 'P'), std::string(50, '9'),
                             std::string(50, 'P'), std::string(50, '9')},
                    DialCase{"sixty_cut", std::string(49, 'A') + "BCDEFGHIJKL",
                             std::string(60, '7'), std::string(49, 'A') + "B",
                             std::string(50, '7')},
                    DialCase{"eight_bit_bytes", "AT\xE9", "\xFF\x80 1", "AT\xE9", "\xFF\x80 1"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DialTransfer, ARecordWithoutNulReadsAtMost50Characters) {
  DialTransfer t;
  // fill() overwrites every element, the place of the terminator included, so the reader has to
  // stop by count.
  t.DialStart.fill('x');
  t.PhoneNumber.fill('5');
  EXPECT_EQ(DialTransferPrefix(t), std::string(50, 'x'));
  EXPECT_EQ(DialTransferNumber(t), std::string(50, '5'));
}

// ---------------------------------------------------------------------------------------
// Captions, control texts and button roles

struct TextCase {
  const char* Dialog;
  DialogFactory Make;
  std::vector<std::pair<const char*, const char*>> Texts;  // object name, text
};

// Push buttons and radio buttons both come in through QAbstractButton. Button texts still contain
// the '&' of their shortcut, so "O&k" is compared with it. A widget of another kind gives a text
// that will not match a row by accident.
QString TextOf(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  return QStringLiteral("<no text>");
}

TEST(DialogTexts, CaptionsAndControlTextsAreExact) {
  const TextCase rows[] = {
      {"Configure",
       Make<ConfigureDialog>(),
       {{"id101", "1200"},
        {"id102", "2400"},
        {"id103", "4800"},
        {"id104", "9600"},
        {"id105", "Odd"},
        {"id106", "Even"},
        {"id107", "None"},
        {"id108", "Com1"},
        {"id109", "Com2"},
        {"id110", "Com3"},
        {"id111", "Com4"},
        {"id114", "1"},
        {"id115", "2"},
        {"id112", "7"},
        {"id113", "8"},
        {"id1", "O&k"},
        {"id2", "&Cancel"}}},
      {"Delimitation",
       Make<DelimiterDialog>(),
       {{"labelFront", "front"},
        {"labelEnd", "end"},
        {"labelSystemUse", "System use "},
        {"labelDisplayAs", " Display as "},
        {"labelFront1", "1"},
        {"labelFront2", "2"},
        {"labelEnd1", "1"},
        {"labelEnd2", "2"},
        {"id1", "OK"},
        {"id2", "Cancel"},
        {"labelSymbol", "Symbol "}}},
      {"Dial",
       Make<DialDialog>(),
       {{"labelPhoneNumber", "Phone Number"},
        {"id1", "&Ok"},
        {"id2", "&Cancel"},
        {"labelDialString", "Dial String"}}},
      {"About",
       Make<AboutDialog>(),
       {{"labelTitle", "Qilfen 1.5"}, {"labelBy", "by"}, {"id1", "OK"}}},
  };
  // In the same order as the rows above, and n moves on with them. A new dialog has to be added at
  // the same position in both lists.
  const QString captions[] = {"Configuration", "HZ Delimiter", "Dial", "About Qilfen"};
  int n = 0;
  for (const auto& row : rows) {
    auto dialog = row.Make();
    EXPECT_EQ(dialog->objectName(), QString::fromLatin1(row.Dialog));
    EXPECT_EQ(dialog->windowTitle(), captions[n++]);
    for (const auto& [name, text] : row.Texts) {
      // Child() has already reported a missing widget, so the comparison is just skipped and the
      // remaining names are still checked.
      if (auto* w = Child<QWidget>(dialog.get(), name)) {
        EXPECT_EQ(TextOf(w), QString::fromLatin1(text)) << row.Dialog << " " << name;
      }
    }
  }
}

// A group box only draws the frame, while the button group makes the buttons exclude one another.
// Both are checked, since either could be wrong while the other is right.
TEST(DialogTexts, ConfigureRadioButtonsSitInTheirGroupBoxesAndButtonGroups) {
  ConfigureDialog dialog;
  const std::pair<const char*, std::vector<int>> groups[] = {
      {"Baud Rate", {101, 102, 103, 104}},
      {"Parity", {105, 106, 107}},
      {"Comunication Port", {108, 109, 110, 111}},
      {"Stop Bits", {114, 115}},
      {"Data Bits", {112, 113}},
  };
  QSet<QButtonGroup*> seenGroups;
  for (const auto& [title, ids] : groups) {
    QButtonGroup* group = dialog.Radio(ids[0])->group();
    ASSERT_NE(group, nullptr);
    // A button group seen before would mean that two boxes share it, and a choice in one would
    // then clear the other.
    EXPECT_FALSE(seenGroups.contains(group)) << title;
    seenGroups.insert(group);
    // Together with the check of each id below, the count shows that the group has these buttons
    // and no others.
    EXPECT_EQ(group->buttons().size(), static_cast<qsizetype>(ids.size())) << title;
    for (int id : ids) {
      QRadioButton* r = dialog.Radio(id);
      ASSERT_NE(r, nullptr) << id;
      EXPECT_EQ(r->group(), group) << id;
      EXPECT_EQ(group->id(r), id);
      // Looks at the direct parent, so a radio button inside a further container within the box
      // would fail here.
      auto* box = qobject_cast<QGroupBox*>(r->parentWidget());
      ASSERT_NE(box, nullptr) << id;
      EXPECT_EQ(box->title(), QString::fromLatin1(title)) << id;
    }
  }
}

TEST(DialogTexts, AboutShowsItsIconDisabledWithTaglineAndAuthor) {
  AboutDialog dialog;
  auto* icon = Child<QLabel>(&dialog, "aboutIcon");
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->isEnabled());
  EXPECT_EQ(icon->pixmap().size(), QSize(32, 16));
  auto* title = Child<QLabel>(&dialog, "labelTitle");
  EXPECT_NE(title->frameShape(), QFrame::NoFrame);
  EXPECT_TRUE(title->alignment() & Qt::AlignHCenter);
  // Only the presence of these two texts is checked, not their wording. trimmed() keeps a text
  // made of blanks from passing.
  for (const char* name : {"labelTagline", "labelAuthor"}) {
    auto* l = Child<QLabel>(&dialog, name);
    EXPECT_FALSE(l->text().trimmed().isEmpty()) << name;
    EXPECT_TRUE(l->alignment() & Qt::AlignHCenter) << name;
  }
  EXPECT_TRUE(Child<QLabel>(&dialog, "labelTagline")->text().contains("HZ"));
}

TEST(Resources, IconsHaveTheirSizes) {
  // No dialog is built in this test, so the resources are initialised here before their paths are
  // used. A pixmap that cannot be loaded has the size 0 x 0 and fails the comparison.
  InitQilfenResources();
  EXPECT_EQ(QPixmap(QString::fromLatin1(kWindowIconResource)).size(), QSize(32, 32));
  EXPECT_EQ(QPixmap(QString::fromLatin1(kAboutIconResource)).size(), QSize(32, 16));
}

// Return reaches the default button only where there is one.
struct ReturnCase {
  const char* Dialog;
  DialogFactory Make;
  // Object name of the widget that gets the focus. The same id is a different control in each
  // dialog: "id101" is the 1200 button in Configure, but the dial string field in Dial.
  const char* Focus;
  int ExpectedResult;  // -1: the dialog stays open
};

TEST(DialogButtons, ReturnPressesTheFocusedButtonOrOk) {
  const ReturnCase rows[] = {
      // Without a default button Return is OK, or presses the push button with the focus.
      {"Configure", Make<ConfigureDialog>(), "id101", QDialog::Accepted},
      {"Configure", Make<ConfigureDialog>(), "id113", QDialog::Accepted},
      {"Configure", Make<ConfigureDialog>(), "id2", QDialog::Rejected},
      {"Dial", Make<DialDialog>(), "id102", QDialog::Accepted},
      {"Dial", Make<DialDialog>(), "id101", QDialog::Accepted},
      {"Dial", Make<DialDialog>(), "id2", QDialog::Rejected},
      {"Delimitation", Make<DelimiterDialog>(), "id101", QDialog::Accepted},
      {"Delimitation", Make<DelimiterDialog>(), "id108", QDialog::Accepted},
      {"Delimitation", Make<DelimiterDialog>(), "id2", QDialog::Rejected},
      {"About", Make<AboutDialog>(), "id1", QDialog::Accepted},
  };
  for (const auto& row : rows) {
    auto dialog = row.Make();
    ShowAndActivate(dialog.get());
    auto* target = Child<QWidget>(dialog.get(), row.Focus);
    target->setFocus();
    // The key is sent to the target directly, so without this check a widget that refused the
    // focus would go unnoticed. A failure here ends the whole test, not only the row.
    ASSERT_EQ(QApplication::focusWidget(), target) << row.Dialog << " " << row.Focus;
    // A new dialog has the result 0, the same value as QDialog::Rejected. With -1 set first, the
    // rows that expect Rejected show that the key really ended the dialog.
    dialog->setResult(-1);
    QTest::keyClick(target, Qt::Key_Return);
    if (row.ExpectedResult < 0) {
      EXPECT_TRUE(dialog->isVisible()) << row.Dialog << " " << row.Focus;
    } else {
      EXPECT_FALSE(dialog->isVisible()) << row.Dialog << " " << row.Focus;
      EXPECT_EQ(dialog->result(), row.ExpectedResult) << row.Dialog << " " << row.Focus;
    }
  }
}

TEST(DialogButtons, OnlyTheDelimiterOkIsADefaultButton) {
  const std::pair<DialogFactory, bool> rows[] = {{Make<ConfigureDialog>(), false},
                                                 {Make<DialDialog>(), false},
                                                 {Make<DelimiterDialog>(), true},
                                                 {Make<AboutDialog>(), false}};
  for (const auto& [make, okDefault] : rows) {
    auto dialog = make();
    auto* ok = Child<QPushButton>(dialog.get(), "id1");
    EXPECT_EQ(ok->isDefault(), okDefault) << dialog->objectName().toStdString();
    // Push buttons in a QDialog have autoDefault on from the start, and such a button turns into
    // the default one when it gets the focus or when the dialog is shown. isDefault() alone would
    // therefore not be enough.
    if (!okDefault) {
      EXPECT_FALSE(ok->autoDefault()) << dialog->objectName().toStdString();
    }
    // Uses findChild() instead of Child(), because a dialog without a Cancel button is no failure
    // here.
    if (auto* cancel = dialog->findChild<QPushButton*>("id2"); cancel && !okDefault) {
      EXPECT_FALSE(cancel->isDefault());
      EXPECT_FALSE(cancel->autoDefault());
    }
  }
}

// ---------------------------------------------------------------------------------------
// Tab order and the first focus

struct TabCase {
  const char* Dialog;
  DialogFactory Make;
  // Object names in the order in which Tab reaches them, with the control that has the first focus
  // at the front.
  QStringList Order;
};

// Shared by the two tests below. The orders do not follow the ids throughout: the delimiter dialog
// visits both front pairs (101, 102, 105, 106) before the end pairs, Dial starts at the number
// field 102 and ends at 101, and Configure takes the stop bits 114 and 115 before the data bits
// 112 and 113.
std::vector<TabCase> TabCases() {
  return {
      {"Configure",
       Make<ConfigureDialog>(),
       // The controls with ids keep their order; the added ones stand beside their groups.
       {"id101", "id102", "id103",        "id104",        "otherRate",   "otherRateCombo", "id105",
        "id106", "id107", "flowNone",     "flowRtsCts",   "flowXonXoff", "id108",          "id109",
        "id110", "id111", "deviceCombo",  "id114",        "id115",       "id112",          "id113",
        "id1",   "id2",   "profileCombo", "encodingCombo"}},
      {"Delimitation",
       Make<DelimiterDialog>(),
       {"id101", "id102", "id105", "id106", "id103", "id104", "id107", "id108", "id1", "id2"}},
      {"Dial", Make<DialDialog>(), {"id102", "id1", "id2", "id101"}},
  };
}

TEST(TabOrder, FocusChainFollowsTheTemplateOrder) {
  for (const auto& row : TabCases()) {
    auto dialog = row.Make();
    auto* first = Child<QWidget>(dialog.get(), row.Order[0].toLatin1().constData());
    // Reads the chain without showing the dialog or pressing a key. The next test compares the
    // same orders with real Tab presses.
    EXPECT_EQ(TabChain(dialog.get(), first), row.Order) << row.Dialog;
  }
}

TEST(TabOrder, FirstTabStopHasTheFocusAndTabWalksTheControlsRoundTrip) {
  for (const auto& row : TabCases()) {
    auto dialog = row.Make();
    ShowAndActivate(dialog.get());
    QStringList visited;
    // Runs once more than there are stops, to see the step from the last one back to the first.
    // Dial has 4 stops, so 5 names are noted: id102, id1, id2, id101, id102.
    for (qsizetype i = 0; i <= row.Order.size(); ++i) {
      // Read before Tab is pressed, so the first name is the focus that the dialog took by itself
      // when it was shown.
      QWidget* focus = QApplication::focusWidget();
      visited << (focus ? focus->objectName() : QStringLiteral("<none>"));
      QTest::keyClick(focus ? focus : dialog.get(), Qt::Key_Tab);
    }
    QStringList expected = row.Order;
    expected << row.Order[0];  // and around to the first again
    EXPECT_EQ(visited, expected) << row.Dialog;
  }
}

// ---------------------------------------------------------------------------------------
// Configure dialog through its radio buttons

TEST(ConfigureDialogWidgets, LoadShowsTheRecordAndStoreGivesItBack) {
  const char* rows[] = {
      "0100 001 1000 01 10", "1000 100 0001 10 01", "0000 000 0000 00 00",
      "0000 001 1000 01 10",  // no rate
      "0100 000 1000 01 10",  // no parity
      "0100 001 0000 01 10",  // no port
      "0100 001 1000 00 10",  // no data bits
      "0100 001 1000 01 00",  // no stop bits
  };
  // One dialog serves all rows, so each Load() also has to remove what the row before selected. Qt
  // ignores setChecked(false) on the checked button of an exclusive group, which makes the rows
  // with an empty group the hard ones.
  ConfigureDialog dialog;
  for (const char* digits : rows) {
    const ConfigureTransfer record = Slots(digits);
    dialog.Load(record);
    for (int i = 0; i < 15; ++i) {
      EXPECT_EQ(dialog.Radio(101 + i)->isChecked(), record.Slots[i] == 1) << digits << " " << i;
    }
    ConfigureTransfer back;
    // No row contains a 7, so a slot that Store() failed to write would show up in the text.
    back.Slots.fill(7);
    dialog.Store(back);
    EXPECT_EQ(Digits(back), Digits(record));
  }
}

TEST(ConfigureDialogWidgets, ClickingARadioButtonClearsOnlyItsOwnGroup) {
  // Slot ranges of the five groups, by control id.
  const std::pair<int, int> groups[] = {{101, 104}, {105, 107}, {108, 111}, {112, 113}, {114, 115}};
  // The last start has every button on, more than one per group. Load() has to show this as it is
  // and Store() has to return it, and only the group that is clicked goes back to a single choice.
  const char* starts[] = {"0100 001 1000 01 10", "0000 000 0000 00 00", "1111 111 1111 11 11"};
  ConfigureDialog dialog;
  ShowAndActivate(&dialog);
  for (const char* start : starts) {
    for (int id = 101; id <= 115; ++id) {
      // Loaded again for each id, as the click before changed the state.
      dialog.Load(Slots(start));
      ClickRadio(dialog.Radio(id));
      // Built from the start with only the clicked group rewritten. Clicking 106 from the all-ones
      // start gives "1111 010 1111 11 11".
      ConfigureTransfer expected = Slots(start);
      for (const auto& [lo, hi] : groups) {
        if (id < lo || id > hi) continue;
        for (int g = lo; g <= hi; ++g) expected.Slots[g - 101] = g == id ? 1 : 0;
      }
      ConfigureTransfer got;
      dialog.Store(got);
      EXPECT_EQ(Digits(got), Digits(expected)) << "start " << start << ", clicked " << id;
    }
  }
}

TEST(ConfigureDialogWidgets, ArrowKeysMoveTheSelectionWithinTheGroupOnly) {
  ConfigureDialog dialog;
  ShowAndActivate(&dialog);
  dialog.Load(Slots("0100 001 1000 01 10"));
  dialog.Radio(102)->setFocus();
  QTest::keyClick(dialog.Radio(102), Qt::Key_Down);
  ConfigureTransfer got;
  dialog.Store(got);
  // 2400 -> the next button of the rate group; the other groups are untouched.
  EXPECT_EQ(Digits(got).substr(4), Digits(Slots("0000 001 1000 01 10")).substr(4));
  // The sum says that exactly one rate is selected, and the next line that it is no longer 2400.
  // Which neighbour was chosen is left open. The comparison above cuts off the four rate digits
  // for the same reason.
  EXPECT_EQ(got.Slots[0] + got.Slots[1] + got.Slots[2] + got.Slots[3], 1);
  EXPECT_EQ(got.Slots[1], 0);
}

// ---------------------------------------------------------------------------------------
// Delimiter and Dial fields

TEST(DelimiterDialogWidgets, FieldsShowBytesAsLatin1AndNulAsEmpty) {
  const unsigned char row[8] = {'~', '{', 0, '}', 0xE9, ' ', 0, 0xFF};
  DelimiterDialog dialog;
  dialog.Load(FillDelimiterTransfer(SetOf(row)));
  // The same bytes as Unicode characters: 0xE9 becomes U+00E9 and 0xFF becomes U+00FF. A 0 marks a
  // field that must be empty.
  const char16_t shown[8] = {u'~', u'{', 0, u'}', u'\u00E9', u' ', 0, u'\u00FF'};
  for (int i = 0; i < 8; ++i) {
    QLineEdit* f = dialog.Field(101 + i);
    EXPECT_EQ(f->maxLength(), 1);
    // The NUL needs its own branch, since a QString made from QChar(0) has length 1 and is not
    // equal to an empty one.
    EXPECT_EQ(f->text(), shown[i] ? QString(QChar(shown[i])) : QString()) << i;
  }
  DelimiterTransfer back;
  // Both bytes start as '?', so Store() has to write the character and the NUL behind it, for
  // empty fields too.
  for (auto& slot : back.Slots) slot = {'?', '?'};
  dialog.Store(back);
  DelimiterSet set;
  ApplyDelimiterTransfer(back, set);
  EXPECT_EQ(set, SetOf(row));
  for (const auto& slot : back.Slots) EXPECT_EQ(slot[1], 0);
}

TEST(DelimiterDialogWidgets, ClearedFieldStoresNulAndReopensEmpty) {
  DelimiterSet set;
  {
    // The inner block destroys this dialog before the second one is made, so the empty field can
    // come only from the set.
    DelimiterDialog dialog;
    ShowAndActivate(&dialog);
    dialog.Load(FillDelimiterTransfer(set));
    // Field 104 is slot 3, SystemEnd2, which holds '}' by default.
    QLineEdit* f = dialog.Field(104);
    f->setFocus();
    f->selectAll();
    QTest::keyClick(f, Qt::Key_Delete);
    DelimiterTransfer t;
    dialog.Store(t);
    ApplyDelimiterTransfer(t, set);
  }
  EXPECT_EQ(set.SystemEnd2, 0);
  // The neighbouring position still has its default, so only the cleared field was changed.
  EXPECT_EQ(set.SystemEnd1, '~');
  DelimiterDialog again;
  again.Load(FillDelimiterTransfer(set));
  EXPECT_TRUE(again.Field(104)->text().isEmpty());
}

struct TypingCase {
  const char* Dialog;
  DialogFactory Make;
  const char* Field;
  // Set by program before the typing starts.
  QString Start;
  QString Typed;
  QString Result;
};

TEST(FieldInput, LengthLimitsAndLatin1AreEnforcedAsTyped) {
  const QString fifty(50, QChar('9'));
  // Characters above U+00FF are refused one at a time and take up no room: typing U+20AC and then
  // U+00E9 into a field for one character leaves U+00E9. In a full field the old character stays
  // and the new one is dropped, so "x" followed by 'y' is still "x". Sixty nines in a Dial field
  // stop at 50.
  const TypingCase rows[] = {
      {"Delimitation", Make<DelimiterDialog>(), "id101", "", "ab", "a"},
      {"Delimitation", Make<DelimiterDialog>(), "id105", "x", "y", "x"},  // second refused
      {"Delimitation", Make<DelimiterDialog>(), "id108", "", QString::fromUtf8("\u20AC"), ""},
      {"Delimitation", Make<DelimiterDialog>(), "id103", "", QString::fromUtf8("\u4E2D"), ""},
      {"Delimitation", Make<DelimiterDialog>(), "id102", "", QString::fromUtf8("\u20AC\u00E9"),
       QString::fromUtf8("\u00E9")},
      {"Dial", Make<DialDialog>(), "id102", "", QString(60, QChar('9')), fifty},
      {"Dial", Make<DialDialog>(), "id101", fifty, "1", fifty},
      {"Dial", Make<DialDialog>(), "id101", "ATDT", QString::fromUtf8("\u4E2D\u00FC9"),
       QString::fromUtf8("ATDT\u00FC9")},
  };
  for (const auto& row : rows) {
    auto dialog = row.Make();
    ShowAndActivate(dialog.get());
    auto* f = Child<QLineEdit>(dialog.get(), row.Field);
    f->setText(row.Start);
    f->setFocus();
    // Puts the cursor behind the start text without selecting it, so the typed characters are
    // appended and replace nothing.
    f->end(false);
    Type(f, row.Typed);
    EXPECT_EQ(f->text(), row.Result) << row.Dialog << " " << row.Field;
  }
}

TEST(FieldInput, PasteKeepsOnlyWhatFitsOneByte) {
  DialDialog dialog;
  dialog.NumberField()->setText("");
  // insert() hands over the whole text at once, as pasting does. Only U+4E2D is dropped and the
  // rest goes in. U+00A0 and the control character 0x01 stay, because both fit in one byte.
  dialog.NumberField()->insert(QString::fromUtf8("5\u00A05\u4E2D-0\x01"));
  EXPECT_EQ(dialog.NumberField()->text(), QString::fromUtf8("5\u00A05-0\x01"));
}

TEST(DialDialogWidgets, FieldsShowTheRecordAsLatin1AndStoreItBack) {
  TerminalSettings s;
  // Split into two literals because 'D' is a hexadecimal digit: written as one, the escape would
  // run on as \xE9D. The joined text has 5 bytes.
  s.DialStart =
      "AT\xE9"
      "DT";
  s.PhoneNumber = std::string(50, '8');
  DialDialog dialog;
  dialog.Load(FillDialTransfer(s));
  EXPECT_EQ(dialog.PrefixField()->text(), QString::fromUtf8("AT\u00E9DT"));
  EXPECT_EQ(dialog.NumberField()->text(), QString(50, QChar('8')));
  EXPECT_EQ(dialog.PrefixField()->maxLength(), 50);
  EXPECT_EQ(dialog.NumberField()->maxLength(), 50);
  DialTransfer back;
  // Filled with a visible character, so the terminators checked at index 5 and index 50 must have
  // been written by Store().
  back.DialStart.fill('z');
  back.PhoneNumber.fill('z');
  dialog.Store(back);
  EXPECT_EQ(DialTransferPrefix(back), s.DialStart);
  EXPECT_EQ(DialTransferNumber(back), s.PhoneNumber);
  EXPECT_EQ(back.DialStart[5], '\0');
  EXPECT_EQ(back.PhoneNumber[50], '\0');
}

// ---------------------------------------------------------------------------------------
// The modal dialogs end to end

enum class Ending { Ok, Cancel, Escape, Close };

// Ends the dialog as a user would. Ok and Cancel look for the buttons "id1" and "id2", so Cancel
// may be used only with dialogs that have the second one. The About test leaves it out.
void End(QDialog* dialog, Ending how) {
  switch (how) {
    case Ending::Ok:
      QTest::mouseClick(dialog->findChild<QPushButton*>("id1"), Qt::LeftButton);
      break;
    case Ending::Cancel:
      QTest::mouseClick(dialog->findChild<QPushButton*>("id2"), Qt::LeftButton);
      break;
    case Ending::Escape:
      QTest::keyClick(dialog, Qt::Key_Escape);
      break;
    case Ending::Close:
      dialog->close();
      break;
  }
}

// Only the first of these may copy anything into the record. The three tests below run through all
// four.
const Ending kEndings[] = {Ending::Ok, Ending::Cancel, Ending::Escape, Ending::Close};

TEST(ModalDialogs, ConfigureCopiesTheButtonsOnlyOnOk) {
  for (Ending how : kEndings) {
    const ConfigureTransfer before = FillConfigureTransfer(kDefaults);
    ConfigureTransfer t = before;
    bool ran = false;
    // The action has to be set up before the dialog opens, because RunConfigureDialog() returns
    // only after the dialog has ended.
    auto guard = WhenModalOpens(
        [how](QDialog* d) {
          EXPECT_EQ(d->objectName(), "Configure");
          // The clicks select 9600 and Com3, so after OK the record changes from "0100 001 1000 01
          // 10" to "0001 001 0010 01 10". The same clicks are made before each of the other
          // endings, which must discard them.
          ClickRadio(d->findChild<QRadioButton*>("id104"));
          ClickRadio(d->findChild<QRadioButton*>("id110"));
          End(d, how);
        },
        &ran);
    const bool ok = RunConfigureDialog(nullptr, t);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ok, how == Ending::Ok);
    EXPECT_EQ(Digits(t), how == Ending::Ok ? Digits(Slots("0001 001 0010 01 10")) : Digits(before));
  }
}

TEST(ModalDialogs, DelimiterCopiesTheFieldsOnlyOnOk) {
  for (Ending how : kEndings) {
    DelimiterSet set;
    DelimiterTransfer t = FillDelimiterTransfer(set);
    bool ran = false;
    auto guard = WhenModalOpens(
        [how](QDialog* d) {
          EXPECT_EQ(d->objectName(), "Delimitation");
          auto* f = d->findChild<QLineEdit*>("id105");
          // The field starts with a blank and holds one character, so the '<' would be refused if
          // the field were not emptied first.
          f->setText("");
          QTest::keyClicks(f, "<");
          End(d, how);
        },
        &ran);
    const bool ok = RunDelimiterDialog(nullptr, t);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ok, how == Ending::Ok);
    // Applied after every ending. Without OK the record still holds what was filled in from this
    // set, so applying it changes nothing.
    ApplyDelimiterTransfer(t, set);
    EXPECT_EQ(set.DisplayFront1, how == Ending::Ok ? '<' : ' ');
    EXPECT_EQ(set.SystemFront1, '~');
  }
}

TEST(ModalDialogs, DialCopiesTheFieldsOnlyOnOk) {
  for (Ending how : kEndings) {
    TerminalSettings s;
    DialTransfer t = FillDialTransfer(s);
    bool ran = false;
    auto guard = WhenModalOpens(
        [how](QDialog* d) {
          EXPECT_EQ(d->objectName(), "Dial");
          auto* number = d->findChild<QLineEdit*>("id102");
          number->setText("");
          QTest::keyClicks(number, "5551234");
          End(d, how);
        },
        &ran);
    const bool ok = RunDialDialog(nullptr, t);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ok, how == Ending::Ok);
    // The prefix field is not touched, so its default must come back after OK as well.
    EXPECT_EQ(DialTransferPrefix(t), "ATDT");
    EXPECT_EQ(DialTransferNumber(t), how == Ending::Ok ? "5551234" : s.PhoneNumber);
  }
}

TEST(ModalDialogs, AboutEndsWithOkEscapeOrClose) {
  for (Ending how : {Ending::Ok, Ending::Escape, Ending::Close}) {
    bool ran = false;
    // Becomes null by itself when the dialog is destroyed, so it can be tested after the call
    // without touching freed memory.
    QPointer<QDialog> seen;
    auto guard = WhenModalOpens(
        [how, &seen](QDialog* d) {
          seen = d;
          EXPECT_EQ(d->windowTitle(), "About Qilfen");
          End(d, how);
        },
        &ran);
    // Lives until the end of the loop body, so the dialog seen as freed below was not merely
    // deleted along with its owner.
    QWidget owner;
    RunAboutDialog(&owner);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(seen.isNull()) << "the dialog is freed when it ends";
  }
}

// ---------------------------------------------------------------------------------------
// Help

TEST(Help, OneWindowPerOwnerShownAtTheContents) {
  QWidget owner;
  ShowHelpContents(&owner);
  HelpWindow* help = HelpWindow::Find(&owner);
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_FALSE(help->isModal());
  EXPECT_EQ(help->windowTitle(), "Qilfen Help");
  EXPECT_EQ(help->Browser()->source(), QUrl(QString::fromLatin1(kHelpPageUrl)));
  const QString text = help->Browser()->toPlainText();
  for (const char* topic : {"Dial", "Input modes", "HZ delimiters", "Screen save", "File dump",
                            "[Ports]", "make run"}) {
    EXPECT_TRUE(text.contains(QString::fromLatin1(topic))) << topic;
  }
  // The scroll range depends on the laid-out window, so the test waits until it is on screen
  // before reading it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(help));

  // Scrolled away and closed, it comes back as the same window at the top.
  QScrollBar* bar = help->Browser()->verticalScrollBar();
  // If the page fitted without scrolling, the position would be 0 in any case and the check for
  // the top would prove nothing.
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  // Closing may only hide the window. help and bar are used again below, and the same pointer is
  // expected back.
  help->close();
  ShowHelpContents(&owner);
  EXPECT_EQ(HelpWindow::Find(&owner), help);
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(bar->value(), 0);
  // The window is a child of its owner, so a second one created by the second call would be
  // counted here.
  EXPECT_EQ(owner.findChildren<HelpWindow*>().size(), 1);
}

TEST(Help, EveryContentsLinkHasItsAnchor) {
  InitQilfenResources();
  QFile page(":/help/qilfen-help.html");
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(page.readAll());
  QSet<QString> anchors;
  // Collects the anchor names first, so a link may point forwards or backwards in the page.
  auto it = QRegularExpression(R"re(<a name="([^"]+)")re").globalMatch(html);
  while (it.hasNext()) anchors.insert(it.next().captured(1));
  EXPECT_TRUE(anchors.contains("contents"));
  // Matches only links within the page, those that start with '#'.
  auto links = QRegularExpression(R"re(href="#([^"]+)")re").globalMatch(html);
  int count = 0;
  while (links.hasNext()) {
    const QString target = links.next().captured(1);
    EXPECT_TRUE(anchors.contains(target)) << target.toStdString();
    ++count;
  }
  // If the pattern matched nothing, the loop above would check nothing and still pass. The lower
  // bound rules that out.
  EXPECT_GE(count, 7);
}

}  // namespace
