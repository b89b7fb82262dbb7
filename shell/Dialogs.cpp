/*
 * Runs the dialogs modally around a transfer record: Load fills the controls, exec waits for the
 * user, and Store copies the controls back only after OK. Each modal dialog lives for one call and
 * is held by a QPointer, because exec runs an event loop in which its parent can be destroyed. The
 * help window is the exception: it is shown without waiting and found again by later calls.
 */
#include "shell/Dialogs.h"

#include <QPointer>

#include "shell/dialogs/AboutDialog.h"
#include "shell/dialogs/ConfigureDialog.h"
#include "shell/dialogs/DelimiterDialog.h"
#include "shell/dialogs/DialDialog.h"
#include "shell/dialogs/HelpWindow.h"

namespace qilfen {

namespace {

// Runs a dialog modally: load, exec, and store only on OK. The dialog is freed here,
// unless its owner went away while it ran (then the owner has freed it already).
template <typename Dialog, typename Transfer>
bool RunTransferDialog(QWidget* parent, Transfer& transfer) {
  QPointer<Dialog> dialog = new Dialog(parent);
  dialog->Load(transfer);
  const int result = dialog->exec();
  if (!dialog) return false;
  const bool ok = result == QDialog::Accepted;
  if (ok) dialog->Store(transfer);
  delete dialog;
  return ok;
}

}  // namespace

bool RunConfigureDialog(QWidget* parent, ConfigureTransfer& transfer) {
  return RunTransferDialog<ConfigureDialog>(parent, transfer);
}

// Written out instead of using the template because two records take part; both are stored on OK,
// or neither is.
bool RunConfigureDialog(QWidget* parent, ConfigureTransfer& transfer, ConfigureExtras& extras) {
  QPointer<ConfigureDialog> dialog = new ConfigureDialog(parent);
  dialog->Load(transfer);
  dialog->LoadExtras(extras);
  const int result = dialog->exec();
  if (!dialog) return false;
  const bool ok = result == QDialog::Accepted;
  if (ok) {
    dialog->Store(transfer);
    dialog->StoreExtras(extras);
  }
  delete dialog;
  return ok;
}

bool RunDelimiterDialog(QWidget* parent, DelimiterTransfer& transfer) {
  return RunTransferDialog<DelimiterDialog>(parent, transfer);
}

bool RunDialDialog(QWidget* parent, DialTransfer& transfer) {
  return RunTransferDialog<DialDialog>(parent, transfer);
}

void RunAboutDialog(QWidget* parent) {
  QPointer<AboutDialog> dialog = new AboutDialog(parent);
  dialog->exec();
  // If the parent freed the dialog during exec, the pointer is null and the delete does nothing.
  delete dialog;
}

void ShowHelpContents(QWidget* parent) {
  HelpWindow* help = HelpWindow::Find(parent);
  if (!help) help = new HelpWindow(parent);
  help->ShowContents();
}

}  // namespace qilfen
