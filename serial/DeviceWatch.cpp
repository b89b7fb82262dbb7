#include "serial/DeviceWatch.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileSystemWatcher>

namespace qilfen {

DeviceWatch::DeviceWatch(QObject* parent) : QObject(parent) {
  m_tick.setInterval(1000);
  connect(&m_tick, &QTimer::timeout, this, &DeviceWatch::Look);
}

void DeviceWatch::Start(const std::string& path) {
  Stop();
  if (path.empty()) return;
  m_path = path;
  m_watcher = new QFileSystemWatcher(this);
  connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &DeviceWatch::Look);
  Rearm();
  m_tick.start();
}

void DeviceWatch::Stop() {
  m_path.clear();
  m_tick.stop();
  // Stop may run inside the watcher's own signal.
  if (m_watcher) {
    m_watcher->disconnect(this);
    m_watcher->deleteLater();
  }
  m_watcher = nullptr;
}

void DeviceWatch::Rearm() {
  // The deepest folder of the path that exists now (/dev/serial/by-id goes away with the
  // last adapter).
  std::string folder = m_path;
  struct stat st {};
  do {
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  } while (folder != "/" && folder != "." && ::stat(folder.c_str(), &st) != 0);
  const QString watched = QFile::decodeName(QByteArray::fromStdString(folder));
  if (m_watcher->directories() == QStringList{watched}) return;
  if (!m_watcher->directories().isEmpty()) m_watcher->removePaths(m_watcher->directories());
  m_watcher->addPath(watched);
}

void DeviceWatch::Look() {
  if (m_path.empty()) return;
  Rearm();
  struct stat st {};
  if (::stat(m_path.c_str(), &st) == 0) emit mayBeBack();
}

}  // namespace qilfen
