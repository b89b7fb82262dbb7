/*
 * Feeds a source's writes to a serial port from a single-shot timer, a bounded amount per turn.
 * Start and Stop only set state and schedule a Turn, which reads the port's queue level, backs off
 * while it is at half the target or more, and otherwise pulls writes through WriteNext. StopNow
 * and RunToEnd use WriteNext too, but loop in one call without the timer. Each ending goes through
 * Finish, guarded by m_running so that a run reports one outcome.
 */
#include "serial/TransmitJob.h"

#include <algorithm>

namespace qilfen {
namespace {

// Work per turn of the event loop: input read and time, so a menu opens at once.
constexpr long long kTurnInput = 1 << 20;
constexpr auto kTurnTime = std::chrono::milliseconds(4);
// How often a full queue is looked at again at most (a slow line drains a few bytes
// meanwhile); a line that is found drained each time is looked at sooner, down to at once.
constexpr int kWaitMs = 5;
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

}  // namespace

WriteListSource::WriteListSource(std::vector<std::string> writes) : m_writes(std::move(writes)) {
  m_count.TotalBytes = 0;
  for (const std::string& w : m_writes) m_count.TotalBytes += static_cast<long long>(w.size());
}

bool WriteListSource::Next(std::string& out, size_t maxBytes) {
  out.clear();
  while (m_index < m_writes.size() && m_offset == 0 && m_writes[m_index].empty()) {
    ++m_index;
    ++m_count.Units;
  }
  if (m_index >= m_writes.size()) return false;
  const std::string& w = m_writes[m_index];
  const size_t n = std::min(maxBytes, w.size() - m_offset);
  out.assign(w, m_offset, n);
  m_offset += n;
  m_count.Bytes += static_cast<long long>(n);
  // With maxBytes 4 a 10-byte write leaves as 4, 4 and 2 bytes; only the last resets the offset,
  // so Stop waits for it.
  if (m_offset == w.size()) {
    m_offset = 0;
    ++m_index;
    ++m_count.Units;
  }
  return true;
}

Transmitter::Transmitter(CommDriver& driver, int16_t comDeviceId,
                         std::unique_ptr<TransmitSource> source, QObject* parent)
    : QObject(parent), m_driver(driver), m_id(comDeviceId), m_source(std::move(source)) {
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &Transmitter::Turn);
}

Transmitter::~Transmitter() = default;

void Transmitter::SetQueueTarget(int bytes) {
  m_target = std::clamp(bytes, kLeastQueue, kTransmitQueue);
}

int Transmitter::QueueTargetFor(uint32_t bitsPerSecond) {
  if (bitsPerSecond == 0) return kTransmitQueue;
  // 1200 bits per second gives 120, raised to kLeastQueue, 256.
  return static_cast<int>(std::clamp<uint32_t>(bitsPerSecond / 10, kLeastQueue, kTransmitQueue));
}

void Transmitter::Start() {
  if (m_running) return;
  ComStat stat;
  // Turn takes a negative GetCommError for a lost port only if the port answered here.
  m_portWasOpen = m_driver.GetCommError(m_id, &stat) >= 0;
  m_running = true;
  m_lastProgress = std::chrono::steady_clock::now();
  Schedule(0);
}

void Transmitter::Stop() {
  if (!m_running) return;
  m_stopping = true;
  Schedule(0);
}

void Transmitter::Poke() {
  if (m_running) Schedule(0);
}

void Transmitter::Schedule(int ms) {
  // An earlier deadline stands, so a 5 ms wait never delays a turn already due.
  if (m_timer.isActive() && m_timer.remainingTime() <= ms) return;
  m_timer.start(ms);
}

bool Transmitter::WriteNext() {
  if (!m_source->Next(m_write, static_cast<size_t>(m_target))) return false;
  if (!m_write.empty()) {
    m_driver.WriteComm(m_id, m_write.data(), static_cast<int>(m_write.size()));
    m_written += static_cast<long long>(m_write.size());
  }
  return true;
}

void Transmitter::Turn() {
  if (!m_running) return;
  ComStat stat;
  if (m_driver.GetCommError(m_id, &stat) < 0 && m_portWasOpen) {
    Finish(Outcome::PortGone);
    return;
  }
  if (m_stopping && m_source->AtUnitEnd()) {
    Finish(Outcome::Stopped);
    return;
  }
  long long level = stat.cbOutQue;
  if (level >= m_target / 2) {
    // Repeated looks at a full queue lengthen the wait from 0 to 1, 3, then 5 ms, the cap.
    m_waitMs = std::min(kWaitMs, m_waitMs * 2 + 1);
    Schedule(m_waitMs);
    return;
  }
  if (level == 0) m_waitMs /= 2;  // it all went while we waited: look sooner
  const auto start = std::chrono::steady_clock::now();
  const long long consumedBefore = m_source->Count().Bytes;
  int steps = 0;
  while (level < m_target) {
    const long long before = m_written;
    if (!WriteNext()) {
      Finish(Outcome::Finished);
      return;
    }
    // PortGone called during the write has already run Finish, which must not run twice.
    if (!m_running) return;  // the write found the port gone
    level += m_written - before;
    if (m_stopping && m_source->AtUnitEnd()) {
      Finish(Outcome::Stopped);
      return;
    }
    // Empty writes never raise the level, so consumed input and elapsed time must bound the turn
    // too.
    if (m_source->Count().Bytes - consumedBefore >= kTurnInput) break;
    if (++steps % 64 == 0 && std::chrono::steady_clock::now() - start >= kTurnTime) break;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - m_lastProgress >= kProgressEvery) {
    m_lastProgress = now;
    emit Progressed();
  }
  // Below half the target a limit ended the turn, not a full queue, so it goes on without waiting.
  Schedule(level < m_target / 2 ? 0 : m_waitMs);
}

void Transmitter::StopNow() {
  if (!m_running) return;
  const long long limit = m_source->Count().Bytes + kFinishLimit;
  while (m_running && !m_source->AtUnitEnd()) {
    if (m_source->Count().Bytes >= limit) {
      // Past the limit CutUnit ends the unit early, and its closing write, if there is one, still
      // goes out.
      const std::string close = m_source->CutUnit();
      if (!close.empty()) {
        m_driver.WriteComm(m_id, close.data(), static_cast<int>(close.size()));
        m_written += static_cast<long long>(close.size());
      }
      break;
    }
    if (!WriteNext()) break;
  }
  if (m_running) Finish(Outcome::Stopped);
}

void Transmitter::PortGone() {
  if (m_running) Finish(Outcome::PortGone);
}

void Transmitter::RunToEnd() {
  m_running = true;
  while (m_running && WriteNext()) {
  }
  if (m_running) Finish(Outcome::Finished);
}

void Transmitter::Finish(Outcome outcome) {
  // Cleared before the signal, so a directly connected slot already sees Running() false.
  m_running = false;
  m_stopping = false;
  m_timer.stop();
  emit Finished(outcome);
}

}  // namespace qilfen
