/*
 * Gathers requests into single calls of the present function through a one-shot timer; while that
 * timer runs a present is waiting, and further requests add nothing.
 */
#include "shell/FramePacer.h"

#include <QElapsedTimer>

namespace qilfen {

FramePacer::FramePacer(std::function<void()> present, QObject* parent)
    : QObject(parent), m_present(std::move(present)) {
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  m_clock = [started] { return started->elapsed(); };
  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer);
  connect(&m_timer, &QTimer::timeout, this, [this] { PresentNow(); });
}

void FramePacer::Request() {
  if (m_timer.isActive()) return;
  const qint64 since = m_clock() - m_last;
  // With an interval of 16, a request 5 ms after the last present waits 11 ms; the first ever, or
  // one after 20 ms, waits 0.
  m_timer.start(!m_presented || since >= m_interval ? 0 : static_cast<int>(m_interval - since));
}

void FramePacer::Flush() {
  if (m_timer.isActive()) PresentNow();
}

void FramePacer::PresentNow() {
  m_timer.stop();
  m_presented = true;
  m_last = m_clock();
  m_present();
}

}  // namespace qilfen
