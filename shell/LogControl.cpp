/*
 * Passes received batches to the capture log while it is open, and reports starts, stops and
 * failures by signals. Changed is emitted before Noticed, so listeners refresh their state before
 * the message arrives.
 */
#include "shell/LogControl.h"

#include <QFile>

namespace qilfen {

namespace {

// Paths are held as bytes in the file system's encoding; this is the reverse of the encodeName in
// RunDialog.
QString Local(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

LogControl::LogControl(const DelimiterSet& delimiters, const InputMode& mode)
    : m_delimiters(delimiters), m_mode(mode) {}

void LogControl::BatchReceived(std::string_view bytes) {
  if (bytes.empty() || !m_log.IsOpen()) return;
  if (m_log.Write(bytes.data(), static_cast<int>(bytes.size()), m_delimiters, m_mode.HzInputOff)) {
    return;
  }
  emit Changed();
  emit Noticed(QStringLiteral("log stopped: %1: %2")
                   .arg(Local(m_log.Path()), QString::fromLocal8Bit(m_log.Error())));
}

bool LogControl::Start(const std::string& path, const CaptureOptions& options) {
  const bool opened = m_log.Open(path, options);
  // Emitted whether or not the file opened.
  emit Changed();
  if (!opened) {
    emit Noticed(
        QStringLiteral("no log: %1: %2").arg(Local(path), QString::fromLocal8Bit(m_log.Error())));
  }
  return opened;
}

void LogControl::Stop() {
  if (!m_log.IsOpen()) return;
  m_log.Close();
  emit Changed();
}

void LogControl::RunDialog(QWidget* parent) {
  // A cancelled dialog leaves m_last as it was, so the next one opens with the choices last
  // accepted.
  if (!RunLogDialog(parent, m_last)) return;
  Start(QFile::encodeName(m_last.Path).toStdString(),
        {.Raw = m_last.Raw, .Timestamps = m_last.Timestamps});
}

QString LogControl::Activity() const {
  return m_log.IsOpen() ? QStringLiteral("logging to %1").arg(Local(m_log.Path())) : QString();
}

}  // namespace qilfen
