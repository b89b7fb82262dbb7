/*
 * Carries eight single bytes between a DelimiterTransfer and eight line edits, which are looked up
 * by their object names id101 to id108. Slot i, m_fields[i] and control 101 + i stay in step, so
 * Load, Store and Field need no other mapping.
 */
#include "shell/dialogs/DelimiterDialog.h"

#include <QLineEdit>

#include "shell/dialogs/Latin1Validator.h"
#include "ui_Delimitation.h"

namespace qilfen {

DelimiterDialog::DelimiterDialog(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::Delimitation>()) {
  m_ui->setupUi(this);
  auto* validator = new Latin1Validator(this);
  for (int i = 0; i < 8; ++i) {
    m_fields[i] = findChild<QLineEdit*>(QStringLiteral("id%1").arg(101 + i));
    Q_ASSERT(m_fields[i]);
    m_fields[i]->setMaxLength(1);
    m_fields[i]->setValidator(validator);
  }
  m_fields[0]->setFocus();
}

DelimiterDialog::~DelimiterDialog() = default;

void DelimiterDialog::Load(const DelimiterTransfer& transfer) {
  for (int i = 0; i < 8; ++i) {
    // NUL becomes an empty field; 0xE9 becomes the one character U+00E9, which Store turns back
    // into 0xE9.
    const unsigned char c = transfer.Slots[i][0];
    m_fields[i]->setText(c ? QString(QChar::fromLatin1(static_cast<char>(c))) : QString());
  }
}

void DelimiterDialog::Store(DelimiterTransfer& transfer) const {
  for (int i = 0; i < 8; ++i) {
    // An empty field has no bytes[0] to read, so it is stored as NUL.
    const QByteArray bytes = m_fields[i]->text().toLatin1();
    transfer.Slots[i] = {
        bytes.isEmpty() ? static_cast<unsigned char>('\0') : static_cast<unsigned char>(bytes[0]),
        '\0'};
  }
}

QLineEdit* DelimiterDialog::Field(int controlId) const {
  if (controlId < 101 || controlId > 108) return nullptr;
  return m_fields[controlId - 101];
}

}  // namespace qilfen
