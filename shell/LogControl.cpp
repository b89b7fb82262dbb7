#include "shell/LogControl.h"

#include <QFile>

namespace qilfen {

namespace {

QString Local(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

LogControl::LogControl(const DelimiterSet& delimiters, const InputMode& mode)
    : m_delimiters(delimiters), m_mode(mode) {
  // A backlog that fails as the reader drains it stops the log between batches.
  m_log.SetStoppedHandler([this] { TellStopped(); });
}

void LogControl::BatchReceived(std::string_view bytes) {
  if (bytes.empty() || !m_log.IsOpen()) return;
  const bool written =
      m_log.Write(bytes.data(), static_cast<int>(bytes.size()), m_delimiters, m_mode.HzInputOff);
  if (const std::string notice = m_log.TakeNotice(); !notice.empty()) {
    emit Noticed(QString::fromLocal8Bit(notice));
  }
  if (!written) TellStopped();
}

void LogControl::TellStopped() {
  emit Changed();
  emit Noticed(QStringLiteral("log stopped: %1: %2")
                   .arg(Local(m_log.Path()), QString::fromLocal8Bit(m_log.Error())));
}

bool LogControl::Start(const std::string& path, const CaptureOptions& options) {
  const bool opened = m_log.Open(path, options);
  m_failure = opened ? QString()
                     : QStringLiteral("no log: %1: %2")
                           .arg(Local(path), QString::fromLocal8Bit(m_log.Error()));
  emit Changed();
  return opened;
}

void LogControl::Stop() {
  m_failure.clear();
  if (!m_log.IsOpen()) return;
  m_log.Close();
  emit Changed();
}

void LogControl::RunDialog(QWidget* parent) {
  if (!RunLogDialog(parent, m_last)) return;
  Start(QFile::encodeName(m_last.Path).toStdString(),
        {.Raw = m_last.Raw, .Timestamps = m_last.Timestamps});
}

QString LogControl::Activity() const {
  return m_log.IsOpen() ? QStringLiteral("logging to %1").arg(Local(m_log.Path())) : m_failure;
}

}  // namespace qilfen
