// Waits for a device path to be there again (a USB adapter plugged back in, a link made
// again). The nearest existing folder on the path is watched with the file-system watcher,
// and a check once a second catches what the watcher does not report (a folder made
// deeper down, a device whose permissions udev sets a moment later). mayBeBack() says
// that the path exists now; it repeats each second while it does and the watch runs.
// Between those events nothing runs.
#pragma once

#include <QObject>
#include <QTimer>
#include <string>

class QFileSystemWatcher;

namespace qilfen {

class DeviceWatch : public QObject {
  Q_OBJECT
 public:
  explicit DeviceWatch(QObject* parent = nullptr);

  void Start(const std::string& path);
  void Stop();
  bool Watching() const { return !m_path.empty(); }
  const std::string& Path() const { return m_path; }

 signals:
  void mayBeBack();

 private:
  void Look();
  void Rearm();

  std::string m_path;
  QFileSystemWatcher* m_watcher = nullptr;
  QTimer m_tick;
};

}  // namespace qilfen
