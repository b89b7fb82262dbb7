/*
 * Turns an unmodified Return or Enter press in a dialog into a click on one of its push buttons,
 * and leaves other events to the dialog.
 */
#include "shell/dialogs/ReturnKey.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace qilfen {

void ReturnMeansOk::Install(QDialog* dialog) {
  // The dialog is the filter's parent, so the filter is deleted with it.
  dialog->installEventFilter(new ReturnMeansOk(dialog));
}

bool ReturnMeansOk::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  // Enter on the number pad carries KeypadModifier, so that one modifier is let through.
  if (key->modifiers() & ~Qt::KeypadModifier) return false;
  auto* dialog = static_cast<QDialog*>(watched);
  auto* target = qobject_cast<QPushButton*>(QApplication::focusWidget());
  if (target == nullptr || target->window() != dialog)
    target = dialog->findChild<QPushButton*>(QStringLiteral("id1"));
  if (target == nullptr) return false;
  target->click();
  return true;
}

}  // namespace qilfen
