// "Modem Init": the modem's initial sequence and whether it goes to the line at start. A
// device that is no modem needs neither; "Initialize Modem" still sends the sequence.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;

namespace qilfen {

struct ModemInit {
  std::string Sequence;  // bytes, at most kMaxSequence
  bool SendAtStart = true;
  static constexpr int kMaxSequence = 50;
};

class ModemInitDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ModemInitDialog(QWidget* parent = nullptr);
  void Load(const ModemInit& init);
  void Store(ModemInit& init) const;

 private:
  QLineEdit* m_sequence;
  QCheckBox* m_atStart;
};

// Modal; init is changed only on OK.
bool RunModemInitDialog(QWidget* parent, ModemInit& init);

}  // namespace qilfen
