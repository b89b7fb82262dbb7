// The line maps and local echo through the window on the Qt driver and a pty: what the far
// end sends, as the screen shows it and as the fan-out (raw log, hex view) keeps it; what
// the keys send.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/ScreenBuffer.h"
#include "serial/LineSession.h"
#include "serial/QtCommDriver.h"
#include "shell/HexView.h"
#include "shell/LineControl.h"
#include "shell/TerminalView.h"
#include "shell/TerminalWindow.h"
#include "tests/support/PtyFixture.h"

namespace qilfen {
namespace {

class LineMapOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_previous = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
  }
  void TearDown() override {
    Close();
    QDir::setCurrent(m_previous);
  }
  void Close() {
    delete m_window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_driver.reset();
  }
  void Open(const std::string& flags, bool echo = false) {
    QFile ini(m_dir.path() + "/Qilfen.ini");  // each window its own: the menu's maps are kept
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Terminal Setting]\r\nModem Initial Sequence=\r\n");
    ini.close();
    m_driver = std::make_unique<QtCommDriver>(
        std::map<std::string, std::string>{{"Com1", m_pty.SlavePath()}});
    m_window = new TerminalWindow(*m_driver);
    m_window->Create();
    m_window->show();
    m_window->View()->setFocus();
    m_window->StartLoop();
    ASSERT_TRUE(m_window->Line().IsOpen());
    ASSERT_TRUE(m_window->Ends().AddFlags(flags, echo));
  }
  std::string Row(int n) const {
    std::string text = reinterpret_cast<const char*>(m_window->Buffer()->At(n).Text);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // What reaches the far end while the window's loop runs for up to ms.
  std::string ReadFar(size_t count, int ms = 3000) {
    std::string got;
    (void)QTest::qWaitFor(
        [&] {
          got += m_pty.Read(count - got.size(), 0);
          return got.size() >= count;
        },
        ms);
    return got;
  }
  // The far end sends bytes; true once the hex view's log has them all.
  bool Received(const std::string& bytes) {
    if (!m_pty.Write(bytes)) return false;
    return QTest::qWaitFor(
        [&] { return m_window->Hex().Log().Row(0).Bytes.size() == bytes.size(); }, 3000);
  }

  QTemporaryDir m_dir;
  QString m_previous;
  test::Pty m_pty;
  std::unique_ptr<QtCommDriver> m_driver;
  QPointer<TerminalWindow> m_window;
};

TEST_F(LineMapOnPty, IncomingMapsChangeTheScreenNotTheRawBytes) {
  struct Case {
    const char* Flags;
    const char* Row0;
    const char* Row1;
  } cases[] = {
      {"", "cd", "  ef"},  // CR returns over "ab"; LF goes down only
      {"ICRNL", "ab", "  cd"}, {"IGNCR", "abcd", "    ef"}, {"INLCR", "ef", ""},
      {"INLCRNL", "cd", "ef"}, {"ICRCRLF", "ab", "cd"},
  };
  for (const Case& c : cases) {
    Open(c.Flags);
    ASSERT_TRUE(Received("ab\rcd\nef"));
    EXPECT_EQ(Row(0), c.Row0) << c.Flags;
    EXPECT_EQ(Row(1), c.Row1) << c.Flags;
    EXPECT_EQ(m_window->Hex().Log().Row(0).Bytes, "ab\rcd\nef") << c.Flags;
    Close();
  }
}

TEST_F(LineMapOnPty, KeysSendWhatTheMapSaysAndLocalEchoShowsThem) {
  struct Case {
    const char* Flags;
    std::string Sent;
  } cases[] = {
      {"", "\r\x7f"},
      {"OCRNL", "\n\x7f"},
      {"OCRCRLF", "\r\n\x7f"},
      {"BSDELSWAP", "\r\x08"},
  };
  for (const Case& c : cases) {
    Open(c.Flags);
    QTest::keyClick(m_window->View(), Qt::Key_Return);
    QTest::keyClick(m_window->View(), Qt::Key_Backspace);
    EXPECT_EQ(ReadFar(c.Sent.size() + 1, 300), c.Sent) << c.Flags;  // and nothing more
    Close();
  }
  Open("", true);
  QTest::keyClicks(m_window->View(), "hi");
  EXPECT_EQ(ReadFar(2), "hi");
  EXPECT_EQ(Row(0), "hi");
}

}  // namespace
}  // namespace qilfen
