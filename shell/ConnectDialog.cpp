/*
 * Shows the saved connections and lets the user save, delete or open one. Selecting a row copies
 * it into the name and address fields, and Save and Open work from those fields, while Delete
 * works from the selected row. Each change goes to the ConnectionList in memory, then to its file,
 * and then Fill rebuilds the list on the screen. Open saves first and then starts a separate
 * Qilfen process that is given the connection's name.
 */
#include "shell/ConnectDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include "serial/LineAddress.h"

namespace qilfen {

// current has been moved from once the body runs, so the body must read m_current.
ConnectDialog::ConnectDialog(const std::string& settingsPath, Connection current, QWidget* parent)
    : QDialog(parent),
      m_settingsPath(settingsPath),
      m_current(std::move(current)),
      m_connections(ConnectionList::Load(ConnectionsPath(settingsPath))),
      m_list(new QListWidget(this)),
      m_name(new QLineEdit(this)),
      m_address(new QLineEdit(this)),
      m_word(new QLabel(this)) {
  setWindowTitle(QStringLiteral("Connect"));
  setObjectName(QStringLiteral("Connect"));
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("Saved &connections:"), this);
  title->setBuddy(m_list);
  layout->addWidget(title);
  layout->addWidget(m_list);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&Name:"), m_name);
  form->addRow(QStringLiteral("A&ddress:"), m_address);
  layout->addLayout(form);
  m_address->setPlaceholderText(QStringLiteral("telnet://host, rfc2217://host:port, /dev/ttyUSB0"));
  m_address->setText(QString::fromLocal8Bit(m_current.Address));
  layout->addWidget(m_word);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* open = buttons->addButton(QStringLiteral("&Open"), QDialogButtonBox::AcceptRole);
  QPushButton* save = buttons->addButton(QStringLiteral("&Save"), QDialogButtonBox::ActionRole);
  QPushButton* remove =
      buttons->addButton(QStringLiteral("De&lete"), QDialogButtonBox::DestructiveRole);
  buttons->addButton(QDialogButtonBox::Close);
  layout->addWidget(buttons);
  open->setDefault(true);
  // The dialog closes only when the new process has started; otherwise it stays open with the
  // reason shown.
  connect(open, &QPushButton::clicked, this, [this] {
    if (OpenChosen()) accept();
  });
  connect(save, &QPushButton::clicked, this, [this] { SaveFields(); });
  connect(remove, &QPushButton::clicked, this, &ConnectDialog::Remove);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_list, &QListWidget::currentRowChanged, this, &ConnectDialog::Chosen);
  connect(m_list, &QListWidget::itemDoubleClicked, this, [this] {
    if (OpenChosen()) accept();
  });
  if (settingsPath.empty()) Tell(QStringLiteral("No settings folder: connections cannot be kept"));
  // Comes after the signals are connected, so that selecting the first row fills the fields
  // through Chosen. With no saved connection the current address set above stays.
  Fill();
}

void ConnectDialog::Fill() {
  m_list->clear();
  for (const std::string& name : m_connections.Names())
    m_list->addItem(QString::fromLocal8Bit(name));
  // clear() has left no current row, so this is a change of row and runs Chosen, which overwrites
  // both fields.
  if (m_list->count() > 0) m_list->setCurrentRow(0);
}

void ConnectDialog::Chosen() {
  const QListWidgetItem* item = m_list->currentItem();
  // No row is current while Fill clears the list or when it is empty; the fields then keep their
  // text.
  if (!item) return;
  const auto found = m_connections.Find(item->text().toLocal8Bit().toStdString());
  if (!found) return;
  m_name->setText(QString::fromLocal8Bit(found->Name));
  m_address->setText(QString::fromLocal8Bit(found->Address));
}

void ConnectDialog::Tell(const QString& text) { m_word->setText(text); }

bool ConnectDialog::SaveFields() {
  const std::string name = m_name->text().trimmed().toLocal8Bit().toStdString();
  const std::string address = m_address->text().trimmed().toLocal8Bit().toStdString();
  if (name.empty() || name.find_first_of("[]\r\n") != std::string::npos) {
    Tell(QStringLiteral("A connection needs a name without [ or ]"));
    return false;
  }
  std::string why;
  // An empty address is accepted without parsing.
  if (!address.empty() && !ParseLineAddress(address, &why)) {
    Tell(QString::fromLocal8Bit("Address: " + why));
    return false;
  }
  // A known name keeps its stored settings and gets the new address; a new name starts as a copy
  // of the window's settings. Name and address are set afterwards in both cases, as the copy
  // brings its own.
  Connection connection = m_connections.Find(name).value_or(m_current);
  connection.Name = name;
  connection.Address = address;
  m_connections.Put(connection);
  if (!m_connections.Save()) {
    Tell(QString::fromLocal8Bit("Not saved: " + m_connections.Path() + " cannot be written"));
    return false;
  }
  Tell(QString::fromLocal8Bit("Saved " + name));
  Fill();
  return true;
}

bool ConnectDialog::OpenChosen() {
  // Saving comes first because the new process is given only a name, not the address in the field.
  if (!SaveFields()) return false;
  // Read after SaveFields has refilled the list, so this is the first row's name; it relies on the
  // connection just saved being first in Names().
  const QString name = m_name->text().trimmed();
  QStringList arguments;
  if (!m_settingsPath.empty())
    arguments << QStringLiteral("--settings") << QString::fromLocal8Bit(m_settingsPath);
  arguments << QStringLiteral("--connect") << name;
  // The process is detached and outlives this one. Its arguments go as a list without a shell, so
  // a name with spaces needs no quoting.
  if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments)) {
    Tell(QStringLiteral("Qilfen could not be started for ") + name);
    return false;
  }
  return true;
}

// Deletes the selected row's connection, whatever the name field says, and does so without asking.
void ConnectDialog::Remove() {
  const QListWidgetItem* item = m_list->currentItem();
  if (!item) return;
  m_connections.Remove(item->text().toLocal8Bit().toStdString());
  if (!m_connections.Save())
    Tell(QStringLiteral("Not saved: the connections file cannot be written"));
  Fill();
}

// Returns when the dialog is closed. The result of exec is not needed, since Open has already
// started its process by then.
void RunConnectDialog(QWidget* parent, const std::string& settingsPath, const Connection& current) {
  ConnectDialog dialog(settingsPath, current, parent);
  dialog.exec();
}

}  // namespace qilfen
