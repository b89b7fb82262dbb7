// The help window: a non-modal window showing the help page from the resources. It is
// created once per owner and kept (hidden when closed), so asking for help again brings
// the same window back, scrolled to the page's contents.
#pragma once

#include <QDialog>

class QTextBrowser;

namespace qilfen {

class HelpWindow : public QDialog {
  Q_OBJECT
 public:
  explicit HelpWindow(QWidget* parent = nullptr);

  // Shows the page at its contents and brings the window to the front.
  void ShowContents();
  QTextBrowser* Browser() const { return m_browser; }

  // The help window owned by parent (nullptr: an unowned one), if there is one.
  static HelpWindow* Find(QWidget* parent);

 private:
  QTextBrowser* m_browser;
};

}  // namespace qilfen
