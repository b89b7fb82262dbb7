// The send bar: a line of text or hex (the "hex" switch) sent with the end of line chosen,
// what was sent kept for Up/Down (the field is emptied after each send), and a repeat every N ms
// until stopped. Bad input is named beside the field and nothing goes. The field takes the keyboard
// only when clicked; Escape gives it back to the terminal.
#pragma once

#include <QStringList>
#include <QWidget>
#include <string>

#include "core/SendText.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace qilfen {

class SendBar : public QWidget {
  Q_OBJECT
 public:
  explicit SendBar(QWidget* parent = nullptr);

  // Parses the field and sends it (Enter or the button); false when the input is bad.
  bool SendLine();
  void StopRepeat();
  bool Repeating() const;

  QLineEdit* Field() const { return m_field; }
  QCheckBox* HexSwitch() const { return m_hex; }
  QComboBox* LineEndChoice() const { return m_end; }
  QSpinBox* RepeatMs() const { return m_repeatMs; }
  QCheckBox* RepeatSwitch() const { return m_repeat; }
  QLabel* Error() const { return m_error; }
  const QStringList& History() const { return m_history; }

 signals:
  void SendRequested(const std::string& bytes);
  void KeyboardReturned();  // Escape in the field: the terminal's again

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Browse(int step);

  QLineEdit* m_field;
  QCheckBox* m_hex;
  QComboBox* m_end;
  QCheckBox* m_repeat;
  QSpinBox* m_repeatMs;
  QPushButton* m_send;
  QLabel* m_error;
  QTimer* m_timer;
  std::string m_repeatBytes;
  QStringList m_history;
  int m_browse = 0;  // m_history.size(): the line being typed
};

}  // namespace qilfen
