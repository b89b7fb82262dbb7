// Waits for a device path to be there again (a USB adapter plugged back in, a link made
// again). The nearest existing folder on the path is watched with the file-system watcher,
// and a check once a second catches what the watcher does not report (a folder made
// deeper down, a device whose permissions udev sets a moment later). MayBeBack() says
// that the path exists now; it repeats each second while it does and the watch runs.
// Between those events nothing runs. A pseudo-terminal's number is soon taken again by
// some unrelated program, so a pty is never waited for by its own name, and through a
// link only when the link itself is made again.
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

  // False when the path cannot be waited for (a pty named directly).
  bool Start(const std::string& path);
  static bool IsPtyPath(const std::string& path);
  void Stop();
  bool Watching() const { return !m_path.empty(); }
  const std::string& Path() const { return m_path; }

 signals:
  void MayBeBack();

 private:
  void Look();
  void Rearm();

  std::string m_path;
  bool m_linkKnown = false;  // the link as it was when the wait began
  unsigned long long m_linkInode = 0;
  long long m_linkChanged = 0;
  QFileSystemWatcher* m_watcher = nullptr;
  QTimer m_tick;
};

}  // namespace qilfen
