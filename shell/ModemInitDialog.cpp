/*
 * Edits a ModemInit in a modal dialog that works on its own widgets. RunModemInitDialog creates
 * the dialog, fills it with Load, runs it, and copies the fields back with Store after OK, so
 * Cancel leaves the caller's values as they were. The sequence is bytes outside and Latin-1 text
 * in the field, one character for one byte.
 */
#include "shell/ModemInitDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "shell/dialogs/Latin1Validator.h"

namespace qilfen {

ModemInitDialog::ModemInitDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ModemInit"));
  setWindowTitle(QStringLiteral("Modem Init"));
  m_sequence = new QLineEdit(this);
  m_sequence->setObjectName(QStringLiteral("sequence"));
  m_sequence->setValidator(new Latin1Validator(this));
  // The limit counts characters, and toLatin1 in Store makes one byte of each, so it bounds the
  // stored bytes as well.
  m_sequence->setMaxLength(ModemInit::kMaxSequence);
  m_atStart = new QCheckBox(QStringLiteral("Send it at &start"), this);
  m_atStart->setObjectName(QStringLiteral("atStart"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* form = new QFormLayout(this);
  auto* label = new QLabel(QStringLiteral("&Initial sequence:"), this);
  label->setBuddy(m_sequence);
  form->addRow(label, m_sequence);
  form->addRow(QString(), m_atStart);
  form->addRow(buttons);
}

void ModemInitDialog::Load(const ModemInit& init) {
  m_sequence->setText(
      QString::fromLatin1(init.Sequence.data(), static_cast<qsizetype>(init.Sequence.size())));
  m_sequence->selectAll();
  m_sequence->setFocus();
  m_atStart->setChecked(init.SendAtStart);
}

void ModemInitDialog::Store(ModemInit& init) const {
  init.Sequence = m_sequence->text().toLatin1().toStdString();
  init.SendAtStart = m_atStart->isChecked();
}

bool RunModemInitDialog(QWidget* parent, ModemInit& init) {
  QPointer<ModemInitDialog> dialog = new ModemInitDialog(parent);
  dialog->Load(init);
  const int result = dialog->exec();
  if (!dialog) return false;  // its owner went while it ran, and took it along
  // Store reads the widgets, so it has to come before the delete; the result was saved for use
  // after it.
  if (result == QDialog::Accepted) dialog->Store(init);
  delete dialog;
  return result == QDialog::Accepted;
}

}  // namespace qilfen
