/*
 * Shows the dial prefix and phone number of a DialTransfer in two line edits and writes them back
 * as Latin-1 bytes. Load reads the record through the DialTransfer helpers, while Store fills the
 * two arrays directly through StoreField.
 */
#include "shell/dialogs/DialDialog.h"

#include <QLineEdit>
#include <algorithm>
#include <cstring>

#include "shell/dialogs/Latin1Validator.h"
#include "shell/dialogs/ReturnKey.h"
#include "ui_Dial.h"

namespace qilfen {

namespace {

constexpr int kFieldLength = 50;

// Clearing all 51 bytes first removes the rest of a longer old text, and copying at most 50 leaves
// the last byte NUL. A 7-character number is thus followed by 44 NULs.
void StoreField(const QLineEdit* field, std::array<char, 51>& out) {
  const QByteArray bytes = field->text().toLatin1();
  out.fill('\0');
  std::memcpy(out.data(), bytes.constData(), std::min<qsizetype>(bytes.size(), kFieldLength));
}

QString FieldText(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

DialDialog::DialDialog(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::Dial>()) {
  m_ui->setupUi(this);
  ReturnMeansOk::Install(this);
  auto* validator = new Latin1Validator(this);
  for (QLineEdit* field : {m_ui->id101, m_ui->id102}) {
    // The same limit as in StoreField, so text typed here is not cut when stored.
    field->setMaxLength(kFieldLength);
    field->setValidator(validator);
  }
  m_ui->id102->setFocus();  // the first tab stop of the template
}

DialDialog::~DialDialog() = default;

void DialDialog::Load(const DialTransfer& transfer) {
  m_ui->id101->setText(FieldText(DialTransferPrefix(transfer)));
  m_ui->id102->setText(FieldText(DialTransferNumber(transfer)));
}

void DialDialog::Store(DialTransfer& transfer) const {
  StoreField(m_ui->id101, transfer.DialStart);
  StoreField(m_ui->id102, transfer.PhoneNumber);
}

QLineEdit* DialDialog::PrefixField() const { return m_ui->id101; }
QLineEdit* DialDialog::NumberField() const { return m_ui->id102; }

}  // namespace qilfen
