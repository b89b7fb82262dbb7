#include "shell/DumpControl.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include "serial/LineSession.h"
#include "serial/TextTransfer.h"
#include "shell/MessageOwner.h"
#include "shell/dialogs/FileDialogs.h"

namespace qilfen {

namespace {

QString FromLocalPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

DumpControl::DumpControl(LineSession& line, const TerminalSettings& settings, QWidget* dialogParent)
    : m_line(line), m_settings(settings), m_dialogParent(dialogParent) {
  // The source goes with its job once every listener has heard of the end.
  connect(
      &m_line, &LineSession::TransmissionEnded, this, [this] { m_source = nullptr; },
      Qt::QueuedConnection);
}

void DumpControl::Choose() {
  // One transmission at a time: two would interleave their writes.
  switch (m_line.Running()) {
    case Transmission::Dump:
      emit Noticed(QStringLiteral("A dump is running: Stop Dump first"));
      return;
    case Transmission::Paste:
      emit Noticed(QStringLiteral("A paste is being sent: no dump until it ends"));
      return;
    case Transmission::None:
      break;
  }
  m_fileName = "*.txt";
  const QString path = ChooseDumpFile(m_dialogParent, FromLocalPath(m_fileName));
  if (path.isEmpty()) return;
  m_fileName = QFile::encodeName(path).toStdString();
  Start(m_fileName);
}

void DumpControl::Start(const std::string& path) {
  std::string reason;
  std::unique_ptr<DumpFileSource> source = DumpFileSource::Open(path, &reason);
  if (!source) {
    emit Noticed(
        QStringLiteral("Cannot dump %1: %2")
            .arg(QFileInfo(FromLocalPath(path)).fileName(), QString::fromLocal8Bit(reason)));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Message"),
                    QStringLiteral("File not Found!"), QMessageBox::Ok,
                    MessageOwner(m_dialogParent));
    box.exec();
    return;
  }
  // About a second of the line at most is queued: a stop or a close then ends it soon.
  const int target = Transmitter::QueueTargetFor(static_cast<uint32_t>(m_settings.BaudCode) * 100u);
  const DumpFileSource* running = source.get();
  if (m_line.Transmit(Transmission::Dump, std::move(source), target)) {
    m_source = running;
    emit Started();
  }
}

std::string DumpControl::EndedEarly() const {
  return m_source != nullptr ? m_source->EndedEarly() : std::string();
}

void DumpControl::Stop() {
  if (m_line.Running() != Transmission::Dump) return;
  m_line.StopTransmission();
  emit StopRequested();
}

}  // namespace qilfen
