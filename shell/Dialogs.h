// The modal dialogs built from the .ui templates in resources/, each bound to its
// transfer record: the controls show the record when the dialog opens, and only OK
// copies the controls back into it. Texts in fields are bytes as Latin-1 characters.
#pragma once

#include "shell/Transfers.h"

class QWidget;

namespace qilfen {

// Each returns true when the dialog ended with OK (the record then holds the result).
bool RunConfigureDialog(QWidget* parent, ConfigureTransfer& transfer);
bool RunDelimiterDialog(QWidget* parent, DelimiterTransfer& transfer);
bool RunDialDialog(QWidget* parent, DialTransfer& transfer);
void RunAboutDialog(QWidget* parent);
// Shows the help page at its contents in a help window owned by parent.
void ShowHelpContents(QWidget* parent);

}  // namespace qilfen
