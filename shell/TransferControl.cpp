/*
 * Puts dialogs and status bar texts around a FileTransfer that is attached to the line as its tap.
 * Send and Receive ask the user for what the protocol needs and start the transfer; from then on
 * its signals drive ShowProgress and Ended. RunningChanged tells listeners when a transfer is
 * under way or over, and TakesKey holds back the keyboard in between. A transfer may also begin
 * from the far side, without passing through Send or Receive.
 */
#include "shell/TransferControl.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>

#include "serial/LineSession.h"
#include "shell/KeyInput.h"
#include "shell/MenuTable.h"
#include "shell/StatusLine.h"

namespace qilfen {

namespace {

// Changes unit at ten of the next one, so that small counts keep their precision: 10239 stays in
// bytes and 10240 becomes "10 KB". The shift rounds down, so 20000 shows as "19 KB".
QString Size(long long bytes) {
  if (bytes >= 10LL << 20) return QStringLiteral("%1 MB").arg(bytes >> 20);
  if (bytes >= 10LL << 10) return QStringLiteral("%1 KB").arg(bytes >> 10);
  return QStringLiteral("%1 bytes").arg(bytes);
}

}  // namespace

std::string DownloadFolder(const Options& options) {
  if (!options.DownloadFolder.empty()) return options.DownloadFolder;
  QProcess ask;
  ask.start(QStringLiteral("xdg-user-dir"), {QStringLiteral("DOWNLOAD")});
  // Blocks the caller for up to two seconds. A tool that is missing, slow or failing leads on to
  // the environment variable.
  if (ask.waitForFinished(2000) && ask.exitCode() == 0) {
    const QString answer = QString::fromLocal8Bit(ask.readAllStandardOutput()).trimmed();
    // Without a configured folder the tool answers the home folder itself.
    if (!answer.isEmpty() && answer != QDir::homePath()) return answer.toStdString();
  }
  // An empty variable counts as unset.
  if (const char* xdg = std::getenv("XDG_DOWNLOAD_DIR"); xdg != nullptr && *xdg != 0) return xdg;
  return (QDir::homePath() + QStringLiteral("/Downloads")).toStdString();
}

TransferControl::TransferControl(LineSession& line, StatusLine& status, const Options& options,
                                 QWidget* parent)
    : QObject(parent),
      m_line(line),
      m_status(status),
      m_options(options),
      m_parent(parent),
      m_transfer(std::make_unique<FileTransfer>(line)) {
  m_line.SetTap(m_transfer.get());
  connect(m_transfer.get(), &FileTransfer::Progressed, this, &TransferControl::ShowProgress);
  connect(m_transfer.get(), &FileTransfer::Finished, this, &TransferControl::Ended);
  // The far side is waiting to receive, so the file dialog is opened as if the user had chosen to
  // send.
  connect(m_transfer.get(), &FileTransfer::ReceiverWaiting, this, [this] {
    if (!Running()) Send(TransferProtocol::Zmodem);
  });
  SetAutoStart(true);
}

// The window's line goes before its children: nothing here touches it on the way out.
TransferControl::~TransferControl() = default;

// The folder is looked up now and handed over, so a later change of the option reaches automatic
// receives at the next call. Receive looks it up afresh each time.
void TransferControl::SetAutoStart(bool on) {
  m_auto = on;
  m_transfer->SetAutoStart(on, DownloadFolder(m_options));
}

void TransferControl::Send(TransferProtocol protocol) {
  // Checked before a dialog opens, so that nobody picks files that cannot be sent.
  if (Running() || m_line.NoticeWithoutPort()) return;
  QStringList files;
  // ZMODEM gets a list of files, the other two protocols a single one. Cancelling leaves the list
  // empty and ends the call below.
  if (protocol == TransferProtocol::Zmodem) {
    files = QFileDialog::getOpenFileNames(m_parent, QStringLiteral("Send Files (ZMODEM)"));
  } else {
    const QString file = QFileDialog::getOpenFileName(
        m_parent, protocol == TransferProtocol::Ymodem ? QStringLiteral("Send File (YMODEM)")
                                                       : QStringLiteral("Send File (XMODEM)"));
    if (!file.isEmpty()) files << file;
  }
  if (files.isEmpty()) return;
  std::vector<std::string> paths;
  for (const QString& f : files) paths.push_back(f.toStdString());
  std::string why;
  if (!m_transfer->StartSend(protocol, paths, why)) {
    m_status.SetNotice(QString::fromStdString(why));
    return;
  }
  // Stands until the first progress signal replaces it.
  m_status.SetActivity(QStringLiteral("sending ..."));
  emit RunningChanged(true);
}

void TransferControl::Receive() {
  if (Running() || m_line.NoticeWithoutPort()) return;
  // The order must match the enumerators of TransferProtocol, because the index of the chosen
  // entry is cast to that type below. The list is not editable, so the choice is one of these.
  const QStringList protocols = {QStringLiteral("ZMODEM"), QStringLiteral("YMODEM"),
                                 QStringLiteral("XMODEM")};
  bool ok = false;
  const QString chosen = QInputDialog::getItem(
      m_parent, QStringLiteral("Receive"), QStringLiteral("Protocol:"), protocols, 0, false, &ok);
  if (!ok) return;
  const auto protocol = static_cast<TransferProtocol>(protocols.indexOf(chosen));
  QString name;
  // XMODEM does not transmit a file name, so the user has to give one; for the others it stays
  // empty.
  if (protocol == TransferProtocol::Xmodem) {
    name = QInputDialog::getText(m_parent, QStringLiteral("Receive (XMODEM)"),
                                 QStringLiteral("File name:"), QLineEdit::Normal, {}, &ok);
    if (!ok || name.isEmpty()) return;
  }
  std::string why;
  if (!m_transfer->StartReceive(protocol, DownloadFolder(m_options), name.toStdString(), {}, why)) {
    m_status.SetNotice(QString::fromStdString(why));
    return;
  }
  m_status.SetActivity(QStringLiteral("receiving ..."));
  emit RunningChanged(true);
}

void TransferControl::Stop() { m_transfer->Stop(); }

// While a transfer runs, each key is taken, whatever it is, and 0x1b anywhere in its codes stops
// the transfer. Running is asked once at the start, so the stopping key is taken too even if Stop
// ends the transfer at once.
bool TransferControl::TakesKey(const KeyCodes& codes) {
  if (!Running()) return false;
  for (const unsigned char c : codes.Chars) {
    if (c == 0x1b) Stop();
  }
  return true;
}

void TransferControl::ShowProgress() {
  // Progress arriving after the end must not cover what Ended has shown.
  if (!Running()) return;
  const TransferProgress& p = m_transfer->Progress();
  QString text =
      (m_transfer->Receiving() ? QStringLiteral("receiving ") : QStringLiteral("sending ")) +
      QString::fromStdString(std::filesystem::path(p.File).filename().string()) +
      QStringLiteral(": ") + Size(p.Bytes);
  // A total of 0 is left out, and so is a rate of 0. For the time left 0 is a real value and a
  // negative one means no estimate; 125 seconds show as "2:05".
  if (p.Total > 0) text += QStringLiteral(" of ") + Size(p.Total);
  if (p.Rate > 0) text += QStringLiteral(", %1/s").arg(Size(p.Rate));
  if (p.SecondsLeft >= 0) {
    text += QStringLiteral(", %1:%2 left")
                .arg(p.SecondsLeft / 60)
                .arg(p.SecondsLeft % 60, 2, 10, QLatin1Char('0'));
  }
  text += QStringLiteral(" (Esc stops)");
  m_status.SetActivity(text);
  // Transfers begun by the far side do not pass through the emits in Send and Receive, so it is
  // repeated here. Listeners must accept true many times over.
  if (!p.File.empty()) emit RunningChanged(true);
}

void TransferControl::Ended(bool ok, const QString& text) {
  (void)ok;
  m_status.SetActivity({});
  m_status.SetNotice(text);
  emit RunningChanged(false);
}

// True means the command belongs to this menu, even when a dialog was cancelled or the transfer
// could not start.
bool TransferControl::Run(int command) {
  switch (command) {
    case SendZmodemCommand:
      Send(TransferProtocol::Zmodem);
      return true;
    case SendYmodemCommand:
      Send(TransferProtocol::Ymodem);
      return true;
    case SendXmodemCommand:
      Send(TransferProtocol::Xmodem);
      return true;
    case ReceiveFileCommand:
      Receive();
      return true;
    case StopTransferCommand:
      Stop();
      return true;
    case AutoTransferCommand:
      SetAutoStart(!AutoStart());
      return true;
    default:
      return false;
  }
}

}  // namespace qilfen
