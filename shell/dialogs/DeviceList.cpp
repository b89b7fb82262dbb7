/*
 * Builds the list of serial devices in two steps: PresentDeviceChoices asks the system for ports
 * and by-id links, and BuildDeviceChoices merges the two without touching the system itself. The
 * merge depends only on its arguments, with link targets matched to port paths as exact strings.
 */
#include "shell/dialogs/DeviceList.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStringList>

namespace qilfen {

namespace {

// Blank facts and repeats are dropped: description "CP2102", manufacturer "CP2102" and serial
// "0001" give "/dev/ttyUSB0 - CP2102, 0001".
QString Label(const SerialDeviceFacts& d) {
  QStringList facts;
  for (const QString& f : {d.Description, d.Manufacturer, d.SerialNumber}) {
    if (!f.trimmed().isEmpty() && !facts.contains(f.trimmed())) facts << f.trimmed();
  }
  return facts.isEmpty() ? d.Path
                         : d.Path + QStringLiteral(" - ") + facts.join(QStringLiteral(", "));
}

}  // namespace

QList<DeviceChoice> BuildDeviceChoices(const QList<SerialDeviceFacts>& devices,
                                       const QList<QPair<QString, QString>>& byIdLinks) {
  QList<DeviceChoice> choices;
  // Marks the links already listed under a port, so that the last loop adds just the leftovers.
  QList<bool> linkUsed(byIdLinks.size(), false);
  for (const SerialDeviceFacts& d : devices) {
    choices.append({d.Path, Label(d)});
    for (qsizetype i = 0; i < byIdLinks.size(); ++i) {
      if (byIdLinks[i].second != d.Path) continue;
      linkUsed[i] = true;
      choices.append({byIdLinks[i].first, byIdLinks[i].first + QStringLiteral(" - ") + d.Path});
    }
  }
  for (qsizetype i = 0; i < byIdLinks.size(); ++i) {
    if (!linkUsed[i]) choices.append({byIdLinks[i].first, byIdLinks[i].first});
  }
  return choices;
}

QList<DeviceChoice> PresentDeviceChoices() {
  QList<SerialDeviceFacts> devices;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    devices.append(
        {info.systemLocation(), info.description(), info.manufacturer(), info.serialNumber()});
  }
  QList<QPair<QString, QString>> links;
  const QDir byId(QStringLiteral("/dev/serial/by-id"));
  // The links lead to device nodes, not regular files, so QDir::System is needed to have them
  // listed.
  for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files, QDir::Name)) {
    if (link.isSymLink()) links.append({link.absoluteFilePath(), link.canonicalFilePath()});
  }
  return BuildDeviceChoices(devices, links);
}

}  // namespace qilfen
