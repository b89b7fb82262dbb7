// The window a message box belongs to: the one with the keyboard focus (a dialog that is
// open), else the fallback.
#pragma once

#include <QApplication>
#include <QWidget>

namespace qilfen {

inline QWidget* MessageOwner(QWidget* fallback) {
  QWidget* focus = QApplication::focusWidget();
  return focus != nullptr ? focus->window() : fallback;
}

}  // namespace qilfen
