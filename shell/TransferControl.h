// The "&Transfer" menu's commands and the transfer's words in the status bar: the file
// dialogs, the question which protocol a receive takes, progress while it runs, the end as
// a notice. While a transfer runs, typed keys go nowhere but Esc, which stops it.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include "serial/FileTransfer.h"
#include "settings/Options.h"

class QWidget;

namespace qilfen {

class LineSession;
class StatusLine;
struct KeyCodes;

// The folder received files go to: the option when set, else xdg-user-dir's answer,
// $XDG_DOWNLOAD_DIR or ~/Downloads.
std::string DownloadFolder(const Options& options);

class TransferControl : public QObject {
  Q_OBJECT
 public:
  TransferControl(LineSession& line, StatusLine& status, const Options& options, QWidget* parent);
  ~TransferControl() override;

  void Send(TransferProtocol protocol);
  void Receive();
  void Stop();
  void SetAutoStart(bool on);
  bool AutoStart() const { return m_auto; }
  bool Running() const { return m_transfer->Running(); }
  // True when the key belongs to the transfer (it is then not sent).
  bool TakesKey(const KeyCodes& codes);
  // Runs one of the "&Transfer" menu's commands; false for any other.
  bool Run(int command);

 signals:
  void RunningChanged(bool running);

 private:
  void ShowProgress();
  void Ended(bool ok, const QString& text);

  LineSession& m_line;
  StatusLine& m_status;
  const Options& m_options;
  QWidget* m_parent;
  std::unique_ptr<FileTransfer> m_transfer;
  bool m_auto = true;
};

}  // namespace qilfen
