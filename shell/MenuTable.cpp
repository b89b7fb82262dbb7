/*
 * Builds the menu bar from one static table of popups, which is filled and sorted on the first
 * call of MenuTable and then shared. FillMenuBar walks it once, adding a menu for each popup and
 * an action or a separator for each item, with keys looked up by command number. From then on a
 * triggered action passes its number to dispatch, while follow runs during the fill alone.
 */
#include "shell/MenuTable.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstring>

namespace qilfen {

const std::vector<PopupMenu>& MenuTable() {
  static const std::vector<PopupMenu> kTable = [] {
    std::vector<PopupMenu> table = {
        {"&Communication",
         {{"&Configure ...", ConfigurePortCommand},
          {"&Initialize Modem", InitializeModemCommand},
          {"&Dial ...", DialCommand},
          {"&Hang Up", HangUpCommand},
          {nullptr, 0},
          {"&Quit ...", QuitCommand},
          {nullptr, 0},
          {"&Log to File ...", LogToFileCommand},
          {"S&top Log", StopLogCommand},
          {nullptr, 0},
          {"&Reconnect automatically", ReconnectCommand, true},
          {"&Modem Init ...", ModemInitCommand}},
         MenuRank::Original},
        {"&Screen",
         {{"&Redraw Screen", RedrawScreenCommand},
          {"&Screen save to File ...", SaveScreenCommand},
          {"&File dump to Screen ...", DumpFileCommand},
          {"S&top Dump", StopDumpCommand},
          {"&History ...", HistoryCommand},
          {"He&x View", HexViewCommand}},
         MenuRank::Original},
        {"&HZ delimiter",
         {{"&Change HZ delimiter ...", ChangeDelimiterCommand},
          {"&Reset HZ delimiter", ResetDelimiterCommand}},
         MenuRank::Original},
        {"&Input Mode",
         {{"&Off HZ", HzOffCommand},
          {"&HZ on", HzOnCommand},
          {nullptr, 0},
          {"&Auto HZ on with ~{ after RETURN ", AutoHzOnCommand}},
         MenuRank::Original},
        {"&Transfer",
         {{"Send Files (&ZMODEM) ...", SendZmodemCommand},
          {"Send File (&YMODEM) ...", SendYmodemCommand},
          {"Send File (&XMODEM) ...", SendXmodemCommand},
          {"&Receive ...", ReceiveFileCommand},
          {"&Stop Transfer", StopTransferCommand},
          {nullptr, 0},
          {"Start &automatically", AutoTransferCommand, true}}},
        {"Co&nnections", {{"&Connect ...", ConnectCommand}}},
        {"&Line",
         {{"Send &Bar", SendBarCommand, true},
          {nullptr, 0},
          {"Local &Echo", LocalEchoCommand, true},
          {"Enter sends C&R", EnterCrCommand, true},
          {"Enter sends &LF", EnterLfCommand, true},
          {"Enter sends CR L&F", EnterCrLfCommand, true},
          {"I&ncoming LF as CR LF", IncomingLfCommand, true},
          {"In&coming CR as CR LF", IncomingCrCommand, true},
          {"BS/DEL s&wap", BsDelSwapCommand, true},
          {nullptr, 0},
          {"Send Brea&k", SendBreakCommand},
          {"&DTR", DtrCommand, true},
          {"RT&S", RtsCommand, true},
          {"&Pulse DTR", PulseDtrCommand}}},
        {"&Help",
         {{"&Topics ...", HelpTopicsCommand}, {"&About ...", ShowAboutCommand}},
         MenuRank::Last},
        {"&Edit",
         {{"&Copy", CopyCommand},
          {"&Paste", PasteCommand},
          {"Select &All", SelectAllCommand},
          {"S&top Paste", StopPasteCommand}}},
    };
    // Ranks compare as Original, Added, Last, and a popup that names no rank is Added. The sort
    // must be stable to keep table order within a rank: "&Edit" stands after "&Help" in the table
    // but lands before it, just behind "&Line".
    std::stable_sort(table.begin(), table.end(),
                     [](const PopupMenu& a, const PopupMenu& b) { return a.Rank < b.Rank; });
    return table;
  }();
  return kTable;
}

QChar Mnemonic(const char* text) {
  // The search resumes past both the '&' and the character after it, so a literal "&&" is stepped
  // over whole: "A && &B" gives B. An '&' that ends the text stops the loop before p + 2 could
  // pass the terminator.
  for (const char* p = std::strchr(text, '&'); p != nullptr && p[1] != 0;
       p = std::strchr(p + 2, '&')) {
    if (p[1] != '&') return QChar::fromLatin1(p[1]).toUpper();
  }
  return {};
}

QList<QKeySequence> Shortcuts(int command) {
  switch (command) {
    case CopyCommand:
      return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)};
    case PasteCommand:
      return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V),
              QKeySequence(Qt::SHIFT | Qt::Key_Insert)};
    case HelpTopicsCommand:
      // Alt+H belongs to two menus; F1 reaches the help contents in one key.
      return {QKeySequence(QKeySequence::HelpContents)};
    default:
      return {};
  }
}

void FillMenuBar(QMenuBar& bar, QWidget& keyboardOwner, const std::function<void(int)>& dispatch,
                 const std::function<void(int, QAction*, QMenu*)>& follow) {
  // The lambdas below outlive this call, so they hold a guarded pointer that turns null if the
  // widget is destroyed first.
  QPointer<QWidget> owner(&keyboardOwner);
  for (const PopupMenu& popup : MenuTable()) {
    QMenu* menu = bar.addMenu(QString::fromLatin1(popup.Title));
    // Escape leaves the bar holding the keyboard, and no window manager may take it back.
    QObject::connect(menu, &QMenu::aboutToHide, &bar, [&bar, owner] {
      // aboutToHide comes while the menu is still up, so the focus test waits for the event loop.
      // With the bar as context, the timer's call is dropped if the bar is destroyed meanwhile.
      QTimer::singleShot(0, &bar, [&bar, owner] {
        if (bar.hasFocus() && owner) owner->setFocus(Qt::OtherFocusReason);
      });
    });
    for (const MenuItem& item : popup.Items) {
      if (item.Text == nullptr) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(QString::fromLatin1(item.Text));
      action->setProperty("command", item.Command);
      action->setShortcuts(Shortcuts(item.Command));
      action->setCheckable(item.Checkable);
      follow(item.Command, action, menu);
      // dispatch and the number are copied, because the parameter and the loop's item are not
      // there to refer to when the action fires. setChecked does not emit triggered, so updating a
      // check mark runs no command.
      QObject::connect(action, &QAction::triggered, &bar,
                       [dispatch, command = item.Command] { dispatch(command); });
    }
  }
}

}  // namespace qilfen
