// The "Dial" dialog: the dial prefix (101) and the phone number (102), each up to 50
// characters, bytes shown one to one as Latin-1 characters. The phone number has the
// focus when the dialog opens; Tab goes on to OK, Cancel and then the prefix.
#pragma once

#include <QDialog>
#include <memory>

#include "shell/Transfers.h"

class QLineEdit;
namespace Ui {
class Dial;
}

namespace qilfen {

class DialDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DialDialog(QWidget* parent = nullptr);
  ~DialDialog() override;

  void Load(const DialTransfer& transfer);
  void Store(DialTransfer& transfer) const;
  QLineEdit* PrefixField() const;
  QLineEdit* NumberField() const;

 private:
  std::unique_ptr<Ui::Dial> m_ui;
};

}  // namespace qilfen
