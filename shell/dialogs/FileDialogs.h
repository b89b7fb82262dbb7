// The file dialogs of the dump and the screen save, on Qt's own (non-native) dialog.
// The open dialog takes any typed name, existing or not: whoever opens the file decides
// and tells the user. A typed name with wildcards (* ? [) is not a file but a pattern:
// the dialog then lists the names that match it and stays open. The save dialog replaces
// an existing file without asking. Types and icons come from the names alone (the default
// provider reads each file, and a FIFO in the folder would hang the dialog for good).
#pragma once

#include <QFileDialog>
#include <QString>

namespace qilfen {

class DumpFileDialog : public QFileDialog {
  Q_OBJECT
 public:
  // startName is both the field's first text and the pattern listed first.
  DumpFileDialog(QWidget* parent, const QString& startName);

  void accept() override;
};

// The chosen path, or an empty string when the dialog ended otherwise.
QString ChooseDumpFile(QWidget* parent, const QString& startName);
QString ChooseSaveFile(QWidget* parent, const QString& previousPath);
// The same with a choice of forms (name filters, the first the default); form receives
// the index of the one chosen.
QString ChooseSaveFile(QWidget* parent, const QString& previousPath, const QStringList& forms,
                       int* form);

}  // namespace qilfen
