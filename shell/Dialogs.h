// The modal dialogs built from the .ui templates in resources/, each bound to its
// transfer record: the controls show the record when the dialog opens, and only OK
// copies the controls back into it. Texts in fields are bytes as Latin-1 characters;
// device paths are bytes shown as their UTF-8 text and come back exactly (PathText).
//
// Every control that has an id carries it as its object name: "id101" for control 101,
// "id1" for OK and "id2" for Cancel; the templates' own names are the top-level object
// names ("Configure", "Delimitation", "Dial", "About"). Escape and the window's Close end
// a dialog like Cancel. The lower-level dialog classes sit in shell/dialogs/.
// The resources' names and their registration are in shell/dialogs/Resources.h.
#pragma once

#include "shell/Transfers.h"
#include "shell/dialogs/Resources.h"

class QWidget;

namespace qilfen {

// Each returns true when the dialog ended with OK (the record then holds the result).
bool RunConfigureDialog(QWidget* parent, ConfigureTransfer& transfer);
bool RunConfigureDialog(QWidget* parent, ConfigureTransfer& transfer, ConfigureExtras& extras);
bool RunDelimiterDialog(QWidget* parent, DelimiterTransfer& transfer);
bool RunDialDialog(QWidget* parent, DialTransfer& transfer);
void RunAboutDialog(QWidget* parent);
// Shows the help page at its contents in a help window owned by parent (non-modal,
// titled "Qilfen Help"); a second call brings the same window back to the front.
void ShowHelpContents(QWidget* parent);

}  // namespace qilfen
