// Text out of and into the terminal through the real window: copy and the UTF-8 save of
// received lines, paste against typing, the capture log, the history window.
#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include "WindowTestSupport.h"
#include "shell/Clipboard.h"
#include "shell/StatusLine.h"
#include "tests/core/ShownTextCases.h"
#include "tests/support/Sanitized.h"

namespace qilfen::test {
namespace {

using TextTest = WindowTest;

// Whether "Stop Log" is enabled as its menu shows it.
bool StopLogEnabled(TerminalWindow& w) {
  for (QAction* top : w.menuBar()->actions())
    for (QAction* a : top->menu()->actions())
      if (a->property("command").toInt() == StopLogCommand) {
        emit top->menu()->aboutToShow();
        return a->isEnabled();
      }
  ADD_FAILURE() << "no Stop Log item";
  return false;
}

std::string ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

// The screen saved through the dialog, in the form the filter names.
void SaveThroughDialog(TerminalWindow& w, const QString& path, const QString& filter) {
  WhenModal([=](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->nameFilters().contains(filter))
        << dialog->nameFilters().join(',').toStdString();
    dialog->selectNameFilter(filter);
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
  });
  w.Dispatch(SaveScreenCommand);
}

TEST_F(TextTest, CopyAndUtf8SaveShowTheLineAsTheScreenDoes) {
  Start();
  const QString path = m_dir.path() + "/screen.txt";
  for (const ShownTextCase& c : ShownTextCases()) {
    WindowInternals::Delimiters(W()) = c.Set;
    W().Dispatch(c.HzInputOff ? HzOffCommand : HzOnCommand);
    Receive("\x1b[2J\x1b[1;1H" + c.Received + "\r\nnext");
    W().Clip().SelectLine(0);
    W().Dispatch(CopyCommand);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.Text) << c.Name;
    SaveThroughDialog(W(), path, "UTF-8 text (*)");
    EXPECT_EQ(ReadFile(path), c.Text + "\nnext\n" + std::string(58, '\n')) << c.Name;
  }
  // The original form stays the default and writes the bytes as received.
  Receive("\x1b[2J\x1b[1;1H~{VP~}");
  SaveThroughDialog(W(), path, "As received (*)");
  EXPECT_EQ(ReadFile(path).substr(0, 8), "~{VP~}\r\n");
}

TEST(ScreenHistoryTest, KeepsTheNewestLinesEachWithItsOwnDelimitersAndMode) {
  std::vector<ShownTextCase> cases;  // the lines as a screen line holds them
  for (const ShownTextCase& c : ShownTextCases()) {
    if (c.Received.find('\x1b') == std::string::npos) cases.push_back(c);
  }
  ScreenHistory history(5);
  for (size_t n = 0; n < cases.size(); ++n) {
    history.Add(cases[n].Received, cases[n].Set, cases[n].HzInputOff);
    const size_t kept = std::min<size_t>(n + 1, 5);
    ASSERT_EQ(history.Size(), static_cast<int>(kept));
    for (size_t i = 0; i < kept; ++i) {
      const ShownTextCase& c = cases[n + 1 - kept + i];
      ASSERT_EQ(history.Line(static_cast<int>(i)), c.Text) << c.Name << " after " << n;
    }
  }
  history.SetLimit(2);
  ASSERT_EQ(history.Size(), 2);
  EXPECT_EQ(history.Line(0), cases[cases.size() - 2].Text);
  EXPECT_EQ(history.Line(1), cases.back().Text);
  history.SetLimit(0);
  EXPECT_EQ(history.Size(), 0);
  history.SetLimit(3);
  history.Add("again");
  ASSERT_EQ(history.Size(), 1);
  EXPECT_EQ(history.Line(0), "again");
  EXPECT_EQ(history.Added(), cases.size() + 1);

  // Long lines, many of them, the oldest going.
  ScreenHistory many(100);
  auto longLine = [](int n) {
    return std::to_string(n) + std::string(60 + n % 21, static_cast<char>('a' + n % 26));
  };
  for (int n = 0; n < 1000; ++n) many.Add(longLine(n));
  ASSERT_EQ(many.Size(), 100);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(many.Line(i), longLine(900 + i)) << i;
}

TEST_F(TextTest, HistoryShowsEachLineAsTheScreenDidWhenItLeft) {
  Start();
  std::vector<int> kept;
  for (const ShownTextCase& c : ShownTextCases()) {
    WindowInternals::Delimiters(W()) = c.Set;
    W().Dispatch(c.HzInputOff ? HzOffCommand : HzOnCommand);
    std::string scroll;
    for (int i = 0; i < 60; ++i) scroll += "\r\n";
    Receive("\x1b[2J\x1b[1;1H" + c.Received + scroll);
    kept.push_back(W().History().Lines().Size() - 1);
  }
  // Later delimiters and modes do not change lines already gone.
  WindowInternals::Delimiters(W()) = DelimiterSet{'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  W().Dispatch(HzOnCommand);
  const ScreenHistory& history = W().History().Lines();
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(history.Line(kept[i]), ShownTextCases()[i].Text) << ShownTextCases()[i].Name;
  }
}

TEST_F(TextTest, SelectAllCopiesEveryLineJoinedWithLineFeeds) {
  Start();
  Receive("one  \r\n\r\n ~{VPND~} three\r\n");
  W().Dispatch(SelectAllCommand);
  W().Dispatch(CopyCommand);
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("one\n\n \u4e2d\u6587 three"));
}

// Selection with the mouse as a user makes it, then the clipboard through Ctrl+Shift+C.
TEST_F(TextTest, MouseSelectsLinesWordsAndWholeLines) {
  Start();
  Receive("hello ~{VPND~} world\r\nsecond line\r\nthird\r\n");
  QWidget* port = V().viewport();
  const int cw = V().CharWidth(), lh = V().LineHeight();
  auto at = [&](int column, int row) {
    return QPoint((column - V().HorizontalPosition()) * cw + cw / 2,
                  (row - V().VerticalPosition()) * lh + lh / 2);
  };
  auto drag = [&](QPoint from, QPoint to) {
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, port->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(port, &move);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to);
  };
  auto copied = [&] {
    QApplication::clipboard()->setText("before");
    QTest::keyClick(V().viewport(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    return QApplication::clipboard()->text().toStdString();
  };
  struct Case {
    const char* Name;
    std::function<void()> Gesture;
    std::string Text;
  };
  const std::vector<Case> cases = {
      // From the front delimiter's cell on line 0 to the "d" of "second".
      {"DragAcrossLines", [&] { drag(at(6, 0), at(5, 1)); }, "\u4e2d\u6587 world\nsecond"},
      {"DragBackwards", [&] { drag(at(2, 2), at(7, 1)); }, "line\nthi"},
      {"DragInsideOneCharacter", [&] { drag(at(8, 0), at(9, 0)); }, "\u4e2d"},
      {"DoubleClickAWord",
       [&] { QTest::mouseDClick(port, Qt::LeftButton, Qt::NoModifier, at(11, 0)); },
       "\u4e2d\u6587"},
      {"TripleClickALine",
       [&] {
         QTest::mouseDClick(port, Qt::LeftButton, Qt::NoModifier, at(3, 1));
         QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, at(3, 1));
       },
       "second line"},
      {"ClickClears", [&] { QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, at(3, 1)); },
       "before"},
  };
  m_driver.ClearCalls();
  for (const Case& c : cases) {
    c.Gesture();
    EXPECT_EQ(copied(), c.Text) << c.Name;
    // Ctrl+Shift+C copies; nothing went to the line.
    EXPECT_TRUE(Writes().empty()) << c.Name;
    QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, at(30, 5));
    m_driver.ClearCalls();
  }
  // Plain Ctrl+C still sends ^C.
  QTest::keyClick(V().viewport(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"\x03"}));

  // The selection goes when its lines change, and moves up with them as the screen scrolls.
  drag(at(0, 1), at(3, 1));
  ASSERT_TRUE(W().Clip().Selected().Active());
  Receive("\x1b[60;1H\r\n");  // one line leaves the top
  ASSERT_TRUE(W().Clip().Selected().Active());
  EXPECT_EQ(W().Clip().Selected().Start().Row, 0);
  EXPECT_EQ(copied(), "seco");
  Receive("\x1b[1;3HX");
  EXPECT_FALSE(W().Clip().Selected().Active());
}

// What typing the text sends: each line through the input method, then the Return key.
std::string Typed(TerminalWindow& w, FakeCommDriver& driver, const QString& text) {
  driver.ClearCalls();
  const QStringList lines = QString(text).replace("\r\n", "\n").split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QInputMethodEvent commit;
    commit.setCommitString(lines[i]);
    QApplication::sendEvent(w.View(), &commit);
    if (i + 1 < lines.size()) QTest::keyClick(w.View(), Qt::Key_Return);
  }
  return driver.Written(w.Line().Id());
}

TEST_F(TextTest, PasteSendsWhatTypingSends) {
  Start();
  struct Case {
    const char* Name;
    QString Text;
    std::string OffHz;  // the bytes in Off HZ, as a second witness
    int Skipped;
  };
  const std::vector<Case> cases = {
      {"Ascii", "Hi there!", "Hi there!", 0},
      {"Chinese", QString::fromUtf8("\u4e2d\u6587"), "\xd6\xd0\xce\xc4", 0},
      {"Mixed", QString::fromUtf8("A \u4e2d{~}|"), "A \xd6\xd0{~}|", 0},
      {"CrLfAndLf", "a\r\nb\nc", "a\rb\rc", 0},
      {"IdeographicSpace", QString::fromUtf8("x\u3000y"), "x\xa1\xa1y", 0},
      {"WithoutGb2312", QString::fromUtf8("a\u20ac\U0001F600b\u00a9"), "ab", 3},
      {"Latin1AsGb2312", QString::fromUtf8("25\u00b0C \u00b11 \u00d72"),
       "25\xa1\xe3"
       "C \xa1\xc0"
       "1 \xa1\xc1"
       "2",
       0},
  };
  for (const Case& c : cases) {
    for (int mode : {HzOffCommand, HzOnCommand, AutoHzOnCommand}) {
      W().Dispatch(HzOffCommand);
      W().Dispatch(mode);
      const std::string typed = Typed(W(), m_driver, c.Text);
      if (mode == HzOffCommand) {
        EXPECT_EQ(typed, c.OffHz) << c.Name;
      }
      W().Status()->SetNotice(QString());
      QApplication::clipboard()->setText(c.Text);
      m_driver.ClearCalls();
      W().Dispatch(PasteCommand);
      EXPECT_EQ(m_driver.Written(W().Line().Id()), typed) << c.Name << " mode " << mode;
      EXPECT_EQ(W().Status()->NoticeText().contains(QString::number(c.Skipped)), c.Skipped > 0)
          << c.Name << ": " << W().Status()->NoticeText().toStdString();
    }
  }
}

TEST_F(TextTest, LongPasteAsksOnceWithTheLineCount) {
  Start();
  QApplication::clipboard()->setText("1\n2\n3\n4\n5\n6\n7");
  for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    BoxSeen seen;
    AnswerBox(answer, &seen);
    m_driver.ClearCalls();
    W().Dispatch(PasteCommand);
    EXPECT_EQ(seen.Count, 1);
    EXPECT_TRUE(seen.Text.contains("7")) << seen.Text.toStdString();
    EXPECT_EQ(m_driver.Written(W().Line().Id()),
              answer == QMessageBox::Yes ? "1\r2\r3\r4\r5\r6\r7" : "");
  }
  // A few lines go without asking, from the menu and both paste keys.
  QApplication::clipboard()->setText("1\n2\n3");
  const std::vector<std::function<void()>> pastes = {
      [&] { W().Dispatch(PasteCommand); },
      [&] { QTest::keyClick(V().viewport(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier); },
      [&] { QTest::keyClick(V().viewport(), Qt::Key_Insert, Qt::ShiftModifier); },
  };
  W().activateWindow();  // the keys are the active window's once the box has gone
  QApplication::processEvents();
  for (const auto& paste : pastes) {
    m_driver.ClearCalls();
    paste();
    EXPECT_EQ(m_driver.Written(W().Line().Id()), "1\r2\r3");
  }
}

void TurnUntil(const std::function<bool()>& done, int ms = 3000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A long paste goes out as the line drains, line by line, and stops after a line.
TEST_F(TextTest, LongPasteGoesAsTheLineDrainsAndStopsAfterALine) {
  Start();
  const int id = W().Line().Id();
  QString text;
  for (int i = 0; i < 5; ++i) text += QString(3000, QChar('a' + i)) + QString::fromUtf8("中\n");
  W().Dispatch(AutoHzOnCommand);
  const std::string typed = Typed(W(), m_driver, text);
  // A log runs meanwhile: the status bar shows it again when the paste has ended.
  const QString log = m_dir.path() + "/during.log";
  ASSERT_TRUE(W().Logging().Start(log.toStdString(), {}));
  for (bool stop : {false, true}) {
    QApplication::clipboard()->setText(text);
    m_driver.ClearCalls();
    m_driver.SetTransmitQueued(id, kTransmitQueue);  // the line holds everything back
    W().Dispatch(PasteCommand);
    ASSERT_NE(RunningPaste(W()), nullptr);
    EXPECT_TRUE(W().Status()->ActivityText().startsWith("Paste: 0 of"))
        << W().Status()->ActivityText().toStdString();
    QApplication::processEvents();
    EXPECT_TRUE(m_driver.Written(id).empty());
    if (stop) {
      m_driver.SetTransmitQueued(id, 0);
      TurnUntil([&] { return !m_driver.Written(id).empty(); });
      W().Dispatch(StopPasteCommand);
    } else {
      m_driver.SetTransmitQueued(id, 0);
    }
    TurnUntil([&] { return RunningPaste(W()) == nullptr; });
    ASSERT_EQ(RunningPaste(W()), nullptr);
    const std::string sent = m_driver.Written(id);
    if (stop) {
      // Whole lines from the first, each with its CR and "~{".
      ASSERT_LT(sent.size(), typed.size());
      EXPECT_EQ(typed.substr(0, sent.size()), sent);
      EXPECT_EQ(sent.substr(sent.size() - 3), "\r~{");
      EXPECT_TRUE(W().Status()->NoticeText().startsWith("Paste stopped"))
          << W().Status()->NoticeText().toStdString();
    } else {
      EXPECT_EQ(sent, typed);
      EXPECT_TRUE(W().Status()->NoticeText().startsWith("Paste done"))
          << W().Status()->NoticeText().toStdString();
    }
    EXPECT_EQ(W().Status()->ActivityText(), "logging to " + log);
  }
}

long ResidentKiB() {
  QFile statm("/proc/self/statm");
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// A line that takes every write at once and keeps only the count.
class SinkDriver : public CommDriver {
 public:
  int OpenComm(const std::string&, int, int) override { return 0; }
  int SetCommState(const Dcb&) override { return 0; }
  int CloseComm(int) override { return 0; }
  int WriteComm(int, const char*, int count) override {
    Written += count;
    return count;
  }
  int GetCommError(int, ComStat* stat) override {
    *stat = {};
    return 0;
  }
  int ReadComm(int, char*, int) override { return 0; }
  int EscapeCommFunction(int, int) override { return 0; }
  long long Written = 0;
};

// What a large paste held (its bytes, their lines) goes back when it has been sent.
TEST_F(TextTest, ALargePasteGivesItsMemoryBack) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
  static SinkDriver sink;  // outlives the window even when a check below ends the test
  sink.Written = 0;
  m_window = new TerminalWindow(sink);
  Start(true, false);
  QString text;
  for (int i = 0; i < 400000; ++i) text += QString::number(i).rightJustified(60, 'x') + '\n';
  AnswerBox(QMessageBox::Yes, nullptr);
  QApplication::clipboard()->setText(text);
  text.clear();
  QCoreApplication::processEvents();
  const long before = ResidentKiB();
  sink.Written = 0;  // the modem's initial sequence went before
  W().Dispatch(PasteCommand);
  ASSERT_NE(RunningPaste(W()), nullptr);
  const long during = ResidentKiB();
  TurnUntil([&] { return RunningPaste(W()) == nullptr; }, 60000);
  ASSERT_EQ(RunningPaste(W()), nullptr);
  FlushDeletes();
  const long after = ResidentKiB();
  EXPECT_EQ(sink.Written, 400000LL * 61);
  // The paste's bytes are about 24 MB.
  EXPECT_GT(during - before, 16 * 1024) << "the paste was not held: the test measures nothing";
  EXPECT_LT(after - before, 4 * 1024)
      << "before " << before << " during " << during << " after " << after << " KiB";
  delete m_window.data();  // before its line
}

TEST_F(TextTest, LogOfASessionUntilTheFarEndCloses) {
  Start();
  const QString path = m_dir.path() + "/session.log";
  ASSERT_TRUE(W().Logging().Start(path.toStdString(), {}));
  EXPECT_EQ(W().Status()->ActivityText(), "logging to " + path);
  Receive("\x1b[2J\x1b[1;1HWelcome\r\n~{VPND~}\x1b[K\r\n");
  Receive("bye\r\n");
  m_driver.Vanish(W().Line().Id());
  W().Line().PortGone();
  EXPECT_EQ(ReadFile(path), "Welcome\n\u4e2d\u6587\nbye\n");
  W().Dispatch(StopLogCommand);
  EXPECT_TRUE(W().Status()->ActivityText().isEmpty());
  EXPECT_FALSE(W().Logging().Log().IsOpen());
}

// The dialog's choices reach the log, and it offers the last ones again.
TEST_F(TextTest, LogDialogChoosesFileAndForm) {
  Start();
  const QString path = m_dir.path() + "/dialog.log";
  struct Choice {
    bool Raw, Timestamps;
    std::string Received;
  };
  for (const Choice& c : {Choice{true, false, "~{VP~}\r\n"}, Choice{false, true, "~{ND~}\r\n"}}) {
    bool offeredLast = false;
    WhenModal([&](QWidget* modal) {
      auto* edit = modal->findChild<QLineEdit*>("path");
      ASSERT_NE(edit, nullptr);
      offeredLast = edit->text() == (c.Raw ? QString() : path) &&
                    modal->findChild<QRadioButton*>("raw")->isChecked() == !c.Raw;
      edit->setText(path);
      modal->findChild<QRadioButton*>(c.Raw ? "raw" : "text")->click();
      modal->findChild<QCheckBox*>("timestamps")->setChecked(c.Timestamps);
      static_cast<QDialog*>(modal)->accept();
    });
    W().Dispatch(LogToFileCommand);
    EXPECT_TRUE(offeredLast) << c.Raw;
    ASSERT_TRUE(W().Logging().Log().IsOpen());
    EXPECT_EQ(W().Logging().Log().Options().Raw, c.Raw);
    EXPECT_EQ(W().Logging().Log().Options().Timestamps, c.Timestamps);
    Receive(c.Received);
    W().Dispatch(StopLogCommand);
  }
  const std::string log = ReadFile(path);
  ASSERT_GT(log.size(), 8u);
  EXPECT_EQ(log.substr(0, 8), "~{VP~}\r\n");  // raw, then text with a stamp, appended
  EXPECT_TRUE(QString::fromStdString(log.substr(8))
                  .contains(QRegularExpression(
                      QString::fromUtf8("^\\d{4}-\\d\\d-\\d\\dT[\\d:.]{12} \u6587\n$"))))
      << log;
}

TEST_F(TextTest, FullDiskStopsTheLogAndNothingElse) {
  Start();
  EXPECT_FALSE(StopLogEnabled(W()));
  ASSERT_TRUE(W().Logging().Start("/dev/full", {}));
  EXPECT_TRUE(StopLogEnabled(W()));
  Receive("hello\r\n");
  EXPECT_FALSE(W().Logging().Log().IsOpen());
  EXPECT_FALSE(StopLogEnabled(W()));
  EXPECT_TRUE(W().Status()->ActivityText().isEmpty());
  EXPECT_TRUE(W().Status()->NoticeText().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
      << W().Status()->NoticeText().toStdString();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(B().At(0).Text)), "hello");
}

TEST_F(TextTest, HistoryKeepsTheNewestLinesInOrderAndFindsText) {
  Start();
  W().Dispatch(HistoryCommand);
  HistoryWindow* history = W().History().Window();
  ASSERT_NE(history, nullptr);
  // 10,109 lines and the empty last one: 10,050 leave the top of the 60-line screen.
  std::string chunk;
  for (int i = 0; i < 10109; ++i) {
    chunk += "line " + std::to_string(i) + (i == 7000 ? " ~{ND~}" : "") + "\r\n";
    if (chunk.size() > 30000) {
      Receive(chunk);
      chunk.clear();
    }
  }
  Receive(chunk);
  const ScreenHistory& kept = W().History().Lines();
  ASSERT_EQ(kept.Size(), 10000);
  QTest::qWait(120);  // the window follows within its refresh interval
  QTextDocument* doc = history->Text()->document();
  // The screen's empty last row is left out, so the window ends at the last text.
  ASSERT_EQ(doc->blockCount(), 10000 + 59);
  for (int i = 0; i < 10000; ++i) {
    const std::string expected =
        "line " + std::to_string(i + 50) + (i + 50 == 7000 ? " \u6587" : "");
    ASSERT_EQ(kept.Line(i), expected) << i;
    ASSERT_EQ(doc->findBlockByNumber(i).text().toStdString(), expected) << i;
  }
  EXPECT_EQ(doc->findBlockByNumber(10000).text(), "line 10050");
  EXPECT_EQ(doc->findBlockByNumber(10058).text(), "line 10108");
  EXPECT_EQ(doc->lastBlock().text(), "line 10108");
  QScrollBar* bar = history->Text()->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());  // it followed

  ASSERT_TRUE(history->Find(QString::fromUtf8("\u6587")));
  EXPECT_EQ(history->Text()->textCursor().block().blockNumber(), 7000 - 50);
  ASSERT_TRUE(history->Find("line 10108"));
  EXPECT_EQ(history->Text()->textCursor().block().blockNumber(), 10058);
  EXPECT_FALSE(history->Find("line 49\n"));
  // Ctrl+F opens the find field; Return finds the next match.
  history->activateWindow();
  QTest::keyClick(history->Text(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(history->FindField()->isVisible());
  QTest::keyClicks(history->FindField(), "line 9999");
  QTest::keyClick(history->FindField(), Qt::Key_Return);
  EXPECT_EQ(history->Text()->textCursor().selectedText(), "line 9999");
  EXPECT_EQ(history->Text()->textCursor().block().blockNumber(), 9999 - 50);
  // The found text is selected; the terminal's copy key copies it.
  QApplication::clipboard()->clear();
  QTest::keyClick(history->Text(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "line 9999");
  EXPECT_FALSE(history->Find(QString::fromUtf8("\u4e2d")));

  // Scrolled up, it stays on the lines it shows while the oldest go.
  bar->setValue(100);
  const QString top = history->Text()->cursorForPosition(QPoint(2, 2)).block().text();
  Receive("more 1\r\nmore 2\r\nmore 3\r\n");
  QTest::qWait(120);
  EXPECT_EQ(doc->blockCount(), 10059);
  EXPECT_EQ(doc->findBlockByNumber(0).text(), "line 53");
  EXPECT_EQ(history->Text()->cursorForPosition(QPoint(2, 2)).block().text(), top);
}

}  // namespace
}  // namespace qilfen::test
