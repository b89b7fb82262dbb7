/*
 * Start records the path and the identity of a link found there, then sets a folder watcher and a
 * one-second timer, which both lead to Look. Look moves the watcher to the nearest folder, tests
 * the path and emits MayBeBack. An empty m_path marks the watch as stopped and makes a late Look
 * return at once.
 */
#include "serial/DeviceWatch.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileSystemWatcher>
#include <cstdlib>

namespace qilfen {

DeviceWatch::DeviceWatch(QObject* parent) : QObject(parent) {
  m_tick.setInterval(1000);
  connect(&m_tick, &QTimer::timeout, this, &DeviceWatch::Look);
}

bool DeviceWatch::IsPtyPath(const std::string& path) { return path.rfind("/dev/pts/", 0) == 0; }

bool DeviceWatch::Start(const std::string& path) {
  Stop();
  if (path.empty() || IsPtyPath(path)) return false;
  m_path = path;
  struct stat link {};
  // lstat describes the link itself, not its target. With no link here at the start, Look accepts
  // whatever appears under the path.
  m_linkKnown = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  m_linkInode = m_linkKnown ? link.st_ino : 0;
  m_linkChanged = m_linkKnown ? static_cast<long long>(link.st_ctim.tv_sec) * 1000000000LL +
                                    link.st_ctim.tv_nsec
                              : 0;
  m_watcher = new QFileSystemWatcher(this);
  connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &DeviceWatch::Look);
  Rearm();
  m_tick.start();
  return true;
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
    // With /dev/serial/by-id/x and no by-id folder, this tries /dev/serial/by-id, then
    // /dev/serial. "/" and "." end the loop without a stat.
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  } while (folder != "/" && folder != "." && ::stat(folder.c_str(), &st) != 0);
  const QString watched = QFile::decodeName(QByteArray::fromStdString(folder));
  // Look comes here every second, so an unchanged folder must not be removed and added again.
  if (m_watcher->directories() == QStringList{watched}) return;
  if (!m_watcher->directories().isEmpty()) m_watcher->removePaths(m_watcher->directories());
  m_watcher->addPath(watched);
}

void DeviceWatch::Look() {
  if (m_path.empty()) return;
  Rearm();
  struct stat st {};
  if (::stat(m_path.c_str(), &st) != 0) return;
  if (m_linkKnown) {
    struct stat link {};
    const bool same =
        ::lstat(m_path.c_str(), &link) == 0 && link.st_ino == m_linkInode &&
        static_cast<long long>(link.st_ctim.tv_sec) * 1000000000LL + link.st_ctim.tv_nsec ==
            m_linkChanged;
    char* target = ::realpath(m_path.c_str(), nullptr);
    const bool pty = target && IsPtyPath(target);
    std::free(target);
    // Inode and change time both equal means nobody made the link again.
    if (same && pty) return;  // the old link now names another program's pty
  }
  emit MayBeBack();
}

}  // namespace qilfen
