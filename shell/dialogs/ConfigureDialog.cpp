#include "shell/dialogs/ConfigureDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QRadioButton>

#include "shell/dialogs/ReturnKey.h"
#include "ui_Configure.h"

namespace qilfen {

ConfigureDialog::ConfigureDialog(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::Configure>()) {
  m_ui->setupUi(this);
  ReturnMeansOk::Install(this);
  for (int i = 0; i < 15; ++i) {
    const int id = 101 + i;
    m_radios[i] = findChild<QRadioButton*>(QStringLiteral("id%1").arg(id));
    Q_ASSERT(m_radios[i] && m_radios[i]->group());
    m_radios[i]->group()->setId(m_radios[i], id);
  }
  for (QButtonGroup* group : groups()) {
    connect(group, &QButtonGroup::buttonClicked, this,
            [this, group](QAbstractButton* button) { select(group, button); });
  }
  // Qt lets Tab enter a radio group only at one button and takes the tab stop off the
  // others whenever one gets the focus; here every button is a tab stop of its own.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (!isAncestorOf(now) || !qobject_cast<QRadioButton*>(now)) return;
    for (QRadioButton* r : m_radios) r->setFocusPolicy(Qt::StrongFocus);
  });
  m_radios[0]->setFocus();  // the first tab stop, as the dialog opens
}

ConfigureDialog::~ConfigureDialog() = default;

void ConfigureDialog::load(const ConfigureTransfer& transfer) {
  // Exclusivity is lifted while the states are set, so that "none selected" can be shown.
  for (QButtonGroup* g : groups()) g->setExclusive(false);
  for (int i = 0; i < 15; ++i) m_radios[i]->setChecked(transfer.Slots[i] != 0);
  for (QButtonGroup* g : groups()) g->setExclusive(true);
}

void ConfigureDialog::store(ConfigureTransfer& transfer) const {
  for (int i = 0; i < 15; ++i) transfer.Slots[i] = m_radios[i]->isChecked() ? 1 : 0;
}

QRadioButton* ConfigureDialog::radio(int controlId) const {
  if (controlId < 101 || controlId > 115) return nullptr;
  return m_radios[controlId - 101];
}

// An exclusive group unchecks only the one button it last saw checked, and a click on a
// checked button that it did not see unchecks that button; a record may have shown
// several checked, so the clicked button is set and all the others of its group cleared.
void ConfigureDialog::select(QButtonGroup* group, QAbstractButton* selected) {
  group->setExclusive(false);
  for (QAbstractButton* b : group->buttons()) b->setChecked(b == selected);
  group->setExclusive(true);
}

std::array<QButtonGroup*, 5> ConfigureDialog::groups() const {
  return {m_ui->baudGroup, m_ui->parityGroup, m_ui->portGroup, m_ui->stopGroup, m_ui->dataGroup};
}

}  // namespace qilfen
