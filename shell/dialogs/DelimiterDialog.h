// The "Delimitation" dialog: eight one-character fields, the system-use and display-as
// characters of the HZ delimiters. A field shows its byte as a Latin-1 character; an
// empty field stands for NUL both ways.
#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "shell/Transfers.h"

class QLineEdit;
namespace Ui {
class Delimitation;
}

namespace qilfen {

class DelimiterDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DelimiterDialog(QWidget* parent = nullptr);
  ~DelimiterDialog() override;

  void Load(const DelimiterTransfer& transfer);
  void Store(DelimiterTransfer& transfer) const;
  // The field with the given control id (101..108), or nullptr.
  QLineEdit* Field(int controlId) const;

 private:
  std::unique_ptr<Ui::Delimitation> m_ui;
  std::array<QLineEdit*, 8> m_fields{};  // index 0 is control 101
};

}  // namespace qilfen
