// Fixture for the main-window tests: a temporary folder as the current directory, the
// recording fake driver, and a real TerminalWindow created, shown, focused and running.
// Received bytes are queued in the fake and taken by the window's own poll. Modal boxes
// and dialogs are answered from a zero-timer that looks for the active modal widget.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/LineSession.h"
#include "shell/Clipboard.h"
#include "shell/HistoryWindow.h"
#include "shell/LogControl.h"
#include "shell/ScreenPresenter.h"
#include "shell/TerminalView.h"
#include "shell/TerminalWindow.h"
#include "tests/support/FakeCommDriver.h"

namespace qilfen {

// The window's model as the dialogs would change it.
struct WindowInternals {
  static TerminalSettings& Settings(TerminalWindow& w) { return w.m_settings; }
  static Options& Opts(TerminalWindow& w) { return w.m_options; }
  static DelimiterSet& Delimiters(TerminalWindow& w) { return w.m_delimiters; }
  static InputMode& Mode(TerminalWindow& w) { return w.m_mode; }
};

}  // namespace qilfen

namespace qilfen::test {

// The line's running dump or paste, or null.
inline const Transmitter* RunningDump(TerminalWindow& w) {
  return w.Line().Running() == Transmission::Dump ? w.Line().Job() : nullptr;
}
inline const Transmitter* RunningPaste(TerminalWindow& w) {
  return w.Line().Running() == Transmission::Paste ? w.Line().Job() : nullptr;
}

// Runs fn on the first modal widget that appears, checking once per turn of the event loop
// and giving up after a bounded number of turns.
inline void WhenModal(const std::function<void(QWidget*)>& fn, int turns = 200) {
  QTimer::singleShot(0, [fn, turns] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      fn(modal);
    } else if (turns > 0) {
      WhenModal(fn, turns - 1);
    }
  });
}

// Clicks the message box's standard button once it is up; records what the box showed.
struct BoxSeen {
  int Count = 0;
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons;
  QMessageBox::StandardButton DefaultButton = QMessageBox::NoButton;
};

inline void AnswerBox(QMessageBox::StandardButton button, BoxSeen* seen) {
  WhenModal([button, seen](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr) << "the modal widget is no message box";
    if (seen != nullptr) {
      ++seen->Count;
      seen->Title = box->windowTitle();
      seen->Text = box->text();
      seen->Icon = box->icon();
      seen->Buttons = box->standardButtons();
      seen->DefaultButton = box->standardButton(box->defaultButton());
    }
    box->button(button)->click();
  });
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_previousDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
  }

  void TearDown() override {
    delete m_window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir::setCurrent(m_previousDir);
  }

  std::string IniPath() const { return (m_dir.path() + "/Qilfen.ini").toStdString(); }

  void WriteIni(const std::string& text) {
    QFile f(QString::fromStdString(IniPath()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }

  std::string ReadIni() const {
    QFile f(QString::fromStdString(IniPath()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
  }

  // Constructs, creates, shows and focuses the window and starts its loop.
  // construct=false: the test has constructed it already.
  TerminalWindow& Start(bool startLoop = true, bool construct = true) {
    if (construct || m_window.isNull()) m_window = new TerminalWindow(m_driver);
    m_window->SetHangUpClock(InstantClock());
    m_window->Create();
    m_window->show();
    m_window->activateWindow();
    m_window->View()->setFocus();
    QApplication::processEvents();
    if (startLoop) m_window->StartLoop();
    QApplication::processEvents();
    return *m_window;
  }

  TerminalWindow& W() { return *m_window; }
  TerminalView& V() { return *m_window->View(); }
  ScreenBuffer& B() { return *m_window->Buffer(); }

  // Queues bytes on the open port and lets the window take them, batch by batch.
  void Receive(const std::string& bytes) {
    m_driver.QueueReceived(W().Line().Id(), bytes);
    for (int guard = 0; guard < 64 && m_driver.Pending(W().Line().Id()) > 0; ++guard) {
      W().Line().PollNow();
    }
    ASSERT_EQ(m_driver.Pending(W().Line().Id()), 0);
  }

  // Turns the loop until the running dump has ended (bounded).
  void FinishDump() {
    QElapsedTimer clock;
    clock.start();
    while (RunningDump(W()) && clock.elapsed() < 30000)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(RunningDump(W()), nullptr) << "the dump did not end";
  }

  std::vector<std::string> Writes() const { return m_driver.Writes(m_window->Line().Id()); }

  // The hang-up pause without waiting: the seconds change at the second look.
  static HangUpClock InstantClock() {
    auto ticks = std::make_shared<int>(0);
    HangUpClock clock;
    clock.Seconds = [ticks] { return (*ticks)++ / 2; };
    clock.Sleep = [](int) {};
    clock.UntilNextSecond = [] { return 1; };
    return clock;
  }

  // Lets the pending present (at most a frame away) bring what the view holds to the screen.
  void AwaitPresent() {
    QElapsedTimer waited;
    waited.start();
    while (W().Presenter().PresentPending() && waited.elapsed() < 2000) {
      QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    ASSERT_FALSE(W().Presenter().PresentPending());
    QApplication::processEvents();
  }

  // Deleting a confirmed window happens on the deferred-delete pass.
  void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  // ---- pixels ----
  // A cell of the client image, in its device pixels.
  QRect Cell(int column, int index) {
    const qreal r = V().DevicePixelRatio();
    return QRect(qRound((column - V().HorizontalPosition()) * V().CharWidth() * r),
                 qRound((index - V().VerticalPosition()) * V().LineHeight() * r),
                 qRound(V().CharWidth() * r), qRound(V().LineHeight() * r));
  }
  static int DarkPixels(const QImage& image, QRect rect) {
    int dark = 0;
    rect &= image.rect();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      for (int x = rect.left(); x <= rect.right(); ++x) {
        if (qGray(image.pixel(x, y)) < 128) ++dark;
      }
    }
    return dark;
  }
  static bool AllWhite(const QImage& image, QRect rect) {
    rect &= image.rect();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      for (int x = rect.left(); x <= rect.right(); ++x) {
        if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) return false;
      }
    }
    return true;
  }
  // A character drawn by itself in its cell with the terminal font, at the view's device
  // pixel ratio (ratio: another one): the oracle for a cell.
  QImage ReferenceCell(char c, bool inverted = false, qreal ratio = 0) {
    const qreal r = ratio > 0 ? ratio : V().DevicePixelRatio();
    QImage cell(qRound(V().CharWidth() * r), qRound(V().LineHeight() * r), QImage::Format_RGB32);
    cell.fill(Qt::white);
    cell.setDevicePixelRatio(r);
    {
      QPainter p(&cell);
      p.setFont(V().FontDescription());
      p.setPen(Qt::black);
      p.drawText(0, QFontMetrics(V().FontDescription()).ascent(), QString(QLatin1Char(c)));
    }
    cell.setDevicePixelRatio(1);
    if (inverted) cell.invertPixels();
    return cell;
  }
  // Whether the client image shows text (as cells from column 0) on the line at index.
  bool RowShows(const QImage& image, int index, const std::string& text,
                const std::vector<bool>& inverted = {}) {
    for (size_t c = 0; c < text.size(); ++c) {
      const bool inv = c < inverted.size() && inverted[c];
      if (image.copy(Cell(static_cast<int>(c), index)) != ReferenceCell(text[c], inv)) {
        return false;
      }
    }
    return true;
  }
  // The incremental drawing must equal a full redraw of the same buffer.
  void ExpectScreenMatchesFullRedraw() {
    const QImage incremental = V().ClientImage();
    W().Dispatch(RedrawScreenCommand);
    EXPECT_TRUE(incremental == V().ClientImage()) << "the screen does not show the buffer";
  }

  QTemporaryDir m_dir;
  QString m_previousDir;
  FakeCommDriver m_driver;
  QPointer<TerminalWindow> m_window;
};

}  // namespace qilfen::test
