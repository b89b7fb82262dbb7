#include "shell/dialogs/AboutDialog.h"

#include "shell/dialogs/Resources.h"
#include "shell/dialogs/ReturnKey.h"
#include "ui_About.h"

namespace qilfen {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::About>()) {
  InitQilfenResources();  // the icon comes from the resources
  m_ui->setupUi(this);
  ReturnMeansOk::Install(this);
}

AboutDialog::~AboutDialog() = default;

}  // namespace qilfen
