// The window's lifecycle and commands through the real window and the recording driver:
// settings read at start and written at the end, the port and the modem init string,
// the quit confirmation, dispatch by number, the dialogs' commands and the poll's rules.
#include <sys/stat.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <map>

#include "WindowTestSupport.h"
#include "serial/PortSetup.h"
#include "shell/MenuTable.h"
#include "shell/StatusLine.h"

namespace qilfen::test {
namespace {

using Op = FakeCommDriver::Op;
using LifecycleTest = WindowTest;
using Sent = std::vector<std::string>;

// ASSERT_NE leaves only this helper, not the test that called it: a missing button is recorded as
// a failure with its object name, no click happens, and the caller runs on.
void ClickChild(QWidget* dialog, const char* name) {
  auto* button = dialog->findChild<QAbstractButton*>(QString::fromLatin1(name));
  ASSERT_NE(button, nullptr) << name;
  button->click();
}

// Arms the answer to a file dialog that a later Dispatch opens, so it must be called before that
// Dispatch. An empty path cancels the dialog. The optional pointers are filled just before the
// answer is given.
void AnswerFileDialog(const QString& path, QString* title = nullptr, QStringList* filters = nullptr,
                      QString* startName = nullptr) {
  // Capturing by value copies the path and the pointers, because the callback runs after this
  // helper has returned. What the pointers refer to has to live in the calling test until the
  // dialog is done.
  WhenModal([=](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    if (title) *title = dialog->windowTitle();
    if (filters) *filters = dialog->nameFilters();
    if (startName) {
      // This is the object name of the name field in Qt's own file dialog. If there is no such
      // child, an empty name is reported instead of a failure.
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      *startName = edit ? edit->text() : QString();
    }
    if (path.isEmpty()) {
      dialog->reject();
    } else {
      dialog->selectFile(path);
      // QFileDialog makes accept() protected while QDialog has it public. The cast gets past the
      // access check, and the virtual call still runs QFileDialog's own accept().
      static_cast<QDialog*>(dialog)->accept();
    }
  });
}

// ---- start ----

TEST_F(LifecycleTest, SettingsAreReadAtStartAndThePortOpenedWithThem) {
  WriteIni(
      "[Terminal Setting]\r\nComm Port=3\r\nBaud=96\r\nParity=e\r\nData Bits=7\r\n"
      "Stop Bits=2\r\nModem Initial Sequence=AT&F1\r\n");
  Start();
  EXPECT_EQ(W().SettingsPath(), IniPath());
  EXPECT_EQ(WindowInternals::Settings(W()).CommPort, '3');
  ASSERT_TRUE(W().Line().IsOpen());
  EXPECT_EQ(m_driver.NameOf(W().Line().Id()), "Com3");
  const Dcb* dcb = m_driver.State(W().Line().Id());
  ASSERT_NE(dcb, nullptr);
  // The file holds a code, not the rate itself: in these tests 96 gives 9600, 3 gives 300 and 1152
  // gives 115200.
  EXPECT_EQ(dcb->BaudRate, 9600u);
  EXPECT_EQ(dcb->Parity, 'e');
  EXPECT_EQ(dcb->ByteSize, 7);
  EXPECT_EQ(dcb->StopBits, 2);
  // The init sequence and its carriage return go out as two separate writes, so the comparison
  // covers how the bytes are split as well as what they are.
  EXPECT_EQ(Writes(), (Sent{"AT&F1", "\r"}));
  EXPECT_EQ(W().windowTitle(), "Qilfen 1.5");
}

// A one-digit code cuts the control string after the rate; the frame still comes from the
// settings, at start and when Configure gives the open port its settings again.
TEST_F(LifecycleTest, FrameOfTheSettingsReachesThePortOnOpenAndOnConfigure) {
  WriteIni(
      "[Terminal Setting]\r\nBaud=3\r\nParity=e\r\nData Bits=7\r\nStop Bits=2\r\n"
      "[Options]\r\nFlow Control=x\r\n");
  Start();
  // Makes sure the ini really leads to the cut string, with no parity, data bits or stop bits
  // after the rate. Otherwise the checks below would say nothing about where the frame comes from.
  ASSERT_EQ(ControlString(WindowInternals::Settings(W())), "com1:3");
  const auto check = [&](FlowControl flow, const char* when) {
    // The last SetState counts, since that is what the port is left with. A failed ASSERT returns
    // from the lambda only, so the test still goes on to the next step.
    const auto states = m_driver.CallsOf(Op::SetState);
    ASSERT_FALSE(states.empty()) << when;
    const Dcb& dcb = states.back().State;
    EXPECT_EQ(dcb.BaudRate, 300u) << when;
    EXPECT_EQ(dcb.Parity, 'e') << when;
    EXPECT_EQ(dcb.ByteSize, 7) << when;
    EXPECT_EQ(dcb.StopBits, 2) << when;
    EXPECT_EQ(dcb.Flow, flow) << when;
  };
  check(FlowControl::XonXoff, "open");
  WindowInternals::Opts(W()).Flow = FlowControl::RtsCts;  // as the dialog's choice leaves it
  // Forgets the SetState made at start. Without this, the second check could pass on the old call
  // even if Configure set nothing.
  m_driver.ClearCalls();
  // "id1" is the OK button of these dialogs and "id2" is Cancel. The answer is armed first because
  // Dispatch does not return until the dialog is closed.
  WhenModal([](QWidget* dialog) { ClickChild(dialog, "id1"); });
  W().Dispatch(ConfigurePortCommand);
  // The port was already open and its number did not change, so it gets its new state in place and
  // is not opened again.
  EXPECT_TRUE(m_driver.CallsOf(Op::Open).empty());
  check(FlowControl::RtsCts, "configure");
}

TEST_F(LifecycleTest, BaudOfFourDigitsSurvivesTheSave) {
  WriteIni("[Terminal Setting]\r\nBaud=1152\r\n");
  Start();
  EXPECT_EQ(m_driver.State(W().Line().Id())->BaudRate, 115200u);
  // No quits without hanging up. The window must be gone before the ini is read, because the
  // settings are written in its destructor.
  AnswerBox(QMessageBox::No, nullptr);
  W().Dispatch(QuitCommand);
  FlushDeletes();
  ASSERT_TRUE(m_window.isNull());
  EXPECT_NE(ReadIni().find("Baud=1152\r\n"), std::string::npos) << ReadIni();
}

TEST_F(LifecycleTest, InitStringAtStart) {
  // The rows differ in what is absent and what is empty: with no key the default ATZ is sent, with
  // a key that has an empty value nothing is.
  struct Case {
    const char* Ini;
    bool RefuseOpen;
    Sent Expected;
  } cases[] = {
      {"", false, {"ATZ", "\r"}},
      {"[Terminal Setting]\r\nModem Initial Sequence=\r\n", false, {}},
      {"[Options]\r\nSend Modem Init=0\r\n", false, {}},  // a device that is no modem
      {"", true, {}},  // no port: nothing goes anywhere, nothing is shown
  };
  for (const Case& c : cases) {
    // Each round writes the file anew, because the window destroyed at the end of the round before
    // has saved its own settings there.
    WriteIni(c.Ini);
    m_driver.ClearCalls();
    // Has to be set before Start, which is when the port is opened. Each row sets it, so the
    // refusal of the last row does not depend on the ones before it.
    m_driver.SetRefuseOpen(c.RefuseOpen);
    Start();
    EXPECT_EQ(W().Line().IsOpen(), !c.RefuseOpen);
    EXPECT_EQ(W().Line().Id(), 0);
    // Adds up booleans: each write that reached an open port counts as one. For the refused port
    // both this sum and the full list of writes must be empty, so a write aimed at a closed port
    // would be noticed too.
    int writesOnAPort = 0;
    for (const auto& call : m_driver.CallsOf(Op::Write)) writesOnAPort += call.OnOpenPort;
    EXPECT_EQ(writesOnAPort, static_cast<int>(c.Expected.size()));
    EXPECT_EQ(Writes(), c.Expected);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Destroys the window within the round, which closes its port, so that the next Start begins
    // with no window and no open port.
    delete m_window.data();
  }
}

// "Modem Init ..." changes the sequence and whether it goes at start; both are kept, and
// "Initialize Modem" sends the sequence whatever the choice.
TEST_F(LifecycleTest, ModemInitDialogKeepsTheSequenceAndTheChoice) {
  Start();
  bool offered = false;
  // Capturing by reference works here because the callback runs inside the Dispatch below, while
  // the locals still exist.
  WhenModal([&](QWidget* modal) {
    auto* sequence = modal->findChild<QLineEdit*>("sequence");
    auto* atStart = modal->findChild<QCheckBox*>("atStart");
    ASSERT_NE(sequence, nullptr);
    ASSERT_NE(atStart, nullptr);
    // With no ini written, the dialog has to offer the defaults: ATZ, and sending at start
    // switched on.
    offered = sequence->text() == "ATZ" && atStart->isChecked();
    QTest::keyClicks(sequence, "AT&F");  // the old text is selected: typing replaces it
    atStart->setChecked(false);
    static_cast<QDialog*>(modal)->accept();
  });
  W().Dispatch(ModemInitCommand);
  EXPECT_TRUE(offered);
  // Drops the ATZ that went out at start, so that what is left comes from the command alone. It
  // must send although the box for sending at start has just been cleared.
  m_driver.ClearCalls();
  W().Dispatch(InitializeModemCommand);
  EXPECT_EQ(Writes(), (Sent{"AT&F", "\r"}));
  // The destructor writes the ini, so the file can be read only after this.
  delete m_window.data();
  const std::string ini = ReadIni();
  EXPECT_NE(ini.find("Modem Initial Sequence=AT&F\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Send Modem Init=0\r\n"), std::string::npos) << ini;
  m_driver.ClearCalls();
  // A second window reads the file the first one left. The sequence AT&F is still in it, so an
  // empty list of writes shows that the stored 0 holds it back.
  Start();
  EXPECT_TRUE(Writes().empty());
  delete m_window.data();
}

TEST_F(LifecycleTest, SettingsPathIsNotCut) {
  QString deep = m_dir.path();
  while (deep.size() < 200) deep += "/a-rather-long-folder-name";
  ASSERT_TRUE(QDir().mkpath(deep));
  // The settings path is built from the current directory at start, so the change has to come
  // before Start.
  ASSERT_TRUE(QDir::setCurrent(deep));
  Start();
  EXPECT_EQ(W().SettingsPath(), (deep + "/Qilfen.ini").toStdString());
  delete m_window.data();
  // The whole path must also work for writing: the file appears at the full depth once the
  // destructor has saved.
  EXPECT_TRUE(QFile::exists(deep + "/Qilfen.ini"));
}

// ---- menu and dispatch ----

TEST_F(LifecycleTest, MenuCarriesEveryCommandNumber) {
  Start();
  struct Item {
    const char* Popup;
    const char* Text;  // null: separator
    int Command;
  };
  // The rows stand in the order of the bar and its popups, since the comparison goes by index. A
  // new menu item needs its row at the same place here.
  const std::vector<Item> expected = {
      {"&Communication", "&Configure ...", 202},
      {"&Communication", "&Initialize Modem", 204},
      {"&Communication", "&Dial ...", 201},
      {"&Communication", "&Hang Up", 203},
      {"&Communication", nullptr, 0},
      {"&Communication", "&Quit ...", 209},
      {"&Communication", nullptr, 0},
      {"&Communication", "&Log to File ...", 1111},
      {"&Communication", "S&top Log", 1112},
      {"&Communication", nullptr, 0},
      {"&Communication", "&Reconnect automatically", 1021},
      {"&Communication", "&Modem Init ...", 1022},
      {"&Screen", "&Redraw Screen", 111},
      {"&Screen", "&Screen save to File ...", 113},
      {"&Screen", "&File dump to Screen ...", 114},
      {"&Screen", "S&top Dump", 1114},
      {"&Screen", "&History ...", 1121},
      {"&Screen", "He&x View", 1131},
      {"&HZ delimiter", "&Change HZ delimiter ...", 112},
      {"&HZ delimiter", "&Reset HZ delimiter", 119},
      {"&Input Mode", "&Off HZ", 102},
      {"&Input Mode", "&HZ on", 101},
      {"&Input Mode", nullptr, 0},
      {"&Input Mode", "&Auto HZ on with ~{ after RETURN ", 103},
      {"&Transfer", "Send Files (&ZMODEM) ...", 1301},
      {"&Transfer", "Send File (&YMODEM) ...", 1302},
      {"&Transfer", "Send File (&XMODEM) ...", 1303},
      {"&Transfer", "&Receive ...", 1304},
      {"&Transfer", "&Stop Transfer", 1305},
      {"&Transfer", nullptr, 0},
      {"&Transfer", "Start &automatically", 1306},
      {"Co&nnections", "&Connect ...", 1200},
      {"&Line", "Send &Bar", 1401},
      {"&Line", nullptr, 0},
      {"&Line", "Local &Echo", 1402},
      {"&Line", "Enter sends C&R", 1403},
      {"&Line", "Enter sends &LF", 1404},
      {"&Line", "Enter sends CR L&F", 1405},
      {"&Line", "I&ncoming LF as CR LF", 1406},
      {"&Line", "In&coming CR as CR LF", 1407},
      {"&Line", "BS/DEL s&wap", 1408},
      {"&Line", nullptr, 0},
      {"&Line", "Send Brea&k", 1410},
      {"&Line", "&DTR", 1411},
      {"&Line", "RT&S", 1412},
      {"&Line", "&Pulse DTR", 1413},
      {"&Edit", "&Copy", 1101},
      {"&Edit", "&Paste", 1102},
      {"&Edit", "Select &All", 1103},
      {"&Edit", "S&top Paste", 1104},
      {"&Help", "&Topics ...", 901},
      {"&Help", "&About ...", 909},
  };
  std::vector<Item> seen;
  std::vector<std::string> texts;  // keeps the strings alive
  // The Item rows keep pointers into these strings, and a growing vector would move short strings
  // and leave the pointers dangling. The reserve must therefore cover all of them: 9 titles and 45
  // item texts make 54, which fits in 64.
  texts.reserve(64);
  QMenuBar* bar = W().menuBar();
  EXPECT_EQ(bar->objectName(), "Menu_1");
  for (QAction* top : bar->actions()) {
    texts.push_back(top->text().toStdString());
    const char* popup = texts.back().c_str();
    for (QAction* a : top->menu()->actions()) {
      // Of the original items none is checkable.
      if (a->property("command").toInt() < 1001) {
        // An action without the property reads as 0, so a separator lacking it falls under this
        // check as well.
        EXPECT_FALSE(a->isCheckable());
      }
      if (a->isSeparator()) {
        seen.push_back({popup, nullptr, 0});
        continue;
      }
      texts.push_back(a->text().toStdString());
      seen.push_back({popup, texts.back().c_str(), a->property("command").toInt()});
    }
  }
  // Stops here when the counts differ, because the loop below indexes both lists with the same i.
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_STREQ(seen[i].Popup, expected[i].Popup) << i;
    // Compares separator against item first; the texts are then compared only where both rows have
    // one.
    EXPECT_EQ(seen[i].Text == nullptr, expected[i].Text == nullptr) << i;
    if (seen[i].Text && expected[i].Text) {
      EXPECT_STREQ(seen[i].Text, expected[i].Text) << i;
    }
    EXPECT_EQ(seen[i].Command, expected[i].Command) << i;
  }
}

// The original popups keep their order, every added one stands between them and "&Help",
// which ends the bar; Alt and a letter reach one popup, and a letter one item in it.
TEST_F(LifecycleTest, HelpIsLastAndNoTwoNeighboursShareALetter) {
  Start();
  const QList<QAction*> tops = W().menuBar()->actions();
  // Four original popups and "&Help" make at least five. The loop below indexes the first four, so
  // a shorter bar must end the test here.
  ASSERT_GE(tops.size(), 5);
  const QStringList originals = {"&Communication", "&Screen", "&HZ delimiter", "&Input Mode"};
  for (int i = 0; i < originals.size(); ++i) EXPECT_EQ(tops[i]->text(), originals[i]);
  EXPECT_EQ(tops.back()->text(), "&Help");
  for (const PopupMenu& popup : MenuTable()) {
    if (popup.Rank == MenuRank::Added) {
      EXPECT_NE(QString::fromLatin1(popup.Title), "&Help");
    }
  }

  auto letter = [](const QString& text) { return Mnemonic(text.toLatin1().constData()); };
  std::map<QChar, QString> popups;
  for (QAction* top : tops) {
    const QChar key = letter(top->text());
    ASSERT_FALSE(key.isNull()) << top->text().toStdString();
    // The original bar has "&HZ delimiter" and "&Help" on H; nothing else may share.
    const bool originalPair =
        (key == 'H' && (top->text() == "&Help" || top->text() == "&HZ delimiter"));
    // emplace leaves an existing entry alone and hands it back, so the message can name both
    // popups that want the letter.
    auto [it, fresh] = popups.emplace(key, top->text());
    EXPECT_TRUE(fresh || originalPair)
        << top->text().toStdString() << " and " << it->second.toStdString();
    // A new map for each popup: the same letter may serve in two different popups, but not twice
    // in one.
    std::map<QChar, QString> items;
    for (QAction* a : top->menu()->actions()) {
      if (a->isSeparator()) continue;
      const QChar itemKey = letter(a->text());
      ASSERT_FALSE(itemKey.isNull()) << a->text().toStdString();
      auto [at, unique] = items.emplace(itemKey, a->text());
      EXPECT_TRUE(unique) << top->text().toStdString() << ": " << a->text().toStdString() << " and "
                          << at->second.toStdString();
    }
  }
}

TEST_F(LifecycleTest, MenuActionsReachTheDispatch) {
  Start();
  const int id = W().Line().Id();
  struct Case {
    int Command;
    std::function<void()> Check;
  };
  std::vector<Case> cases = {
      {InitializeModemCommand,
       [&] {
         EXPECT_EQ(Writes(), (Sent{"ATZ", "\r"}));
       }},
      {HangUpCommand,
       [&] {
         const auto dtr = m_driver.DtrChanges(id);
         // Hanging up drops DTR and raises it again, so exactly two changes in this order are
         // expected and the line is left high.
         ASSERT_EQ(dtr.size(), 2u);
         EXPECT_EQ(dtr[0].Function, CLRDTR);
         EXPECT_EQ(dtr[1].Function, SETDTR);
       }},
      {AutoHzOnCommand, [&] { EXPECT_EQ(Writes(), (Sent{"~{"})); }},
      {ResetDelimiterCommand, [&] { EXPECT_EQ(WindowInternals::Delimiters(W()), DelimiterSet{}); }},
      {RedrawScreenCommand,
       [&] {
         for (int i = 0; i < B().Count(); ++i) EXPECT_TRUE(B().At(i).Clean);
       }},
  };
  for (Case& c : cases) {
    QAction* action = nullptr;
    for (QAction* top : W().menuBar()->actions())
      for (QAction* a : top->menu()->actions())
        if (a->property("command").toInt() == c.Command) action = a;
    ASSERT_NE(action, nullptr) << c.Command;
    m_driver.ClearCalls();
    // Puts the state out of its default before every command, so that the reset has something to
    // undo. It also shows that the display delimiter does not touch what is sent: with '[' set
    // here, switching HZ on still sends "~{".
    WindowInternals::Delimiters(W()).DisplayFront1 = '[';
    // With all lines dirty beforehand, finding them clean after the redraw command proves that the
    // command did the work.
    B().MarkAllDirty();
    action->trigger();
    c.Check();
  }
}

// ---- quitting ----

struct QuitCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and made of
  // letters and digits only.
  const char* Name;
  QMessageBox::StandardButton Answer;
  bool ViaCommand;
  bool Ends;
  Sent Dtr;  // "low" / "high" in order
};

// googletest finds this by its name and prints the case as a word instead of dumping the bytes of
// the struct.
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.Name; }

class QuitTest : public WindowTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitTest, ConfirmationDecides) {
  const QuitCase& c = GetParam();
  Start();
  const int id = W().Line().Id();
  // A marker that exists only in memory: finding it in the ini later shows that the settings were
  // written, and its absence after Cancel shows that they were not.
  WindowInternals::Settings(W()).PhoneNumber = "12345";
  // Removes the calls made at start, so the DTR changes and the closes counted below belong to the
  // quit alone.
  m_driver.ClearCalls();
  BoxSeen seen;
  AnswerBox(c.Answer, &seen);
  if (c.ViaCommand) {
    W().Dispatch(QuitCommand);
  } else {
    W().close();
  }
  FlushDeletes();
  // One box on either way out: a quit by command must not ask a second time while the window goes
  // away.
  EXPECT_EQ(seen.Count, 1);
  EXPECT_EQ(seen.Title, "Exit");
  EXPECT_EQ(seen.Text, "Quit with Hang Up?");
  EXPECT_TRUE(seen.Informative.isEmpty()) << "nothing runs";
  EXPECT_EQ(seen.Icon, QMessageBox::Question);
  EXPECT_EQ(seen.Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(seen.DefaultButton, QMessageBox::Yes);

  // Turns the DTR changes into words to match the case. Yes leaves one "low" with no "high" after
  // it, unlike the Hang Up command, because the port is closed next.
  Sent dtr;
  for (const auto& call : m_driver.DtrChanges(id))
    dtr.push_back(call.Function == CLRDTR ? "low" : "high");
  EXPECT_EQ(dtr, c.Dtr);
  EXPECT_EQ(m_window.isNull(), c.Ends);
  EXPECT_EQ(m_driver.IsOpen(id), !c.Ends);
  EXPECT_EQ(m_driver.CallsOf(Op::Close).size(), c.Ends ? 1u : 0u);  // the destructor ran once
  const std::string ini = ReadIni();
  EXPECT_EQ(ini.find("PhoneNumber=12345") != std::string::npos, c.Ends) << ini;
  if (!c.Ends) {
    EXPECT_TRUE(W().isVisible());
    // Cancel must also take back the mark of quitting, so that the window carries on as before.
    EXPECT_FALSE(W().Quitting());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, QuitTest,
    ::testing::Values(QuitCase{"YesClose", QMessageBox::Yes, false, true, {"low"}},
                      QuitCase{"NoClose", QMessageBox::No, false, true, {}},
                      QuitCase{"CancelClose", QMessageBox::Cancel, false, false, {}},
                      QuitCase{"YesQuit", QMessageBox::Yes, true, true, {"low"}},
                      QuitCase{"NoQuit", QMessageBox::No, true, true, {}},
                      QuitCase{"CancelQuit", QMessageBox::Cancel, true, false, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LifecycleTest, ShutdownQueryOnlyAnswers) {
  Start();
  const int id = W().Line().Id();
  // All three answers go to the same window, which is possible because the query leaves the
  // window, the port and the ini alone. Yes differs from No only in its single DTR change.
  struct Case {
    QMessageBox::StandardButton Answer;
    bool MayEnd;
    size_t DtrChanges;
  } cases[] = {
      {QMessageBox::Cancel, false, 0}, {QMessageBox::No, true, 0}, {QMessageBox::Yes, true, 1}};
  for (const Case& c : cases) {
    m_driver.ClearCalls();
    AnswerBox(c.Answer, nullptr);
    EXPECT_EQ(W().AnswerShutdownQuery(), c.MayEnd);
    FlushDeletes();
    ASSERT_FALSE(m_window.isNull());
    EXPECT_TRUE(m_driver.IsOpen(id));
    EXPECT_EQ(m_driver.DtrChanges(id).size(), c.DtrChanges);
    EXPECT_TRUE(ReadIni().empty());
  }
  // Looked at once, after the last answer, Yes: the window is marked as quitting although it still
  // exists and its port is open.
  EXPECT_TRUE(W().Quitting());
}

TEST_F(LifecycleTest, DestructorWritesSettingsAndClosesThePort) {
  Start();
  const int id = W().Line().Id();
  WindowInternals::Settings(W()).DialStart = "ATDP";
  // Makes sure start wrote nothing, so that the line found later can come only from the
  // destructor.
  ASSERT_TRUE(ReadIni().empty());
  delete m_window.data();
  EXPECT_FALSE(m_driver.IsOpen(id));
  EXPECT_NE(ReadIni().find("DialStart=ATDP"), std::string::npos);
  // Settings written before the port is closed.
  const auto& calls = m_driver.Calls();
  ASSERT_FALSE(calls.empty());
  // Close is the last thing the driver hears; no write or state change may follow it.
  EXPECT_EQ(calls.back().What, Op::Close);
}

// ---- the poll ----

TEST_F(LifecycleTest, DataWaitingIsPolledInBoundedBatchesThenNothingRuns) {
  Start();
  const int id = W().Line().Id();
  // Passes the driver's notice on to the line, as the real arrival of data would. Without it the
  // queued bytes would wait unannounced.
  m_driver.OnReceived = [this](int) { W().Line().DataWaiting(); };
  std::string text;
  // The 50 lines come to 1240 bytes: ten of 24 and forty of 25. That is more than the 1024 one
  // read may take, so at least two batches are needed.
  for (int i = 0; i < 50; ++i) text += "line " + std::to_string(i) + " of a long batch\r\n";
  ASSERT_GT(text.size(), 1024u);
  m_driver.ClearCalls();
  m_driver.QueueReceived(id, text);
  EXPECT_TRUE(m_driver.CallsOf(Op::Read).empty()) << "read before the loop turned";
  // The limit on turns makes a poll that has stalled fail at the next check instead of hanging the
  // test.
  for (int turn = 0; turn < 10 && m_driver.Pending(id) > 0; ++turn) QApplication::processEvents();
  EXPECT_EQ(m_driver.Pending(id), 0);
  // One read per batch, none larger than the receive queue.
  std::vector<int> counts;
  size_t bytes = 0;
  for (const auto& call : m_driver.CallsOf(Op::Read)) {
    counts.push_back(call.Count);
    bytes += call.Bytes.size();
  }
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.front(), 1024);
  EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), 1024);
  EXPECT_EQ(bytes, text.size());
  // Each of the 50 line ends moves the cursor down one row, from row 1 to row 51, so no line was
  // lost or doubled where two batches meet.
  EXPECT_EQ(B().CursorRow, 51);
  // Idle: nothing is polled any more.
  QApplication::processEvents();
  m_driver.ClearCalls();
  for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
  EXPECT_TRUE(m_driver.Calls().empty());
}

TEST_F(LifecycleTest, TypingIsHandledWhileAFloodStillWaits) {
  Start();
  const int id = W().Line().Id();
  m_driver.OnReceived = [this](int) { W().Line().DataWaiting(); };
  std::string flood;
  while (flood.size() < 4u << 20) flood += "a line of the flood that goes on and on and on\r\n";
  m_driver.QueueReceived(id, flood);
  // Leaves no earlier write in the list, so the first one seen in the loop is the typed key.
  m_driver.ClearCalls();
  // The key comes as the user's would, queued behind the poll the data asked for.
  QCoreApplication::postEvent(&V(),
                              new QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q"));
  // postEvent takes ownership of the event and deletes it after delivery, so it has to be made
  // with new.
  QCoreApplication::postEvent(&V(),
                              new QKeyEvent(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, "q"));
  // Stays at -1 until a write is seen, then holds the bytes still waiting at that moment and ends
  // the loop. The flood is at least 4 MiB, about 4096 batches of 1024, so a key handled promptly
  // leaves far more than half of it.
  int waitingWhenTyped = -1;
  for (int turn = 0; turn < 100000 && m_driver.Pending(id) > 0 && waitingWhenTyped < 0; ++turn) {
    QApplication::processEvents();
    if (!m_driver.CallsOf(Op::Write).empty()) waitingWhenTyped = m_driver.Pending(id);
  }
  // The key went out between batches, long before the flood was taken.
  EXPECT_GT(waitingWhenTyped, static_cast<int>(flood.size() / 2));
  for (const auto& call : m_driver.CallsOf(Op::Read)) EXPECT_LE(call.Count, 1024);
}

TEST_F(LifecycleTest, PortIsNotReadWhileAModalDialogIsOpen) {
  Start();
  const int id = W().Line().Id();
  m_driver.OnReceived = [this](int) { W().Line().DataWaiting(); };
  struct Case {
    const char* Name;
    std::function<void()> RunModal;
  } cases[] = {
      {"message box",
       [&] {
         QMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok, &W());
         box.exec();
       }},
      {"about dialog", [&] { W().Dispatch(ShowAboutCommand); }},
      {"dial dialog", [&] { W().Dispatch(DialCommand); }},
  };
  for (const Case& c : cases) {
    // The -1 tells a callback that never ran from one that saw no reads.
    int readsInside = -1;
    bool sawModal = false;
    WhenModal([&](QWidget* modal) {
      sawModal = true;
      m_driver.QueueReceived(id, "abc");
      // These turns run inside the dialog's own loop, where a poll could be delivered too. The
      // bytes have been announced, yet none may be read.
      for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
      readsInside = static_cast<int>(m_driver.CallsOf(Op::Read).size());
      // Closes the dialog so that RunModal returns; otherwise the test would stay in it.
      modal->close();
    });
    m_driver.ClearCalls();
    c.RunModal();
    EXPECT_TRUE(sawModal) << c.Name;
    EXPECT_EQ(readsInside, 0) << c.Name;
    // Nothing more is queued from here on, so the bytes held back must be picked up without new
    // data to prompt it.
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    EXPECT_EQ(m_driver.Pending(id), 0) << c.Name << ": the bytes were not taken afterwards";
  }
}

TEST_F(LifecycleTest, NoPollAfterThePortWentAway) {
  Start();
  const int id = W().Line().Id();
  // First the device disappears from the driver, then the line is told. After that a late notice
  // of data must not start a poll on the old id.
  m_driver.Vanish(id);
  W().Line().PortGone();
  EXPECT_FALSE(W().Line().IsOpen());
  m_driver.ClearCalls();
  W().Line().DataWaiting();
  QApplication::processEvents();
  // Calls as such are allowed; what counts is that none of them reaches an open port.
  for (const auto& call : m_driver.Calls()) EXPECT_FALSE(call.OnOpenPort);
  QTest::keyClick(&V(), Qt::Key_A);  // typing goes nowhere and nothing breaks
  EXPECT_TRUE(Writes().empty());
}

// ---- commands with dialogs ----

TEST_F(LifecycleTest, ConfigureAppliesToTheOpenPortOrReopens) {
  Start();
  const int firstId = W().Line().Id();
  // The rows run on one window and each begins where the one before ended. The 9600 set by the
  // second row is what the cancelled third row must still show. OK with nothing changed still sets
  // the state once, and only another port number costs a close and an open.
  struct Case {
    const char* Name;
    std::vector<const char*> Clicks;  // radio buttons, then OK or Cancel
    size_t Opens, Closes, States;     // driver calls during the command
    char Port;
    uint32_t Baud;
  } cases[] = {
      {"unchanged", {"id1"}, 0, 0, 1, '1', 2400},
      {"same port, new rate", {"id104", "id106", "id1"}, 0, 0, 1, '1', 9600},
      {"cancel", {"id101", "id2"}, 0, 0, 0, '1', 9600},
      {"other port", {"id109", "id101", "id1"}, 1, 1, 1, '2', 1200},
  };
  for (const Case& c : cases) {
    m_driver.ClearCalls();
    WhenModal([&](QWidget* dialog) {
      for (const char* name : c.Clicks) ClickChild(dialog, name);
    });
    W().Dispatch(ConfigurePortCommand);
    EXPECT_EQ(m_driver.CallsOf(Op::Open).size(), c.Opens) << c.Name;
    EXPECT_EQ(m_driver.CallsOf(Op::Close).size(), c.Closes) << c.Name;
    EXPECT_EQ(m_driver.CallsOf(Op::SetState).size(), c.States) << c.Name;
    EXPECT_EQ(WindowInternals::Settings(W()).CommPort, c.Port) << c.Name;
    ASSERT_TRUE(W().Line().IsOpen()) << c.Name;
    EXPECT_EQ(m_driver.NameOf(W().Line().Id()), std::string("Com") + c.Port) << c.Name;
    const Dcb* dcb = m_driver.State(W().Line().Id());
    ASSERT_NE(dcb, nullptr) << c.Name;
    EXPECT_EQ(dcb->BaudRate, c.Baud) << c.Name;
  }
  // The old port must be closed when the number changes, or two would be open by now.
  EXPECT_EQ(m_driver.OpenIds().size(), 1u);
  (void)firstId;
}

TEST_F(LifecycleTest, ConfigureReopensAPortThatIsNotOpen) {
  m_driver.SetRefuseOpen(true);
  Start();
  ASSERT_FALSE(W().Line().IsOpen());
  m_driver.SetRefuseOpen(false);
  WhenModal([](QWidget* dialog) { ClickChild(dialog, "id1"); });
  W().Dispatch(ConfigurePortCommand);
  EXPECT_TRUE(W().Line().IsOpen());
  // The calls are not cleared in this test, so the refused attempt at start is counted along with
  // the one from Configure.
  EXPECT_EQ(m_driver.CallsOf(Op::Open).size(), 2u);
}

TEST_F(LifecycleTest, DialSendsOnOkOnly) {
  Start();
  // The prefix goes as one write, the number with CR LF as another. An empty prefix makes no write
  // of its own, so two empty fields send just the CR LF.
  struct Case {
    const char* Prefix;
    const char* Number;
    const char* Button;
    Sent Expected;
  } cases[] = {{"ATDT", "5551234", "id1", {"ATDT", "5551234\r\n"}},
               {"", "", "id1", {"\r\n"}},
               {"ATDP", "999", "id2", {}}};
  for (const Case& c : cases) {
    m_driver.ClearCalls();
    // A copy from before the dialog. On Cancel the settings must equal it in full, so "ATDP" and
    // "999" typed into the fields must leave no trace.
    const TerminalSettings before = WindowInternals::Settings(W());
    WhenModal([&](QWidget* dialog) {
      dialog->findChild<QLineEdit*>("id101")->setText(c.Prefix);
      dialog->findChild<QLineEdit*>("id102")->setText(c.Number);
      ClickChild(dialog, c.Button);
    });
    W().Dispatch(DialCommand);
    EXPECT_EQ(Writes(), c.Expected) << c.Number;
    if (c.Expected.empty()) {
      EXPECT_EQ(WindowInternals::Settings(W()), before);
    } else {
      EXPECT_EQ(WindowInternals::Settings(W()).DialStart, c.Prefix);
      EXPECT_EQ(WindowInternals::Settings(W()).PhoneNumber, c.Number);
    }
  }
}

TEST_F(LifecycleTest, ChangeDelimiterRedrawsWhateverTheAnswer) {
  Start();
  // Cancel comes first, while the delimiter still has its default blank, so the typed '<' would
  // show up if it were taken over by mistake.
  struct Case {
    const char* Button;
    unsigned char DisplayFront1;
  } cases[] = {{"id2", ' '}, {"id1", '<'}};
  for (const Case& c : cases) {
    // Dirty lines before the dialog make the check below meaningful: they can be clean only if a
    // redraw ran, on Cancel as well as on OK.
    B().MarkAllDirty();
    WhenModal([&](QWidget* dialog) {
      dialog->findChild<QLineEdit*>("id105")->setText("<");
      ClickChild(dialog, c.Button);
    });
    W().Dispatch(ChangeDelimiterCommand);
    EXPECT_EQ(WindowInternals::Delimiters(W()).DisplayFront1, c.DisplayFront1);
    for (int i = 0; i < B().Count(); ++i) ASSERT_TRUE(B().At(i).Clean);
  }
  W().Dispatch(ResetDelimiterCommand);
  EXPECT_EQ(WindowInternals::Delimiters(W()), DelimiterSet{});
}

TEST_F(LifecycleTest, DumpFileSendsLinesOrSaysFileNotFound) {
  Start();
  const QString file = m_dir.path() + "/lines.txt";
  {
    // The inner block ends the file's life early, so its content is closed and on disk before the
    // dump opens it.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("first\nsecond\n");
  }
  QString title;
  QStringList filters;
  m_driver.ClearCalls();
  AnswerFileDialog(file, &title, &filters);
  W().Dispatch(DumpFileCommand);
  EXPECT_EQ(title, "File Open");
  EXPECT_TRUE(filters.join(' ').contains("*.txt"));
  // The dump goes on after Dispatch has returned, so it is run to its end before the writes are
  // compared. Each line feed of the file goes out as a carriage return, in a write of its own.
  FinishDump();
  EXPECT_EQ(Writes(), (Sent{"first", "\r", "second", "\r"}));

  // A FIFO would block forever: it is not dumped.
  const QString fifo = m_dir.path() + "/pipe.txt";
  ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  m_driver.ClearCalls();
  BoxSeen seen;
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // The box opens only after the file dialog has been accepted, so its answer is armed from
    // inside the dialog's callback.
    AnswerBox(QMessageBox::Ok, &seen);
    dialog->selectFile(fifo);
    static_cast<QDialog*>(dialog)->accept();
  });
  W().Dispatch(DumpFileCommand);
  EXPECT_EQ(seen.Count, 1);
  EXPECT_EQ(seen.Text, "File not Found!");
  EXPECT_EQ(seen.Title, "Message");
  EXPECT_EQ(seen.Icon, QMessageBox::Warning);
  EXPECT_EQ(seen.Buttons, QMessageBox::Ok);
  EXPECT_TRUE(Writes().empty());
  // The box's words stand for every reason; the status bar gives the real one.
  EXPECT_TRUE(W().Status()->NoticeText().contains("not a regular file"))
      << W().Status()->NoticeText().toStdString();
  // A refused file must not leave a dump behind that counts as running.
  EXPECT_EQ(RunningDump(W()), nullptr);

  // Cancel does nothing.
  AnswerFileDialog(QString());
  W().Dispatch(DumpFileCommand);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(LifecycleTest, SaveScreenWritesTheBufferAndRemembersThePath) {
  Start();
  // "next" is received in inverse video. The saved file is expected to hold the plain text without
  // the escape sequences.
  Receive("top\r\n\x1b[7mnext\x1b[m");
  const QString file = m_dir.path() + "/screen.txt";
  QString title, startName;
  AnswerFileDialog(file, &title, nullptr, &startName);
  W().Dispatch(SaveScreenCommand);
  EXPECT_EQ(title, "File Save As");
  EXPECT_TRUE(startName.isEmpty());
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The buffer has 60 rows and all of them are written, each with CR LF: two with text, then 58
  // empty ones.
  std::string expected = "top\r\nnext\r\n";
  for (int i = 2; i < 60; ++i) expected += "\r\n";
  EXPECT_EQ(f.readAll().toStdString(), expected);
  EXPECT_EQ(W().SaveFileName(), file.toStdString());

  // The next save starts from that name; one that fails says why.
  BoxSeen seen;
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    startName = edit ? edit->text() : QString();
    AnswerBox(QMessageBox::Ok, &seen);
    // No ordinary file can be created under /proc, not even by root, so the save fails whoever
    // runs the test.
    dialog->selectFile("/proc/qilfen-cannot-be-here.txt");
    static_cast<QDialog*>(dialog)->accept();
  });
  W().Dispatch(SaveScreenCommand);
  // The dialog offers only the name without its folder, although the window remembers the full
  // path.
  EXPECT_EQ(startName, "screen.txt");
  EXPECT_EQ(seen.Count, 1);
  EXPECT_EQ(seen.Title, "Message");
  EXPECT_EQ(seen.Icon, QMessageBox::Warning);
  EXPECT_TRUE(seen.Text.contains("/proc/qilfen-cannot-be-here.txt")) << seen.Text.toStdString();
}

}  // namespace
}  // namespace qilfen::test
