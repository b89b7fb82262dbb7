// The modal dialogs built from the .ui templates in resources/, each bound to its
// transfer record: the controls show the record when the dialog opens, and only OK
// copies the controls back into it. Texts in fields are bytes as Latin-1 characters;
// device paths are bytes shown as their UTF-8 text and come back exactly (PathText).
//
// Every control that has an id carries it as its object name: "id101" for control 101,
// "id1" for OK and "id2" for Cancel; the templates' own names are the top-level object
// names ("Configure", "Delimitation", "Dial", "About"). Escape and the window's Close end
// a dialog like Cancel. The lower-level dialog classes sit in shell/dialogs/.
//
// The icons and the help page are compiled into qilfen_dialogs (resources/qilfen.qrc).
// Linking any of the functions below pulls them in; call InitQilfenResources() once at
// start (before loading kWindowIconResource) to be independent of what gets linked.
#pragma once

#include "shell/Transfers.h"

class QWidget;

namespace qilfen {

inline constexpr const char* kWindowIconResource = ":/icons/Icon_1.png";    // 32x32
inline constexpr const char* kAboutIconResource = ":/icons/AboutIcon.png";  // 32x16
inline constexpr const char* kHelpPageUrl = "qrc:/help/qilfen-help.html";

// Registers the compiled-in resources; safe to call any number of times.
void InitQilfenResources();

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
