// The menu "Menu_1": the command numbers the dispatch routes by, the popups and their
// items in order, and the keys of the commands that have them. A new command takes a
// number here and an item in the table. A popup's rank orders the menu bar: the original
// popups first, then the added ones in table order, "&Help" always last.
#pragma once

#include <QChar>
#include <QKeySequence>
#include <QList>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace qilfen {

enum Command : int {
  HzOnCommand = 101,
  HzOffCommand = 102,
  AutoHzOnCommand = 103,
  RedrawScreenCommand = 111,
  ChangeDelimiterCommand = 112,
  SaveScreenCommand = 113,
  DumpFileCommand = 114,
  ResetDelimiterCommand = 119,
  DialCommand = 201,
  ConfigurePortCommand = 202,
  HangUpCommand = 203,
  InitializeModemCommand = 204,
  QuitCommand = 209,
  HelpTopicsCommand = 901,
  ShowAboutCommand = 909,
  ReconnectCommand = 1021,  // "&Reconnect automatically", after the original items
  ModemInitCommand = 1022,  // "&Modem Init ...": the sequence and whether it goes at start
  StopDumpCommand = 1114,   // "Stop Dump", beside the dump
  // Beyond the original menu.
  CopyCommand = 1101,
  PasteCommand = 1102,
  SelectAllCommand = 1103,
  StopPasteCommand = 1104,
  LogToFileCommand = 1111,
  StopLogCommand = 1112,
  HistoryCommand = 1121,
  SendZmodemCommand = 1301,
  SendYmodemCommand = 1302,
  SendXmodemCommand = 1303,
  ReceiveFileCommand = 1304,
  StopTransferCommand = 1305,
  AutoTransferCommand = 1306,
  ConnectCommand = 1200,  // "Co&nnections": 1200-1299
  HexViewCommand = 1131,
  SendBarCommand = 1401,  // the "&Line" menu: 1400-1499
  LocalEchoCommand = 1402,
  EnterCrCommand = 1403,
  EnterLfCommand = 1404,
  EnterCrLfCommand = 1405,
  IncomingLfCommand = 1406,
  IncomingCrCommand = 1407,
  BsDelSwapCommand = 1408,
  SendBreakCommand = 1410,
  DtrCommand = 1411,
  RtsCommand = 1412,
  PulseDtrCommand = 1413,
};

struct MenuItem {
  const char* Text;  // null: a separator
  int Command;
  bool Checkable = false;
};
enum class MenuRank { Original, Added, Last };
struct PopupMenu {
  const char* Title;
  std::vector<MenuItem> Items;
  MenuRank Rank = MenuRank::Added;
};

// In menu-bar order.
const std::vector<PopupMenu>& MenuTable();
// The letter after a single '&' (upper case), or 0.
QChar Mnemonic(const char* text);
// The keys of a command (none for most).
QList<QKeySequence> Shortcuts(int command);

// Fills the menu bar from the table: each item's action carries its command number and keys
// and runs dispatch; follow sees each action with its menu and keeps the ones it needs.
// When a menu closes and the bar still holds the keyboard, it goes back to keyboardOwner.
void FillMenuBar(QMenuBar& bar, QWidget& keyboardOwner, const std::function<void(int)>& dispatch,
                 const std::function<void(int, QAction*, QMenu*)>& follow);

}  // namespace qilfen
