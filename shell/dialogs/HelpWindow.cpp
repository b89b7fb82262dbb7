#include "shell/dialogs/HelpWindow.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "shell/dialogs/Resources.h"

namespace qilfen {

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent), m_browser(new QTextBrowser(this)) {
  InitQilfenResources();
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Qilfen Help"));
  setModal(false);
  // Maximise and minimise like any document window, not a fixed dialog.
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  // An unowned window has no one to free it; an owned one lives as long as its owner.
  if (!parent) setAttribute(Qt::WA_DeleteOnClose);
  m_browser->setObjectName(QStringLiteral("helpBrowser"));
  m_browser->setOpenExternalLinks(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_browser);
  resize(620, 520);
}

void HelpWindow::ShowContents() {
  const QUrl page(QString::fromLatin1(kHelpPageUrl));
  if (m_browser->source() != page) m_browser->setSource(page);
  m_browser->verticalScrollBar()->setValue(0);  // the contents stand at the top
  m_browser->horizontalScrollBar()->setValue(0);
  show();
  raise();
  activateWindow();
}

HelpWindow* HelpWindow::Find(QWidget* parent) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* help = qobject_cast<HelpWindow*>(w);
    if (help && help->parentWidget() == parent) return help;
  }
  return nullptr;
}

}  // namespace qilfen
