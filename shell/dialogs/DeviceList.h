// The serial devices offered in the Configure dialog's "Device" box: every port the system
// lists (path, description, manufacturer, serial number), and beside each its stable name
// in /dev/serial/by-id where it has one (those names survive a replug into another socket).
#pragma once

#include <QList>
#include <QString>

namespace qilfen {

struct SerialDeviceFacts {
  QString Path;  // /dev/ttyUSB0
  QString Description;
  QString Manufacturer;
  QString SerialNumber;
};

struct DeviceChoice {
  QString Path;   // what is stored and opened
  QString Label;  // what the list shows
};

// The choices for these devices and by-id links (link path, the device it points to),
// ports first in the order given, each followed by its by-id names; a link to no listed
// device comes last.
QList<DeviceChoice> BuildDeviceChoices(const QList<SerialDeviceFacts>& devices,
                                       const QList<QPair<QString, QString>>& byIdLinks);

// The same for the devices present now (QSerialPortInfo and /dev/serial/by-id).
QList<DeviceChoice> PresentDeviceChoices();

}  // namespace qilfen
