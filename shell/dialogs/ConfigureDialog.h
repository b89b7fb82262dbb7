// The "Configure" dialog: fifteen radio buttons in five independent groups (rate,
// parity, port, stop bits, data bits). A group may show no button selected, which is
// how a setting outside the offered choices appears; Load() can set that state (and
// any other) and Store() reports it. Selecting a button clears every other button of
// its group and no other group, whatever the group showed before.
//
// Beside the fifteen: "Other" with an editable rate in the rate group (it and the four
// rate buttons exclude each other; editing the rate selects it), the "Flow Control"
// buttons, and the editable "Device" box showing the device of the selected ComN,
// offering the devices present when the dialog is made. OK with "Other" and a rate that is
// no multiple of 100 up to 6553500 keeps the dialog open on the rate field and says why
// beside it; "Other" with no rate at all is no choice of rate, and OK keeps the code.
// Device paths are bytes: one shown and left as it was comes back exactly as it came.
#pragma once

#include <QDialog>
#include <array>
#include <memory>
#include <string>

#include "shell/Transfers.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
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

  void Load(const ConfigureTransfer& transfer);
  void Store(ConfigureTransfer& transfer) const;
  void LoadExtras(const ConfigureExtras& extras);
  void StoreExtras(ConfigureExtras& extras);

  void accept() override;
  // The radio button with the given control id (101..115), or nullptr.
  QRadioButton* Radio(int controlId) const;

 private:
  void Select(QButtonGroup* group, QAbstractButton* selected);
  void SelectOtherRate();
  void ShowDeviceOf(int portIndex);  // -1: no port selected
  int CheckedPort() const;
  uint32_t TypedRate() const;
  std::string TypedDevice() const;
  std::array<QButtonGroup*, 5> Groups() const;

  std::unique_ptr<Ui::Configure> m_ui;
  std::array<QRadioButton*, 15> m_radios{};  // index 0 is control 101
  QRadioButton* m_other = nullptr;
  QComboBox* m_rate = nullptr;
  QLabel* m_rateProblem = nullptr;
  QComboBox* m_device = nullptr;
  std::array<QRadioButton*, 3> m_flow{};  // none, RTS/CTS, XON/XOFF
  std::array<std::string, 4> m_devices;   // Com1..Com4 as edited so far
  int m_shownPort = -1;
};

}  // namespace qilfen
