// "File dump to Screen" and "Stop Dump": the file chosen, its lines sent as the line's one
// transmission (about a second of the line queued at a time), and the stop after a line.
// The progress and the end are the activity slot's to show.
#pragma once

#include <QObject>
#include <string>

#include "settings/TerminalSettings.h"

class QWidget;

namespace qilfen {

class DumpFileSource;
class LineSession;

class DumpControl : public QObject {
  Q_OBJECT
 public:
  DumpControl(LineSession& line, const TerminalSettings& settings, QWidget* dialogParent);

  // The file dialog, then the dump; nothing while a transmission runs but a notice.
  void Choose();
  void Start(const std::string& path);
  void Stop();
  // Why the running (or just ended) dump ended short of its file; empty while it is whole.
  std::string EndedEarly() const;

 signals:
  void Noticed(const QString& text);
  void Started();
  void StopRequested();

 private:
  LineSession& m_line;
  const TerminalSettings& m_settings;
  QWidget* m_dialogParent;
  std::string m_fileName;
  const DumpFileSource* m_source = nullptr;  // the running dump's, owned by its job
};

}  // namespace qilfen
