/*
 * Keeps received and sent bytes in a log and mirrors its rows in a read-only text document. Rows
 * are known by serial number, and block n of the document shows row m_firstShown + n, up to but
 * not including m_endShown; Find and SelectedBytes rely on that mapping. HexControl adds each
 * batch to the log and starts a timer when the window is visible, and the timer's Refresh brings
 * the document up to the log. The log can therefore be ahead of the document between refreshes.
 */
#include "shell/HexView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "core/Encoding.h"
#include "core/SendText.h"

namespace qilfen {
namespace {

int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

QString HexWindow::RowLine(const HexRow& row) {
  // A row without a time gets 12 blanks, the length of "HH:mm:ss.zzz", so the columns after it
  // stay aligned.
  const QString time =
      row.TimeMs
          ? QDateTime::fromMSecsSinceEpoch(*row.TimeMs).toString(QStringLiteral("HH:mm:ss.zzz"))
          : QString(12, QLatin1Char(' '));
  const QChar mark = row.Direction == HexDirection::Sent ? QLatin1Char('>') : QLatin1Char(' ');
  // For sixteen bytes the width is 16 * 3 - 1 = 47: two digits a byte and a space between bytes.
  // Shorter rows are padded to it, so the text column starts at the same place.
  const QString hex =
      QString::fromLatin1(HexText(row.Bytes)).leftJustified(kHexRowBytes * 3 - 1, QLatin1Char(' '));
  // The row's text is put in last because it comes from the line: a "%5" in it would be taken as a
  // place marker by a later arg call.
  return QStringLiteral("%1 %2 %3  %4  %5")
      .arg(time)
      .arg(mark)
      .arg(row.Offset, 8, 16, QLatin1Char('0'))
      .arg(hex)
      .arg(QString::fromUtf8(PrintableText(row.Bytes)));
}

HexWindow::HexWindow(const HexLog& log, QWidget* parent) : QWidget(parent, Qt::Window), m_log(log) {
  setWindowTitle(QStringLiteral("Hex View"));
  setObjectName(QStringLiteral("HexWindow"));
  m_text = new QPlainTextEdit(this);
  m_text->setReadOnly(true);
  m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Without this, rows appended and removed at each refresh would pile up in the undo history.
  m_text->setUndoRedoEnabled(false);
  m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_find = new QLineEdit(this);
  m_find->setPlaceholderText(QStringLiteral("Find"));
  m_findHex = new QCheckBox(QStringLiteral("hex"), this);
  m_findResult = new QLabel(this);
  auto* copyHex = new QPushButton(QStringLiteral("Copy Hex"), this);
  auto* copyText = new QPushButton(QStringLiteral("Copy Text"), this);
  auto* bar = new QHBoxLayout;
  bar->addWidget(m_find, 1);
  bar->addWidget(m_findHex);
  bar->addWidget(m_findResult);
  bar->addWidget(copyHex);
  bar->addWidget(copyText);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_text, 1);
  layout->addLayout(bar);
  connect(m_find, &QLineEdit::returnPressed, this,
          [this] { Find(m_find->text(), m_findHex->isChecked()); });
  connect(copyHex, &QPushButton::clicked, this, &HexWindow::CopyHex);
  connect(copyText, &QPushButton::clicked, this, &HexWindow::CopyText);
  auto* findKey = new QShortcut(QKeySequence::Find, this);
  connect(findKey, &QShortcut::activated, this, [this] {
    m_find->setFocus();
    m_find->selectAll();
  });
  resize(900, 480);
}

void HexWindow::Refresh() {
  QTextDocument* doc = m_text->document();
  QScrollBar* bar = m_text->verticalScrollBar();
  // Read before the document changes, since the edits move the maximum. A user who has scrolled up
  // is not pulled back down.
  const bool following = bar->value() == bar->maximum();
  const uint64_t first = m_log.FirstRow();
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  // Either nothing has been shown yet or each row shown has left the log, so there is nothing to
  // keep. With both serials equal, the trimming and last-row steps below are skipped.
  if (first >= m_endShown || m_endShown == 0) {
    doc->clear();
    m_firstShown = m_endShown = first;
  }
  if (first > m_firstShown) {  // the oldest rows went
    cursor.movePosition(QTextCursor::Start);
    // If the document starts at row 100 and the log now at 103, three blocks are selected with
    // their line ends, which leaves row 103 as block 0.
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor,
                        static_cast<int>(first - m_firstShown));
    cursor.removeSelectedText();
    m_firstShown = first;
  }
  if (m_endShown > m_firstShown) {  // the last row may have grown
    const HexRow last = m_log.Row(m_endShown - 1);
    // A row that was partly filled at the last refresh is written again in place; the block count
    // does not change, so the serial mapping holds.
    if (last.Bytes.size() != m_lastRowBytes) {
      QTextBlock block = doc->lastBlock();
      cursor.setPosition(block.position());
      cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
      cursor.insertText(RowLine(last));
      m_lastRowBytes = last.Bytes.size();
    }
  }
  cursor.movePosition(QTextCursor::End);
  for (uint64_t s = m_endShown; s < m_log.EndRow(); ++s) {
    const HexRow row = m_log.Row(s);
    // An empty document already has one empty block, which takes the first row; a new block there
    // would leave a blank line on top.
    if (s != m_firstShown) cursor.insertBlock();
    cursor.insertText(RowLine(row));
    m_lastRowBytes = row.Bytes.size();
  }
  m_endShown = m_log.EndRow();
  cursor.endEditBlock();
  if (following) bar->setValue(bar->maximum());
}

bool HexWindow::Find(const QString& needle, bool hex) {
  std::string bytes;
  if (hex) {
    const SendParse parsed = ParseSendText(needle.toStdString(), true);
    if (!parsed.Ok) {
      m_findResult->setText(QString::fromStdString(parsed.Error));
      return false;
    }
    bytes = parsed.Bytes;
  } else {
    // The log holds bytes, so typed text is encoded as GB2312 first; one character outside that
    // set ends the search.
    for (char32_t ch : needle.toStdU32String()) {
      if (!EncodeCharacter(Encoding::Gb2312, ch, bytes)) {
        m_findResult->setText(QStringLiteral("not in GB2312"));
        return false;
      }
    }
  }
  // With row 100 first and the cursor in block 4, the search starts at row 105, so repeating it
  // moves on from the last match.
  const uint64_t from =
      m_firstShown + static_cast<uint64_t>(m_text->textCursor().blockNumber()) + 1;
  const auto row = m_log.Find(bytes, from);
  // The log may match a row that arrived after the last refresh and has no block yet; such a row
  // counts as not found.
  if (!row || *row < m_firstShown || *row >= m_endShown) {
    m_findResult->setText(QStringLiteral("Not found"));
    return false;
  }
  m_findResult->clear();
  QTextCursor cursor(m_text->document()->findBlockByNumber(static_cast<int>(*row - m_firstShown)));
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  m_text->setTextCursor(cursor);
  m_text->centerCursor();
  return true;
}

// Works in whole rows: a row touched by either end of the selection counts in full, even when the
// selection ends at its very start.
std::string HexWindow::SelectedBytes() const {
  const QTextCursor cursor = m_text->textCursor();
  QTextDocument* doc = m_text->document();
  const int firstBlock = doc->findBlock(cursor.selectionStart()).blockNumber();
  const int lastBlock = doc->findBlock(cursor.selectionEnd()).blockNumber();
  std::string bytes;
  for (int b = firstBlock; b <= lastBlock; ++b) {
    const uint64_t serial = m_firstShown + static_cast<uint64_t>(b);
    // Rows can leave the log while the document still shows them; their bytes are gone, so they
    // are passed over.
    if (serial < m_log.FirstRow() || serial >= m_log.EndRow()) continue;
    bytes += m_log.Row(serial).Bytes;
  }
  return bytes;
}

void HexWindow::CopyHex() const {
  QApplication::clipboard()->setText(QString::fromLatin1(HexText(SelectedBytes())));
}

void HexWindow::CopyText() const {
  std::u32string text;
  // The rows are joined before decoding, so a two-byte character split between two neighbouring
  // rows comes out whole.
  Decoder(Encoding::Gb2312).Decode(SelectedBytes(), text);
  QApplication::clipboard()->setText(QString::fromStdU32String(text));
}

HexControl::HexControl(int64_t burstGapMs, QWidget* windowParent)
    : m_windowParent(windowParent), m_log(burstGapMs), m_timer(new QTimer(this)) {
  m_timer->setSingleShot(true);
  m_timer->setInterval(50);
  connect(m_timer, &QTimer::timeout, this, [this] {
    if (m_window && m_window->isVisible()) m_window->Refresh();
  });
}

// The window holds a reference to m_log, so it has to go before the members do. If its parent has
// freed it already, the QPointer is null and the delete does nothing.
HexControl::~HexControl() { delete m_window.data(); }

void HexControl::BatchReceived(std::string_view bytes) {
  m_log.Add(HexDirection::Received, bytes, NowMs());
  Changed();
}

void HexControl::Sent(std::string_view bytes) {
  m_log.Add(HexDirection::Sent, bytes, NowMs());
  Changed();
}

void HexControl::Changed() {
  // A running timer is not started again: under a steady flow of bytes each restart would put the
  // refresh off once more. A hidden window starts no timer, and Show catches up on what it missed.
  if (m_window && m_window->isVisible() && !m_timer->isActive()) m_timer->start();
}

void HexControl::Show() {
  if (!m_window) m_window = new HexWindow(m_log, m_windowParent);
  m_window->Refresh();
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
}

}  // namespace qilfen
