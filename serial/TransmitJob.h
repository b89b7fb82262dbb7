// Long transmissions (a file dump, a long paste) in pieces between turns of the event loop.
//
// A TransmitSource yields the writes one after another, each one WriteComm call; a
// Transmitter hands them to the port only while the port's transmit queue (GetCommError's
// cbOutQue) is below half its target, tops it up to the target (kTransmitQueue bytes, or
// about a second of a slower line: SetQueueTarget) and returns to the event loop, so memory stays
// bounded whatever the size of the source, the window keeps answering and the receive pump keeps
// running. A source is cut into units (a dump's lines, a paste's pieces): Stop ends after the
// current unit.
//
// A long paste:
//   auto job = std::make_unique<Transmitter>(driver, comDeviceId,
//                                            std::make_unique<WriteListSource>(writes));
//   connect(job.get(), &Transmitter::progressed, ...);   // Count() for the status bar
//   connect(job.get(), &Transmitter::finished, ...);     // Outcome
//   job->Start();
// and job->StopNow() before the port is closed. A source that encodes lazily (to keep a
// huge paste out of memory) implements TransmitSource itself. One Transmitter at a time
// per port: two would interleave their writes.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommDriver.h"

namespace qilfen {

struct TransmitCount {
  long long Units = 0;        // units sent whole (lines)
  long long Bytes = 0;        // bytes of the source consumed
  long long TotalBytes = -1;  // the source's size, -1 when not known
};

class TransmitSource {
 public:
  virtual ~TransmitSource() = default;
  // The next write into out (cleared first), at most maxBytes. False when nothing is left.
  // True with an empty out means input was consumed with nothing to send (yet).
  virtual bool Next(std::string& out, size_t maxBytes) = 0;
  // Between two units, where a Stop may end the transmission.
  virtual bool AtUnitEnd() const = 0;
  // Ends the current unit at once; the write that closes it (may be empty).
  virtual std::string CutUnit() { return {}; }
  virtual TransmitCount Count() const = 0;
};

// An in-memory sequence of writes; each write is a unit and goes out as one WriteComm call
// (one longer than the piece size goes in consecutive pieces).
class WriteListSource : public TransmitSource {
 public:
  explicit WriteListSource(std::vector<std::string> writes);
  bool Next(std::string& out, size_t maxBytes) override;
  bool AtUnitEnd() const override { return m_offset == 0; }
  TransmitCount Count() const override { return m_count; }

 private:
  std::vector<std::string> m_writes;
  size_t m_index = 0;
  size_t m_offset = 0;  // into the current write
  TransmitCount m_count;
};

class Transmitter : public QObject {
  Q_OBJECT
 public:
  enum class Outcome { Finished, Stopped, PortGone };

  // By default the queue is refilled when it holds fewer than kLowMark bytes, up to
  // kTransmitQueue, in writes of at most kPiece bytes.
  static constexpr int kLowMark = kTransmitQueue / 2;
  static constexpr size_t kPiece = kTransmitQueue;
  static constexpr int kLeastQueue = 256;

  Transmitter(CommDriver& driver, int16_t comDeviceId, std::unique_ptr<TransmitSource> source,
              QObject* parent = nullptr);
  ~Transmitter() override;

  // The queue's fill and the largest write, between kLeastQueue and kTransmitQueue bytes:
  // what is queued still goes out after a stop or at a close, so a slow line gets less.
  void SetQueueTarget(int bytes);
  // About a second of a line running at that rate (10 bits a byte); kTransmitQueue for 0.
  static int QueueTargetFor(uint32_t bitsPerSecond);

  // Begins on the next turn of the event loop.
  void Start();
  // Ends after the current unit, between turns as usual.
  void Stop();
  // Finishes the current unit now (at most kFinishLimit more input; past it the unit is
  // cut) and ends: for the moment before the port is closed.
  void StopNow();
  // The port went away: ends at once.
  void PortGone();
  // The line drained: look at the queue again at once instead of at the next check.
  void Poke();
  // Runs to the end without the event loop and without looking at the queue.
  void RunToEnd();

  bool Running() const { return m_running; }
  bool Stopping() const { return m_stopping; }
  TransmitCount Count() const { return m_source->Count(); }
  long long BytesWritten() const { return m_written; }

  static constexpr long long kFinishLimit = 1 << 20;

 signals:
  // At most every 100 ms while running.
  void Progressed();
  void Finished(qilfen::Transmitter::Outcome outcome);

 private:
  void Turn();
  bool WriteNext();  // false at the source's end
  void Finish(Outcome outcome);
  void Schedule(int ms);

  CommDriver& m_driver;
  int16_t m_id;
  std::unique_ptr<TransmitSource> m_source;
  QTimer m_timer;
  std::string m_write;
  int m_target = kTransmitQueue;
  int m_waitMs = 5;  // until the queue is looked at again after a turn that filled it
  long long m_written = 0;
  bool m_running = false;
  bool m_stopping = false;
  bool m_portWasOpen = false;
  std::chrono::steady_clock::time_point m_lastProgress;
};

}  // namespace qilfen
