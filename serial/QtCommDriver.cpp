#include "serial/QtCommDriver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSerialPort>
#include <algorithm>
#include <climits>

namespace qilfen {
namespace {

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

struct QtCommDriver::Port {
  std::string name;
  QSerialPort* serial = nullptr;  // child of the driver
};

QtCommDriver::QtCommDriver(std::map<std::string, std::string> portPaths, QObject* parent)
    : QObject(parent), m_paths(std::move(portPaths)) {}

QtCommDriver::~QtCommDriver() {
  while (!m_ports.empty()) Drop(m_ports.begin()->first);
}

std::string QtCommDriver::DevicePath(const std::string& deviceName) const {
  for (const auto& [key, path] : m_paths)
    if (SameName(key, deviceName) && !path.empty()) return path;
  if (deviceName.size() == 4 && SameName(deviceName.substr(0, 3), "com") && deviceName[3] >= '1' &&
      deviceName[3] <= '4')
    return "/dev/ttyS" + std::string(1, static_cast<char>(deviceName[3] - 1));
  return {};
}

QtCommDriver::Port* QtCommDriver::Find(int id) {
  auto it = m_ports.find(id);
  return it == m_ports.end() ? nullptr : it->second.get();
}

void QtCommDriver::Drop(int id) {
  auto it = m_ports.find(id);
  if (it == m_ports.end()) return;
  QSerialPort* serial = it->second->serial;
  m_ports.erase(it);
  QObject::disconnect(serial, nullptr, this, nullptr);
  serial->close();
  serial->deleteLater();
}

int QtCommDriver::OpenComm(const std::string& deviceName, int inQueue, int) {
  for (const auto& [id, port] : m_ports)
    if (SameName(port->name, deviceName)) return -1;  // already open
  const std::string path = DevicePath(deviceName);
  struct stat st {};
  // Only a character device is tried: a FIFO or a regular file is never opened.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return -1;

  auto* serial = new QSerialPort(this);
  serial->setPortName(QFile::decodeName(QByteArray::fromStdString(path)));
  serial->setReadBufferSize(inQueue > 0 ? inQueue : kReceiveQueue);
  if (!serial->open(QIODevice::ReadWrite)) {
    delete serial;
    return -1;
  }
  if (::isatty(static_cast<int>(serial->handle())) != 1) {
    serial->close();
    delete serial;
    return -1;
  }
  serial->setFlowControl(QSerialPort::NoFlowControl);

  int id = 0;
  while (m_ports.count(id)) ++id;
  auto port = std::make_unique<Port>();
  port->name = deviceName;
  port->serial = serial;
  m_ports[id] = std::move(port);

  connect(serial, &QSerialPort::readyRead, this, &QtCommDriver::dataWaiting);
  connect(serial, &QSerialPort::errorOccurred, this,
          [this, id, serial](QSerialPort::SerialPortError error) {
            if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError) return;
            Port* port = Find(id);
            if (!port || port->serial != serial) return;
            // A dead descriptor stays readable forever: close it before it spins.
            Drop(id);
            emit portGone();
          });
  return id;
}

int QtCommDriver::SetCommState(const Dcb& dcb) {
  QSerialPort* serial = nullptr;
  for (const auto& [id, port] : m_ports)
    if ((id & 0xFF) == dcb.Id) {
      serial = port->serial;
      break;
    }
  if (!serial) return -1;
  bool ok = true;
  // Rate 0 would hang up the line; a rate the device refuses leaves the old one.
  if (dcb.BaudRate > 0 && dcb.BaudRate <= INT_MAX)
    ok = serial->setBaudRate(static_cast<qint32>(dcb.BaudRate)) && ok;
  switch (dcb.Parity) {
    case 'n':
      ok = serial->setParity(QSerialPort::NoParity) && ok;
      break;
    case 'e':
      ok = serial->setParity(QSerialPort::EvenParity) && ok;
      break;
    case 'o':
      ok = serial->setParity(QSerialPort::OddParity) && ok;
      break;
    default:
      break;
  }
  if (dcb.ByteSize >= 5 && dcb.ByteSize <= 8)
    ok = serial->setDataBits(static_cast<QSerialPort::DataBits>(dcb.ByteSize)) && ok;
  if (dcb.StopBits == 1) ok = serial->setStopBits(QSerialPort::OneStop) && ok;
  if (dcb.StopBits == 2) ok = serial->setStopBits(QSerialPort::TwoStop) && ok;
  return ok ? 0 : -1;
}

int QtCommDriver::CloseComm(int id) {
  Port* port = Find(id);
  if (!port) return -1;
  port->serial->flush();  // hand what it can to the device without waiting
  Drop(id);
  return 0;
}

int QtCommDriver::WriteComm(int id, const char* data, int count) {
  Port* port = Find(id);
  if (!port || count < 0 || (count > 0 && !data)) return -1;
  if (count == 0) return 0;
  return static_cast<int>(port->serial->write(data, count));
}

int QtCommDriver::GetCommError(int id, ComStat* stat) {
  ComStat s;
  Port* port = Find(id);
  int result = -1;
  if (port) {
    result = static_cast<int>(port->serial->error());
    port->serial->clearError();
    s.cbInQue =
        static_cast<uint16_t>(std::min<qint64>(port->serial->bytesAvailable(), kReceiveQueue));
    s.cbOutQue = static_cast<uint16_t>(std::min<qint64>(port->serial->bytesToWrite(), 65535));
  }
  if (stat) *stat = s;
  return result;
}

int QtCommDriver::ReadComm(int id, char* buffer, int count) {
  Port* port = Find(id);
  if (!port || count <= 0 || !buffer) return 0;
  qint64 n = port->serial->read(buffer, count);
  return n > 0 ? static_cast<int>(n) : 0;
}

int QtCommDriver::EscapeCommFunction(int id, int function) {
  Port* port = Find(id);
  if (!port || (function != CLRDTR && function != SETDTR)) return -1;
  // A pty has no modem lines: the refusal is ignored like every other result.
  return port->serial->setDataTerminalReady(function == SETDTR) ? 0 : -1;
}

}  // namespace qilfen
