/*
 * Asks for a file and a form, writes the screen in that form and reports a failure in a message
 * box. An empty path from the chooser ends it with nothing written and lastPath unchanged.
 */
#include "shell/ScreenSave.h"

#include <QFile>
#include <QMessageBox>

#include "core/ScreenText.h"
#include "serial/TextSave.h"
#include "serial/TextTransfer.h"
#include "shell/MessageOwner.h"
#include "shell/dialogs/FileDialogs.h"

namespace qilfen {

void RunScreenSave(QWidget* parent, const ScreenBuffer& buffer, const DelimiterSet& delimiters,
                   const InputMode& mode, std::string& lastPath) {
  int form = 0;
  const QString path =
      ChooseSaveFile(parent, QFile::decodeName(QByteArray::fromStdString(lastPath)),
                     {QStringLiteral("As received (*)"), QStringLiteral("UTF-8 text (*)")}, &form);
  if (path.isEmpty()) return;
  // Set before the write, so a path whose save fails is still the one offered next time.
  lastPath = QFile::encodeName(path).toStdString();
  // Form 1 is the second filter in the list above, so the order of the filters must match this
  // test.
  const SaveResult result =
      form == 1 ? SaveText(ShownScreen(buffer, delimiters, mode.HzInputOff), lastPath)
                : SaveScreen(buffer, lastPath);
  if (result.Ok) return;
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Message"),
                  result.Error.empty()
                      ? QStringLiteral("The screen could not be saved to \"%1\".").arg(path)
                      : QString::fromLocal8Bit(result.Error),
                  QMessageBox::Ok, MessageOwner(parent));
  box.exec();
}

}  // namespace qilfen
