// The "Log to File" dialog: the file (typed or browsed for; the log is appended to it, so
// no overwrite question) and the form, text with optional timestamps or raw bytes.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace qilfen {

struct LogTransfer {
  QString Path;
  bool Raw = false;
  bool Timestamps = false;  // text form only
};

class LogDialog : public QDialog {
  Q_OBJECT
 public:
  explicit LogDialog(QWidget* parent = nullptr);
  void Load(const LogTransfer& transfer);
  void Store(LogTransfer& transfer) const;

 private:
  void Browse();

  QLineEdit* m_path;
  QRadioButton* m_text;
  QRadioButton* m_raw;
  QCheckBox* m_stamps;
};

// Modal; the transfer is changed only on OK with a file named.
bool RunLogDialog(QWidget* parent, LogTransfer& transfer);

}  // namespace qilfen
