// "Connect ...": the saved connections (Qilfen-connections.ini), the last used first. A
// connection is saved with a name and an address and, when new, the window's settings; Open
// starts Qilfen on it in a window of its own ("qilfen --connect NAME"), which writes its
// settings back to the connection at exit.
#pragma once

#include <QDialog>
#include <string>

#include "settings/Connections.h"

class QLineEdit;
class QListWidget;
class QLabel;

namespace qilfen {

class ConnectDialog : public QDialog {
  Q_OBJECT
 public:
  // current: the settings a new connection starts from; settingsPath: the settings file
  // beside which the connections are kept (and which the opened window reads).
  ConnectDialog(const std::string& settingsPath, Connection current, QWidget* parent = nullptr);

  // Saves the fields as a connection; false (and a word in the dialog) when it cannot.
  bool SaveFields();
  // Starts the chosen connection; false when it could not be started.
  bool OpenChosen();
  QListWidget* List() { return m_list; }
  QLineEdit* NameField() { return m_name; }
  QLineEdit* AddressField() { return m_address; }
  const ConnectionList& Connections() const { return m_connections; }

 private:
  void Fill();
  void Chosen();
  void Remove();
  void Tell(const QString& text);

  std::string m_settingsPath;
  Connection m_current;
  ConnectionList m_connections;
  QListWidget* m_list;
  QLineEdit* m_name;
  QLineEdit* m_address;
  QLabel* m_word;
};

void RunConnectDialog(QWidget* parent, const std::string& settingsPath, const Connection& current);

}  // namespace qilfen
