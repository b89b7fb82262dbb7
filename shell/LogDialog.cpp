/*
 * Asks for a log file, its form and timestamps. RunDialog's caller data goes through RunLogDialog,
 * which loads it into the widgets, runs the dialog modally and copies the choices back only when
 * they were accepted with a path.
 */
#include "shell/LogDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

namespace qilfen {

LogDialog::LogDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("LogToFile"));
  setWindowTitle(QStringLiteral("Log to File"));
  m_path = new QLineEdit(this);
  m_path->setObjectName(QStringLiteral("path"));
  auto* browse = new QPushButton(QStringLiteral("&Browse ..."), this);
  m_text = new QRadioButton(QStringLiteral("&Text (UTF-8)"), this);
  m_raw = new QRadioButton(QStringLiteral("&Raw bytes"), this);
  m_stamps = new QCheckBox(QStringLiteral("Time&stamp at each line"), this);
  m_text->setObjectName(QStringLiteral("text"));
  m_raw->setObjectName(QStringLiteral("raw"));
  m_stamps->setObjectName(QStringLiteral("timestamps"));
  // Raw logs take no timestamps, so the box is disabled but keeps its check mark for a switch back
  // to text.
  connect(m_raw, &QRadioButton::toggled, m_stamps, [this](bool on) { m_stamps->setEnabled(!on); });
  connect(browse, &QPushButton::clicked, this, &LogDialog::Browse);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* file = new QHBoxLayout;
  file->addWidget(m_path, 1);
  file->addWidget(browse);
  auto* form = new QFormLayout(this);
  auto* fileLabel = new QLabel(QStringLiteral("&File:"), this);
  fileLabel->setBuddy(m_path);
  form->addRow(fileLabel, file);
  form->addRow(QString(), m_text);
  form->addRow(QString(), m_raw);
  form->addRow(QString(), m_stamps);
  form->addRow(buttons);
}

void LogDialog::Load(const LogTransfer& transfer) {
  m_path->setText(transfer.Path);
  // A name typed replaces the last one.
  m_path->selectAll();
  m_path->setFocus();
  (transfer.Raw ? m_raw : m_text)->setChecked(true);
  m_stamps->setChecked(transfer.Timestamps);
  // Set here as well, since toggled fires only when the raw button's state really changes.
  m_stamps->setEnabled(!transfer.Raw);
}

void LogDialog::Store(LogTransfer& transfer) const {
  transfer.Path = m_path->text();
  transfer.Raw = m_raw->isChecked();
  // The disabled box may still be checked, so raw has to override it.
  transfer.Timestamps = !transfer.Raw && m_stamps->isChecked();
}

void LogDialog::Browse() {
  QFileDialog files(this, QStringLiteral("Log to File"));
  files.setAcceptMode(QFileDialog::AcceptSave);
  files.setOption(QFileDialog::DontConfirmOverwrite);  // the log is appended
  // Starts from the name already in the field; cancelling the file dialog leaves that name alone.
  if (!m_path->text().isEmpty()) files.selectFile(m_path->text());
  if (files.exec() == QDialog::Accepted && !files.selectedFiles().isEmpty()) {
    m_path->setText(files.selectedFiles().first());
  }
}

bool RunLogDialog(QWidget* parent, LogTransfer& transfer) {
  // exec runs a nested event loop in which the parent may be destroyed along with the dialog; the
  // QPointer then turns null, and neither Store nor delete touches it.
  QPointer<LogDialog> dialog = new LogDialog(parent);
  dialog->Load(transfer);
  const int result = dialog->exec();
  if (!dialog) return false;  // its owner went while it ran, and took it along
  // A separate copy, so that a cancel or an empty path leaves the caller's values unchanged. It
  // must be filled before the dialog is deleted.
  LogTransfer chosen;
  dialog->Store(chosen);
  delete dialog;
  if (result != QDialog::Accepted || chosen.Path.isEmpty()) return false;
  transfer = chosen;
  return true;
}

}  // namespace qilfen
