// The "About" dialog: name and version in a box, tagline, author and the About icon
// (shown disabled); resizable, with an OK button that is not the default button.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class About;
}

namespace qilfen {

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
  ~AboutDialog() override;

 private:
  std::unique_ptr<Ui::About> m_ui;
};

}  // namespace qilfen
