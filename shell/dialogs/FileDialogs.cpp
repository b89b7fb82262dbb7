/*
 * Runs the open and save file dialogs and returns the chosen path, or an empty string. Both
 * choosers create their dialog on the heap, set it up through Prepare and hand it to Chosen, which
 * runs it modally, reads the result and deletes it. The open dialog overrides accept so that a
 * typed wildcard pattern changes the listing instead of ending the dialog.
 */
#include "shell/dialogs/FileDialogs.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPointer>
#include <algorithm>

namespace qilfen {

namespace {

class NameOnlyIconProvider : public QFileIconProvider {
 public:
  QIcon icon(const QFileInfo& info) const override {
    return QFileIconProvider::icon(info.isDir() ? Folder : File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QStringLiteral("Folder");
    return m_mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
  }

 private:
  QMimeDatabase m_mimes;
};

// The dialog does not take ownership of the provider, so one static instance serves all dialogs
// and outlives each of them.
void Prepare(QFileDialog& dialog) {
  static NameOnlyIconProvider provider;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setIconProvider(&provider);
}

const QString& AllFiles() {
  static const QString kFilter = QStringLiteral("All files (*)");
  return kFilter;
}

bool IsPattern(const QString& name) {
  return name.contains(u'*') || name.contains(u'?') || name.contains(u'[');
}

// exec runs a nested event loop in which the parent may be destroyed and take the dialog with it.
// The QPointer is then null, and neither reading the files nor deleting may follow.
template <typename Dialog>
QString Chosen(QPointer<Dialog> dialog) {
  const bool ok = dialog->exec() == QDialog::Accepted;
  if (!dialog) return {};  // its owner went away meanwhile
  const QStringList files = dialog->selectedFiles();
  QString path = ok && !files.isEmpty() ? files.first() : QString();
  delete dialog.data();
  return path;
}

}  // namespace

DumpFileDialog::DumpFileDialog(QWidget* parent, const QString& startName)
    : QFileDialog(parent, QStringLiteral("File Open")) {
  Prepare(*this);
  setAcceptMode(AcceptOpen);
  setFileMode(AnyFile);
  QStringList filters{AllFiles()};
  if (IsPattern(startName)) filters.prepend(startName);
  setNameFilters(filters);
  selectFile(startName);
}

void DumpFileDialog::accept() {
  // This is the object name inside Qt's own dialog, so the lookup relies on DontUseNativeDialog
  // from Prepare.
  auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  const QString typed = edit ? edit->text().trimmed() : QString();
  if (!IsPattern(typed)) {
    QFileDialog::accept();
    return;
  }
  const QFileInfo info(QDir(directory()).filePath(typed));
  const QString pattern = info.fileName();
  if (info.dir() != directory()) setDirectory(info.dir());
  QStringList filters = nameFilters();
  if (!filters.contains(pattern)) filters.prepend(pattern);
  setNameFilters(filters);
  selectNameFilter(pattern);
  if (edit) edit->setText(pattern);
}

QString ChooseDumpFile(QWidget* parent, const QString& startName) {
  return Chosen(QPointer<DumpFileDialog>(new DumpFileDialog(parent, startName)));
}

QString ChooseSaveFile(QWidget* parent, const QString& previousPath) {
  return ChooseSaveFile(parent, previousPath, {}, nullptr);
}

QString ChooseSaveFile(QWidget* parent, const QString& previousPath, const QStringList& forms,
                       int* form) {
  QPointer<QFileDialog> dialog = new QFileDialog(parent, QStringLiteral("File Save As"));
  Prepare(*dialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // The file is replaced as the user asked; a question each time would be in the way.
  dialog->setOption(QFileDialog::DontConfirmOverwrite);
  if (!previousPath.isEmpty()) dialog->selectFile(previousPath);
  if (!forms.isEmpty()) dialog->setNameFilters(forms);
  // The filter is read when the dialog finishes, because Chosen deletes the dialog before it
  // returns. form must therefore stay valid until then; it holds 0 if the dialog is destroyed
  // early or the filter is not among forms.
  if (form != nullptr) {
    *form = 0;
    QFileDialog* d = dialog.data();
    QObject::connect(d, &QDialog::finished, d, [d, form, forms] {
      *form = std::max(0, static_cast<int>(forms.indexOf(d->selectedNameFilter())));
    });
  }
  return Chosen(dialog);
}

}  // namespace qilfen
