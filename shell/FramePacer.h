// Presents at most once per display frame: a request after a quiet frame presents at the
// next turn of the event loop (so the requests of one receive batch make one present),
// requests within a frame of the last present are gathered into one present when that
// frame has passed. So what the last of a burst of receive batches left is on screen
// within one frame, and a flood costs one present per frame instead of one per batch.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace qilfen {

class FramePacer : public QObject {
  Q_OBJECT
 public:
  using Clock = std::function<qint64()>;  // milliseconds, never decreasing

  FramePacer(std::function<void()> present, QObject* parent = nullptr);
  void SetFrameInterval(int ms) { m_interval = ms; }
  int FrameInterval() const { return m_interval; }
  void SetClock(Clock clock) { m_clock = std::move(clock); }

  void Request();
  bool Pending() const { return m_timer.isActive(); }
  // Milliseconds from the request to the present that waits.
  int Delay() const { return m_timer.interval(); }
  // Presents what waits now.
  void Flush();

 private:
  void PresentNow();

  std::function<void()> m_present;
  Clock m_clock;
  QTimer m_timer;
  int m_interval = 16;
  bool m_presented = false;
  qint64 m_last = 0;
};

}  // namespace qilfen
