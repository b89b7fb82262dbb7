#include "shell/dialogs/ConfigureDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <filesystem>
#include <system_error>

#include "shell/dialogs/DeviceList.h"
#include "shell/dialogs/PathText.h"
#include "shell/dialogs/ReturnKey.h"
#include "ui_Configure.h"

namespace qilfen {

namespace {

constexpr FlowControl kFlows[3] = {FlowControl::None, FlowControl::RtsCts, FlowControl::XonXoff};

QString ShownPath(const std::string& path) {
  const std::u16string text = PathToText(path);
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::string PathOf(const QString& text) { return TextToPath(text.toStdU16String()); }

}  // namespace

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
  m_flow = {m_ui->flowNone, m_ui->flowRtsCts, m_ui->flowXonXoff};
  for (QButtonGroup* group : Groups()) {
    connect(group, &QButtonGroup::buttonClicked, this,
            [this, group](QAbstractButton* button) { Select(group, button); });
  }
  // Qt lets Tab enter a radio group only at one button and takes the tab stop off the
  // others whenever one gets the focus; here every button is a tab stop of its own.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (!isAncestorOf(now) || !qobject_cast<QRadioButton*>(now)) return;
    for (QRadioButton* r : m_radios) r->setFocusPolicy(Qt::StrongFocus);
    for (QRadioButton* r : m_flow) r->setFocusPolicy(Qt::StrongFocus);
  });

  m_other = m_ui->otherRate;
  m_rate = m_ui->otherRateCombo;
  m_rateProblem = m_ui->otherRateProblem;
  m_rateProblem->hide();
  m_ui->profileCombo->addItems({QStringLiteral("Classic"), QStringLiteral("ANSI")});
  for (const Encoding e : {Encoding::Gb2312, Encoding::Gbk, Encoding::Big5, Encoding::Utf8}) {
    m_ui->encodingCombo->addItem(QString::fromLatin1(EncodingName(e)), static_cast<int>(e));
  }
  m_ui->encodingProblem->hide();
  const auto hideProblem = [this] { m_ui->encodingProblem->hide(); };
  connect(m_ui->profileCombo, &QComboBox::currentIndexChanged, this, hideProblem);
  connect(m_ui->encodingCombo, &QComboBox::currentIndexChanged, this, hideProblem);
  for (int rate : {300, 19200, 38400, 57600, 115200, 230400, 460800, 921600}) {
    m_rate->addItem(QString::number(rate));
  }
  m_rate->setCurrentIndex(-1);
  // A rate is typed digit by digit: "1" must stay 1, not become the first listed rate.
  m_rate->setCompleter(nullptr);
  m_rate->lineEdit()->setValidator(new QIntValidator(0, static_cast<int>(kMaxOtherRate), m_rate));
  connect(m_other, &QRadioButton::clicked, this, &ConfigureDialog::SelectOtherRate);
  connect(m_rate->lineEdit(), &QLineEdit::textEdited, this, &ConfigureDialog::SelectOtherRate);
  connect(m_rate, &QComboBox::activated, this, &ConfigureDialog::SelectOtherRate);
  connect(m_rate->lineEdit(), &QLineEdit::textEdited, m_rateProblem, &QLabel::hide);
  connect(m_ui->baudGroup, &QButtonGroup::buttonClicked, this, [this] {
    m_other->setChecked(false);
    m_rateProblem->hide();
  });

  m_device = m_ui->deviceCombo;
  for (const DeviceChoice& choice : PresentDeviceChoices())
    m_device->addItem(choice.Label, choice.Path);
  m_device->setCurrentIndex(-1);
  // The list shows what each device is; the field holds only its path.
  connect(m_device, &QComboBox::activated, this,
          [this](int index) { m_device->setEditText(m_device->itemData(index).toString()); });
  connect(m_ui->portGroup, &QButtonGroup::buttonClicked, this,
          [this] { ShowDeviceOf(CheckedPort()); });
  m_radios[0]->setFocus();  // the first tab stop, as the dialog opens
}

ConfigureDialog::~ConfigureDialog() = default;

void ConfigureDialog::Load(const ConfigureTransfer& transfer) {
  // Exclusivity is lifted while the states are set, so that "none selected" can be shown.
  for (QButtonGroup* g : Groups()) g->setExclusive(false);
  for (int i = 0; i < 15; ++i) m_radios[i]->setChecked(transfer.Slots[i] != 0);
  for (QButtonGroup* g : Groups()) g->setExclusive(true);
}

void ConfigureDialog::Store(ConfigureTransfer& transfer) const {
  for (int i = 0; i < 15; ++i) transfer.Slots[i] = m_radios[i]->isChecked() ? 1 : 0;
}

void ConfigureDialog::LoadExtras(const ConfigureExtras& extras) {
  m_other->setChecked(extras.OtherRate);
  m_rate->setCurrentIndex(-1);
  m_rate->setEditText(extras.Rate ? QString::number(extras.Rate) : QString());
  m_ui->flowGroup->setExclusive(false);
  for (int i = 0; i < 3; ++i) m_flow[i]->setChecked(extras.Flow == kFlows[i]);
  m_ui->flowGroup->setExclusive(true);
  m_devices = extras.Devices;
  m_ui->profileCombo->setCurrentIndex(extras.Profile == TerminalProfile::Ansi ? 1 : 0);
  m_ui->encodingCombo->setCurrentIndex(
      m_ui->encodingCombo->findData(static_cast<int>(extras.TextEncoding)));
  m_shownPort = -1;
  ShowDeviceOf(CheckedPort());
}

void ConfigureDialog::StoreExtras(ConfigureExtras& extras) {
  extras.OtherRate = m_other->isChecked();
  extras.Rate = TypedRate();
  for (int i = 0; i < 3; ++i) {
    if (m_flow[i]->isChecked()) extras.Flow = kFlows[i];
  }
  ShowDeviceOf(m_shownPort);  // takes what was typed for the port shown
  extras.Devices = m_devices;
  extras.Profile =
      m_ui->profileCombo->currentIndex() == 1 ? TerminalProfile::Ansi : TerminalProfile::Classic;
  extras.TextEncoding = static_cast<Encoding>(m_ui->encodingCombo->currentData().toInt());
}

void ConfigureDialog::accept() {
  const QString typed = m_rate->currentText().trimmed();
  if (m_other->isChecked() && !typed.isEmpty() && !IsOtherRate(TypedRate())) {
    QApplication::beep();
    m_rateProblem->setText(
        QStringLiteral("%1 cannot be kept: a rate is a whole number of hundreds of baud, "
                       "from 100 to %2.")
            .arg(typed)
            .arg(kMaxOtherRate));
    m_rateProblem->show();
    m_rate->setFocus();
    m_rate->lineEdit()->selectAll();
    return;
  }
  if (m_ui->profileCombo->currentIndex() == 0 &&
      m_ui->encodingCombo->currentData().toInt() == static_cast<int>(Encoding::Utf8)) {
    QApplication::beep();
    m_ui->encodingProblem->setText(QStringLiteral("UTF-8 needs the ANSI profile."));
    m_ui->encodingProblem->show();
    m_ui->encodingCombo->setFocus();
    return;
  }
  QDialog::accept();
}

void ConfigureDialog::SelectOtherRate() {
  m_ui->baudGroup->setExclusive(false);
  for (QAbstractButton* b : m_ui->baudGroup->buttons()) b->setChecked(false);
  m_ui->baudGroup->setExclusive(true);
  m_other->setChecked(true);
}

void ConfigureDialog::ShowDeviceOf(int portIndex) {
  if (m_shownPort >= 0) m_devices[m_shownPort] = TypedDevice();
  m_shownPort = portIndex;
  m_device->setEnabled(portIndex >= 0);
  m_device->setCurrentIndex(-1);
  m_device->setEditText(portIndex >= 0 ? ShownPath(m_devices[portIndex]) : QString());
}

int ConfigureDialog::CheckedPort() const {
  int checked = -1;
  for (int i = 0; i < 4; ++i) {
    if (m_radios[108 - 101 + i]->isChecked()) checked = i;
  }
  return checked;
}

uint32_t ConfigureDialog::TypedRate() const {
  bool ok = false;
  const uint32_t rate = m_rate->currentText().trimmed().toUInt(&ok);
  return ok ? rate : 0;
}

std::string ConfigureDialog::TypedDevice() const {
  const QString shown = m_device->currentText();
  // Left as it was shown: the path as it came, byte for byte.
  if (m_shownPort >= 0 && shown == ShownPath(m_devices[m_shownPort])) return m_devices[m_shownPort];
  const QString text = shown.trimmed();
  const int index = m_device->findText(text);
  if (index >= 0) return PathOf(m_device->itemData(index).toString());
  // An address (telnet://, rfc2217://, tcp://, ssh://, exec:) is kept as typed.
  const qsizetype scheme = text.indexOf(QStringLiteral("://"));
  if ((scheme > 0 && !text.left(scheme).contains(QLatin1Char('/'))) ||
      text.startsWith(QStringLiteral("exec:"), Qt::CaseInsensitive)) {
    return PathOf(text);
  }
  // A bare name is a device in /dev ("ttyUSB0"); a relative path is made whole now, as the
  // current folder may differ when the port is opened again.
  std::string path = PathOf(text);
  if (path.empty() || path.front() == '/') return path;
  if (path.find('/') == std::string::npos) return "/dev/" + path;
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? path : (here / path).lexically_normal().string();
}

QRadioButton* ConfigureDialog::Radio(int controlId) const {
  if (controlId < 101 || controlId > 115) return nullptr;
  return m_radios[controlId - 101];
}

// An exclusive group unchecks only the one button it last saw checked, and a click on a
// checked button that it did not see unchecks that button; a record may have shown
// several checked, so the clicked button is set and all the others of its group cleared.
void ConfigureDialog::Select(QButtonGroup* group, QAbstractButton* selected) {
  group->setExclusive(false);
  for (QAbstractButton* b : group->buttons()) b->setChecked(b == selected);
  group->setExclusive(true);
}

std::array<QButtonGroup*, 5> ConfigureDialog::Groups() const {
  return {m_ui->baudGroup, m_ui->parityGroup, m_ui->portGroup, m_ui->stopGroup, m_ui->dataGroup};
}

}  // namespace qilfen
