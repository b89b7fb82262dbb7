// The application object end to end on the fake driver: the loop's first turn starts the
// window, Cancel in the quit confirmation keeps the loop running, and a confirmed close
// destroys the window once and ends the loop with exit code 0.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <functional>
#include <vector>

#include "shell/CommApplication.h"
#include "shell/TerminalView.h"
#include "tests/shell/WindowTestSupport.h"
#include "tests/support/FakeCommDriver.h"

namespace qilfen {
namespace {

// Clicks a standard button of the next message box, looking once per turn of the loop.
void Answer(QMessageBox::StandardButton button, int* asked, int turns = 200) {
  QTimer::singleShot(0, [=] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ++*asked;
      box->button(button)->click();
    } else if (turns > 0) {
      Answer(button, asked, turns - 1);
    }
  });
}

TEST(CommApplicationTest, LoopRunsUntilTheConfirmedCloseDestroysTheWindow) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));

  auto* app = static_cast<CommApplication*>(QCoreApplication::instance());
  EXPECT_EQ(QCoreApplication::applicationName(), "Comm");
  FakeCommDriver driver;
  QPointer<TerminalWindow> window = app->InitMainWindow(driver);
  ASSERT_FALSE(window.isNull());
  EXPECT_FALSE(window->IsCreated());

  int asked = 0;
  bool sawLoopRunning = false;
  bool aliveAfterCancel = false;
  std::vector<std::string> receivedRows;
  // Queued before Run queues the loop's first turn, so this looks one turn later.
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] {
      sawLoopRunning = window->LoopRunning();
      driver.QueueReceived(window->Line().Id(), "hello");
      window->Line().DataWaiting();
      QTimer::singleShot(0, [&] {
        receivedRows.push_back(reinterpret_cast<const char*>(window->Buffer()->At(0).Text));
        Answer(QMessageBox::Cancel, &asked);
        window->Dispatch(QuitCommand);
        aliveAfterCancel = !window.isNull() && window->isVisible();
        Answer(QMessageBox::No, &asked);
        window->close();
      });
    });
  });
  const int code = app->Run();

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(sawLoopRunning);
  EXPECT_EQ(receivedRows, std::vector<std::string>{"hello"});
  EXPECT_TRUE(aliveAfterCancel);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(driver.CallsOf(FakeCommDriver::Op::Close).size(), 1u);
  EXPECT_TRUE(driver.OpenIds().empty());
  EXPECT_TRUE(QFile::exists(dir.path() + "/Qilfen.ini"));
  QDir::setCurrent(previous);
}

// The session ends the program (its "die" without interaction): the window goes without a
// question, the loop ends, and the settings file stays as it was; a quit the user confirms
// still writes it (above).
TEST(CommApplicationTest, ALoopEndedFromOutsideLeavesTheSettingsFileAsItWas) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  const QByteArray before = "[Terminal Setting]\r\nBaud=96\r\n";
  {
    QFile f(dir.path() + "/Qilfen.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(before);
  }

  auto* app = static_cast<CommApplication*>(QCoreApplication::instance());
  FakeCommDriver driver;
  QPointer<TerminalWindow> window = app->InitMainWindow(driver);
  int asked = 0;
  bool ran = false;
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] {
      ran = window && window->LoopRunning();
      WindowInternals::Settings(*window).PhoneNumber = "555-0199";
      Answer(QMessageBox::No, &asked);  // should a question come up, it is answered
      QEvent quit(QEvent::Quit);        // what the session's "die" sends
      QCoreApplication::sendEvent(app, &quit);
    });
  });
  EXPECT_EQ(app->Run(), 0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  EXPECT_TRUE(ran);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(driver.OpenIds().empty());
  QFile f(dir.path() + "/Qilfen.ini");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  QDir::setCurrent(previous);
}

// SIGTERM, SIGINT and SIGHUP end the program as the session's end does: the port closed,
// no question, no settings written.
TEST(CommApplicationTest, TermIntAndHupEndTheLoopAsFromOutside) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  const QByteArray before = "[Terminal Setting]\r\nBaud=96\r\n";
  auto* app = static_cast<CommApplication*>(QCoreApplication::instance());
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    {
      QFile f(dir.path() + "/Qilfen.ini");
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(before);
    }
    // The last run's window, gone, asked for a quit that the loop no longer waits for.
    QCoreApplication::sendPostedEvents();
    FakeCommDriver driver;
    QPointer<TerminalWindow> window = app->InitMainWindow(driver);
    int asked = 0;
    bool opened = false;
    QTimer::singleShot(0, [&] {
      QTimer::singleShot(0, [&] {
        opened = window && window->Line().IsOpen();
        WindowInternals::Settings(*window).PhoneNumber = "555-0199";
        Answer(QMessageBox::No, &asked);  // should a question come up, it is answered
        ::raise(number);
      });
    });
    EXPECT_EQ(app->Run(), 0) << number;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(opened) << number;
    EXPECT_EQ(asked, 0) << number;
    EXPECT_TRUE(window.isNull()) << number;
    EXPECT_EQ(driver.CallsOf(FakeCommDriver::Op::Close).size(), 1u) << number;
    EXPECT_TRUE(driver.OpenIds().empty()) << number;
    QFile f(dir.path() + "/Qilfen.ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before) << number;
  }
  QDir::setCurrent(previous);
}

}  // namespace
}  // namespace qilfen

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qilfen::CommApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
