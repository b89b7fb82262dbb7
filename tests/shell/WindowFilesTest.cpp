// What the user meets around files: the dump and save dialogs driven by typing into them,
// the settings file's place (and no place when the current folder is gone), and the keys
// that reach the help.
#include <unistd.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTextBrowser>

#include "WindowTestSupport.h"
#include "shell/StatusLine.h"
#include "shell/dialogs/HelpWindow.h"

namespace qilfen::test {
namespace {

using FilesTest = WindowTest;
using Sent = std::vector<std::string>;

// Answers every message box that comes up while it lives, with its default button, and
// notes each one as "caption: text".
class BoxWatch {
 public:
  // The timer also fires inside the nested event loop a modal box runs, so a box that blocks the
  // code under test is still answered. It stops with the object, so a watch must outlive the call
  // that may open boxes.
  BoxWatch() {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      // The cast gives null for a file dialog, which is left for the test to drive. The visibility
      // check passes over a box that is not on screen.
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      // Noted before the click, because the click ends the box.
      Seen << box->windowTitle() + ": " + box->text();
      QAbstractButton* answer = box->defaultButton();
      // A box with no default button is answered with the first one it has.
      if (!answer) answer = box->buttons().value(0);
      answer->click();
    });
    m_timer.start();
  }
  QStringList Seen;

 private:
  QTimer m_timer;
};

// Null when no modal widget is up or when the top one is something else, such as a message box.
QFileDialog* ActiveFileDialog() {
  return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
}

// The name is the one Qt's own widget dialog gives its edit field, so a dialog without that child
// yields null.
QLineEdit* NameField(QFileDialog* dialog) {
  return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Puts the text into the dialog's name field and presses Return, as the user would (the
// completer's popup is left out: it takes the keys on some platforms). A dialog that is
// still open a while later is cancelled, so a fault cannot hang the test.
void TypeName(QFileDialog* dialog, const QString& text) {
  QLineEdit* edit = NameField(dialog);
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->setText(text);
  // The key is delivered before this call returns, so an accepted name may already have hidden the
  // dialog when the next line runs. A refused name or a pattern leaves it up.
  QTest::keyClick(edit, Qt::Key_Return);
  // The guard turns null if the dialog is destroyed first, so the late timer never touches a dead
  // object.
  QPointer<QFileDialog> guard = dialog;
  QTimer::singleShot(5000, [guard] {
    if (guard && guard->isVisible()) guard->reject();
  });
}

// The file names the dialog lists now.
QStringList Listed(QFileDialog* dialog) {
  // This too is a child of Qt's own dialog. Without it the list comes back empty, which callers
  // that wait for names see as a timeout.
  auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
  QStringList names;
  if (!view) return names;
  QAbstractItemModel* model = view->model();
  // The model holds more than the current folder, so only the rows under the view's root index are
  // read.
  for (int i = 0; i < model->rowCount(view->rootIndex()); ++i) {
    const QString name = model->index(i, 0, view->rootIndex()).data().toString();
    // Folders are dropped, because a name filter for files does not hide them and they would upset
    // the expected lists.
    if (!QFileInfo(dialog->directory().filePath(name)).isDir()) names << name;
  }
  // Sorted so that the result can be compared with a fixed list whatever order the view shows.
  names.sort();
  return names;
}

// Opened without text translation, so CR LF reaches the disk as given. A failed open ends only
// this helper: the test is marked as failed but goes on.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A missing file and an empty one both give an empty array, so use it with an expectation about
// contents.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(FilesTest, SaveOverAnExistingFileReplacesItWithoutAsking) {
  Start();
  Receive("fresh");
  const QString file = m_dir.path() + "/screen.txt";
  WriteFile(file, "old contents\r\n");
  BoxWatch boxes;
  // Set only after the name went in. Without it, a dialog that never opened would also leave no
  // boxes and look like success on that point.
  bool typed = false;
  WhenModal([&](QWidget*) {
    QFileDialog* dialog = ActiveFileDialog();
    ASSERT_NE(dialog, nullptr);
    TypeName(dialog, file);
    typed = true;
  });
  W().Dispatch(SaveScreenCommand);
  EXPECT_TRUE(typed);
  EXPECT_TRUE(boxes.Seen.isEmpty()) << boxes.Seen.join(" | ").toStdString();
  // The received word is on the first screen row, and the blank second row gives the second CR LF.
  // The old contents must be gone from the start of the file.
  EXPECT_TRUE(ReadFile(file).startsWith("fresh\r\n\r\n"));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(FilesTest, SaveFailureSaysItsSentenceOnce) {
  Start();
  BoxWatch boxes;
  // Files cannot be created in /proc, even by root, so the save fails whoever runs the test.
  WhenModal([&](QWidget*) { TypeName(ActiveFileDialog(), "/proc/qilfen-cannot-be-here.txt"); });
  W().Dispatch(SaveScreenCommand);
  // Two things are counted: one box in all, and the sentence once within that box's caption and
  // text together.
  ASSERT_EQ(boxes.Seen.size(), 1);
  EXPECT_EQ(boxes.Seen[0].count("could not be saved"), 1) << boxes.Seen[0].toStdString();
  EXPECT_TRUE(boxes.Seen[0].contains("/proc/qilfen-cannot-be-here.txt"));
}

// The dialog passes on names it cannot find, and the dump answers them with its own box. The name
// one.log also shows that a typed name need not match the *.txt filter: its line goes out as
// "first log" and then a lone CR, with the file's LF left out.
TEST_F(FilesTest, TypedDumpNamesReachTheDumpWhichDecides) {
  Start();
  WriteFile(m_dir.path() + "/notes.txt", "txt\r\n");
  WriteFile(m_dir.path() + "/one.log", "first log\r\n");
  WriteFile(m_dir.path() + "/two.log", "second log\r\n");
  struct Case {
    const char* Typed;
    QStringList Boxes;
    Sent Expected;
  } cases[] = {
      {"missing.txt", {"Message: File not Found!"}, {}},
      {"one.log", {}, {"first log", "\r"}},
      {"no-such-folder/x.txt", {"Message: File not Found!"}, {}},
  };
  for (const Case& c : cases) {
    m_driver.ClearCalls();
    BoxWatch boxes;
    QString startName;
    QStringList filters;
    WhenModal([&](QWidget*) {
      QFileDialog* dialog = ActiveFileDialog();
      ASSERT_NE(dialog, nullptr);
      // The typed names are relative, so the dialog has to stand in the test's folder before they
      // are entered.
      dialog->setDirectory(m_dir.path());
      // Read before typing, which replaces the pattern the field starts with.
      startName = NameField(dialog)->text();
      filters = dialog->nameFilters();
      TypeName(dialog, QString::fromLatin1(c.Typed));
    });
    W().Dispatch(DumpFileCommand);
    // Dispatch returns while the dump still has lines to send, so the writes are compared only
    // after it has finished.
    FinishDump();
    EXPECT_EQ(startName, "*.txt") << c.Typed;
    EXPECT_TRUE(filters.contains("*.txt")) << c.Typed;
    EXPECT_TRUE(filters.contains("All files (*)")) << c.Typed;
    EXPECT_EQ(boxes.Seen, c.Boxes) << c.Typed;
    EXPECT_EQ(Writes(), c.Expected) << c.Typed;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.Typed;
  }
}

TEST_F(FilesTest, ATypedPatternListsTheMatchingNamesAndTheDialogStaysOpen) {
  Start();
  WriteFile(m_dir.path() + "/notes.txt", "txt\r\n");
  WriteFile(m_dir.path() + "/one.log", "first log\r\n");
  WriteFile(m_dir.path() + "/two.log", "second log\r\n");
  QStringList atStart, afterPattern;
  bool stayed = false;
  BoxWatch boxes;
  m_driver.ClearCalls();
  WhenModal([&](QWidget*) {
    QFileDialog* dialog = ActiveFileDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(m_dir.path());
    // The dialog fills its list in the background, so the test waits for names instead of reading
    // an empty list at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Listed(dialog).isEmpty(); }, 5000));
    atStart = Listed(dialog);
    TypeName(dialog, "*.log");
    // The Return key has been handled by now: a pattern must leave the same dialog open, not close
    // it with "*.log" as the chosen file.
    stayed = ActiveFileDialog() == dialog && dialog->isVisible();
    // The filter changes from one text file to two logs, so a count of two marks the new listing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(dialog).size() == 2; }, 5000));
    afterPattern = Listed(dialog);
    // This second entry is a real name and ends the dialog, so only two.log may be sent.
    TypeName(dialog, "two.log");
  });
  W().Dispatch(DumpFileCommand);
  FinishDump();
  EXPECT_EQ(atStart, QStringList{"notes.txt"});
  EXPECT_TRUE(stayed);
  EXPECT_EQ(afterPattern, (QStringList{"one.log", "two.log"}));
  EXPECT_TRUE(boxes.Seen.isEmpty()) << boxes.Seen.join(" | ").toStdString();
  EXPECT_EQ(Writes(), (Sent{"second log", "\r"}));
}

TEST_F(FilesTest, WithoutACurrentFolderNoSettingsAreReadOrWrittenAndTheUserIsTold) {
  const QString gone = m_dir.path() + "/gone";
  ASSERT_TRUE(QDir().mkdir(gone));
  WriteFile(gone + "/Qilfen.ini", "[Terminal Setting]\r\nComm Port=3\r\n");
  ASSERT_TRUE(QDir::setCurrent(gone));
  // The file goes first, since rmdir removes only an empty folder. The process then stands in a
  // folder that no longer exists.
  ASSERT_TRUE(QFile::remove(gone + "/Qilfen.ini"));
  ASSERT_TRUE(QDir().rmdir(gone));
  // A path built from an empty folder name would point at the root, so the test looks there at the
  // end, but only if no such file was there before.
  const bool rootHadOne = QFile::exists("/Qilfen.ini");
  WriteIni("[Terminal Setting]\r\nComm Port=2\r\n");  // the parent's file is not this run's

  Start();
  EXPECT_EQ(W().SettingsPath(), "");
  // Port 3 would come from the deleted file and port 2 from the parent's, so 1 shows that neither
  // was read.
  EXPECT_EQ(WindowInternals::Settings(W()).CommPort, '1');
  EXPECT_TRUE(W().Status()->NoticeText().contains("settings"))
      << W().Status()->NoticeText().toStdString();
  // Changes a setting, so that a save at the window's end would leave a visible difference in the
  // file.
  WindowInternals::Settings(W()).PhoneNumber = "555-0199";
  delete m_window.data();
  EXPECT_EQ(ReadIni(), "[Terminal Setting]\r\nComm Port=2\r\n");
  if (!rootHadOne) {
    EXPECT_FALSE(QFile::exists("/Qilfen.ini"));
  }
}

TEST_F(FilesTest, GivenSettingsFileIsReadAndWrittenWhateverTheCurrentFolder) {
  const QString file = m_dir.path() + "/elsewhere.ini";
  WriteFile(file, "[Terminal Setting]\r\nComm Port=4\r\n");
  // The path goes to the constructor, so this test makes the window itself instead of calling
  // Start.
  m_window = new TerminalWindow(m_driver, file.toStdString());
  m_window->Create();
  EXPECT_EQ(WindowInternals::Settings(W()).CommPort, '4');
  WindowInternals::Settings(W()).DialStart = "ATDP";
  // Destroying the window writes the settings, so the file is read only after this.
  delete m_window.data();
  EXPECT_TRUE(ReadFile(file).contains("DialStart=ATDP"));
  // Nothing may appear at the usual place when a file was given.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(IniPath())));
}

// The command line's port and rate run the line; the file keeps its own unless the user
// changes them in Configure.
TEST_F(FilesTest, RunChoicesReachThePortAndTheFileKeepsItsOwn) {
  struct Case {
    const char* Name;
    std::function<void(TerminalWindow&)> During;
    const char* Kept;
  } cases[] = {
      {"Untouched", [](TerminalWindow&) {}, "Comm Port=1\r\nBaud=24\r\n"},
      {"ChangedInConfigure",
       [](TerminalWindow& w) {
         WhenModal([](QWidget* dialog) {
           dialog->findChild<QAbstractButton*>("id104")->click();  // 9600
           dialog->findChild<QAbstractButton*>("id1")->click();
         });
         w.Dispatch(ConfigurePortCommand);
       },
       "Comm Port=1\r\nBaud=96\r\n"},
  };
  for (const Case& c : cases) {
    WriteIni("[Terminal Setting]\r\nComm Port=1\r\nBaud=24\r\n");
    m_window = new TerminalWindow(m_driver);
    // Given before Start opens the line, and Start is told to keep this window. The rate code is
    // in hundreds: 1152 runs the port at 115200 baud.
    W().UseForThisRun({.CommPort = '3', .Device = "/dev/ttyUSB7", .BaudCode = 1152});
    Start(/*startLoop=*/true, /*construct=*/false);
    ASSERT_TRUE(W().Line().IsOpen()) << c.Name;
    EXPECT_EQ(m_driver.NameOf(W().Line().Id()), "Com3") << c.Name;
    EXPECT_EQ(m_driver.DevicePath("Com3"), "/dev/ttyUSB7") << c.Name;
    EXPECT_EQ(m_driver.State(W().Line().Id())->BaudRate, 115200u) << c.Name;
    c.During(W());
    delete m_window.data();
    // Untouched, the file keeps port 1 and code 24 although the line ran on Com3 at 115200. After
    // Configure only the rate moves, to 96, and the port stays 1.
    EXPECT_NE(ReadIni().find(c.Kept), std::string::npos) << c.Name << "\n" << ReadIni();
    // The device given for this run must not be stored either, even after OK in Configure.
    EXPECT_EQ(ReadIni().find("Ports"), std::string::npos) << c.Name;
  }
}

TEST_F(FilesTest, F1OpensTheHelpContents) {
  Start();
  EXPECT_EQ(HelpWindow::Find(&W()), nullptr);
  // The key goes to the terminal view, where the user types, not to a menu.
  QTest::keyClick(W().View(), Qt::Key_F1);
  HelpWindow* help = HelpWindow::Find(&W());
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->Browser()->source().toString(), "qrc:/help/qilfen-help.html");
}

// Both menus carry Alt+H: each press opens the next of the two.
TEST_F(FilesTest, AltHCyclesBetweenTheTwoMenusItOpens) {
  Start();
  QStringList opened;
  for (int i = 0; i < 3; ++i) {
    // An open menu takes the keys, so the second and third presses go to it. The first finds none
    // and goes to the view.
    QWidget* target = QApplication::activePopupWidget();
    QTest::keyClick(target ? target : W().View(), Qt::Key_H, Qt::AltModifier);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    opened << (popup ? popup->title() : QString("none"));
  }
  EXPECT_EQ(opened, (QStringList{"&HZ delimiter", "&Help", "&HZ delimiter"}));
  // The last menu is still open here and would take the input of whatever runs next.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

}  // namespace
}  // namespace qilfen::test
