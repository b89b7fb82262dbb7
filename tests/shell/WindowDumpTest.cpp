// The file dump in the window: it runs between turns of the event loop with its progress
// in the status bar, the menu and the receive pump answer meanwhile, "Stop Dump" ends it
// after a line, a port that goes away or closes (quit, another port) ends it after its
// line, and a file that cannot be dumped keeps "File not Found!" with the reason beside.
#include <sys/stat.h>

#include <QClipboard>
#include <QFileDialog>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QThread>

#include "shell/Clipboard.h"
#include "shell/StatusLine.h"
#include "tests/shell/WindowTestSupport.h"

namespace qilfen::test {
namespace {

using Op = FakeCommDriver::Op;
using DumpTest = WindowTest;

void AnswerFileDialog(const QString& path) {
  WhenModal([=](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
  });
}

QAction* ActionFor(TerminalWindow& w, int command, QMenu** menu = nullptr) {
  for (QAction* top : w.menuBar()->actions())
    for (QAction* a : top->menu()->actions())
      if (a->property("command").toInt() == command) {
        if (menu) *menu = top->menu();
        return a;
      }
  return nullptr;
}

// Turns the event loop until done() holds or two seconds have passed.
void TurnUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 2000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

QString Counted(long long n) { return QLocale(QLocale::English).toString(n); }

class Dumping : public DumpTest {
 protected:
  // Lines of the given length with CR LF ends; the file's path.
  QString WriteLines(int count, int length, std::vector<std::string>* lines = nullptr) {
    std::string file;
    for (int i = 0; i < count; ++i) {
      std::string line = std::to_string(i) + ":";
      line +=
          std::string(static_cast<size_t>(length) - line.size(), static_cast<char>('a' + i % 26));
      if (lines) lines->push_back(line);
      file += line + "\r\n";
    }
    m_fileSize = static_cast<long long>(file.size());
    QString path = m_dir.path() + "/lines.txt";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file.data(), static_cast<qint64>(file.size()));
    return path;
  }
  // Starts the dump with the line held (a full transmit queue).
  void StartHeld(const QString& path) {
    m_id = W().Line().Id();
    m_driver.ClearCalls();
    m_driver.SetTransmitQueued(m_id, kTransmitQueue);
    AnswerFileDialog(path);
    W().Dispatch(DumpFileCommand);
    ASSERT_NE(RunningDump(W()), nullptr);
  }
  // Lets the held line take writes until the first has gone, then holds it again.
  void LetOneTurnThrough() {
    m_driver.SetTransmitQueued(m_id, 0);
    TurnUntil([this] { return !m_driver.Writes(m_id).empty(); });
    m_driver.SetTransmitQueued(m_id, kTransmitQueue);
    ASSERT_FALSE(m_driver.Writes(m_id).empty());
  }
  // The writes alternate line and lone CR, lines whole and from the first; their count.
  // A line whose CR has not gone yet may end them when the dump was cut short.
  // Asks for a dump now; the dialogs that opened (each closed at once).
  int DialogsOfADump() {
    int dialogs = 0;
    WhenModal(
        [&](QWidget* modal) {
          ++dialogs;
          modal->close();
        },
        20);
    W().Dispatch(DumpFileCommand);
    return dialogs;
  }

  long long CheckWholeLines(const std::vector<std::string>& lines, bool cutShort = false) {
    const auto writes = m_driver.Writes(m_id);
    if (!cutShort) {
      EXPECT_EQ(writes.size() % 2, 0u);
    }
    for (size_t i = 0; i + 1 < writes.size(); i += 2) {
      EXPECT_EQ(writes[i], lines[i / 2]) << i;
      EXPECT_EQ(writes[i + 1], "\r") << i;
    }
    return static_cast<long long>(writes.size() / 2);
  }
  StatusLine& S() { return *W().Status(); }

  int m_id = 0;
  long long m_fileSize = 0;
};

TEST_F(Dumping, RunsBetweenTurnsWithProgressAndStopsAfterALine) {
  Start();
  std::vector<std::string> lines;
  const QString path = WriteLines(3000, 100, &lines);
  m_driver.OnReceived = [this](int) { W().Line().DataWaiting(); };
  StartHeld(path);
  QAction* stop = ActionFor(W(), StopDumpCommand);
  ASSERT_NE(stop, nullptr);
  EXPECT_TRUE(stop->isEnabled());
  EXPECT_TRUE(S().ActivityText().contains("of " + Counted(m_fileSize) + " bytes"))
      << S().ActivityText().toStdString();

  // The menu opens, "Stop Dump" right after the dump, and the far end's echo comes in.
  QMenu* screen = nullptr;
  QAction* dump = ActionFor(W(), DumpFileCommand, &screen);
  ASSERT_NE(screen, nullptr);
  const auto items = screen->actions();
  ASSERT_EQ(items.indexOf(stop), items.indexOf(dump) + 1);
  screen->popup(W().mapToGlobal(QPoint(10, 10)));
  QApplication::processEvents();
  EXPECT_TRUE(screen->isVisible());
  screen->hide();
  m_driver.QueueReceived(m_id, "echo");
  TurnUntil([this] { return m_driver.Pending(m_id) == 0; });
  EXPECT_STREQ(reinterpret_cast<const char*>(B().At(0).Text), "echo");

  // A second dump is refused without a dialog.
  EXPECT_EQ(DialogsOfADump(), 0);
  EXPECT_TRUE(S().NoticeText().contains("running")) << S().NoticeText().toStdString();
  // So is a short paste: it would land inside a line (the writes stay whole lines below).
  QApplication::clipboard()->setText("hi");
  W().Dispatch(PasteCommand);
  EXPECT_TRUE(S().NoticeText().startsWith("not pasted")) << S().NoticeText().toStdString();

  LetOneTurnThrough();
  m_driver.SetTransmitQueued(m_id, 0);
  stop->trigger();
  FinishDump();
  const long long sent = CheckWholeLines(lines);
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, 3000);
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_TRUE(S().ActivityText().isEmpty());
  EXPECT_TRUE(S().NoticeText().startsWith("Dump stopped: " + Counted(sent) + " lines"))
      << S().NoticeText().toStdString();
}

TEST_F(Dumping, ToTheEndSaysDone) {
  Start();
  std::vector<std::string> lines;
  const QString path = WriteLines(500, 60, &lines);
  StartHeld(path);
  m_driver.SetTransmitQueued(m_id, 0);
  FinishDump();
  EXPECT_EQ(CheckWholeLines(lines), 500);
  EXPECT_EQ(S().NoticeText(), "Dump done: 500 lines, " + Counted(m_fileSize) + " of " +
                                  Counted(m_fileSize) + " bytes");
  EXPECT_FALSE(ActionFor(W(), StopDumpCommand)->isEnabled());
}

// What is queued still goes out after a stop: a slow line gets about a second of it.
TEST_F(Dumping, TheLineRateSetsThePieces) {
  Start();
  const std::pair<uint16_t, std::vector<size_t>> cases[] = {
      {24, {256, 256, 256, 232, 1}},  // 2400 baud
      {1152, {1000, 1}},              // 115200 baud
  };
  for (const auto& [code, sizes] : cases) {
    WindowInternals::Settings(W()).BaudCode = code;
    StartHeld(WriteLines(1, 1000));
    m_driver.SetTransmitQueued(m_id, 0);
    FinishDump();
    std::vector<size_t> got;
    for (const std::string& w : m_driver.Writes(m_id)) got.push_back(w.size());
    EXPECT_EQ(got, sizes) << code;
  }
}

TEST_F(Dumping, APortThatGoesAwaySaysHowFarItGot) {
  Start();
  std::vector<std::string> lines;
  StartHeld(WriteLines(3000, 100, &lines));
  LetOneTurnThrough();
  const long long sent = CheckWholeLines(lines, true);
  m_driver.Vanish(m_id);
  W().Line().PortGone();
  EXPECT_EQ(RunningDump(W()), nullptr);
  EXPECT_TRUE(S().NoticeText().contains("port went away")) << S().NoticeText().toStdString();
  EXPECT_TRUE(S().NoticeText().contains(Counted(sent) + " lines"))
      << S().NoticeText().toStdString();
}

TEST_F(Dumping, QuitOrAnotherPortFinishesTheCurrentLineBeforeTheClose) {
  struct Case {
    const char* Name;
    std::function<void(TerminalWindow&)> Act;
  } cases[] = {
      {"quit without hang-up",
       [](TerminalWindow& w) {
         AnswerBox(QMessageBox::No, nullptr);
         w.Dispatch(QuitCommand);
       }},
      {"configure another port",
       [](TerminalWindow& w) {
         WhenModal([](QWidget* dialog) {
           for (const char* name : {"id109", "id1"})
             dialog->findChild<QAbstractButton*>(QString::fromLatin1(name))->click();
         });
         w.Dispatch(ConfigurePortCommand);
       }},
  };
  for (const Case& c : cases) {
    if (!m_window) Start();
    std::vector<std::string> lines;
    StartHeld(WriteLines(20, 10000, &lines));  // a line takes several writes
    LetOneTurnThrough();
    ASSERT_LT(m_driver.Written(m_id).size(), lines[0].size()) << c.Name;
    c.Act(W());
    FlushDeletes();
    EXPECT_EQ(m_driver.Written(m_id), lines[0] + "\r") << c.Name;
    // The port closed after the line's CR.
    const auto& calls = m_driver.Calls();
    ASSERT_FALSE(calls.empty());
    size_t lastWrite = 0, close = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].Id != m_id) continue;
      if (calls[i].What == Op::Write) lastWrite = i;
      if (calls[i].What == Op::Close) close = i;
    }
    EXPECT_GT(close, lastWrite) << c.Name;
  }
}

TEST_F(Dumping, WaitsForALongPasteToEnd) {
  Start();
  m_id = W().Line().Id();
  m_driver.ClearCalls();
  m_driver.SetTransmitQueued(m_id, kTransmitQueue);
  QApplication::clipboard()->setText(QString(600, 'p') + "\n" + QString(600, 'q') + "\n" +
                                     QString(600, 'r'));
  W().Dispatch(PasteCommand);
  ASSERT_NE(RunningPaste(W()), nullptr);
  EXPECT_EQ(DialogsOfADump(), 0);
  EXPECT_EQ(RunningDump(W()), nullptr);
  EXPECT_TRUE(S().NoticeText().contains("paste")) << S().NoticeText().toStdString();
  m_driver.SetTransmitQueued(m_id, 0);
  TurnUntil([this] { return RunningPaste(W()) == nullptr; });
  EXPECT_EQ(m_driver.Written(m_id).size(), 3u * 600 + 2);
}

}  // namespace
}  // namespace qilfen::test
