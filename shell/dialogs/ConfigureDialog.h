// The "Configure" dialog: fifteen radio buttons in five independent groups (rate,
// parity, port, stop bits, data bits). A group may show no button selected, which is
// how a setting outside the offered choices appears; load() can set that state (and
// any other) and store() reports it. Selecting a button clears every other button of
// its group and no other group, whatever the group showed before.
#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "shell/Transfers.h"

class QAbstractButton;
class QButtonGroup;
class QRadioButton;
namespace Ui {
class Configure;
}

namespace qilfen {

class ConfigureDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ConfigureDialog(QWidget* parent = nullptr);
  ~ConfigureDialog() override;

  void load(const ConfigureTransfer& transfer);
  void store(ConfigureTransfer& transfer) const;
  // The radio button with the given control id (101..115), or nullptr.
  QRadioButton* radio(int controlId) const;

 private:
  void select(QButtonGroup* group, QAbstractButton* selected);
  std::array<QButtonGroup*, 5> groups() const;

  std::unique_ptr<Ui::Configure> m_ui;
  std::array<QRadioButton*, 15> m_radios{};  // index 0 is control 101
};

}  // namespace qilfen
