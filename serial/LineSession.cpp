#include "serial/LineSession.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include "serial/DeviceWatch.h"
#include "serial/LineRouter.h"
#include "serial/PortSetup.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qilfen {

namespace {

// A large paste leaves its pages in the heap's free lists: give them back.
void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

LineSession::LineSession(CommDriver& driver, const TerminalSettings& settings,
                         const Options& options, QObject* parent)
    : QObject(parent),
      m_driver(driver),
      m_settings(settings),
      m_options(options),
      m_watch(new DeviceWatch(this)),
      m_retry(new QTimer(this)) {
  connect(m_watch, &DeviceWatch::MayBeBack, this, &LineSession::DeviceMayBeBack);
  // The driver's events by name: any line that reports them is followed the same way.
  if (auto* line = dynamic_cast<QObject*>(&driver)) {
    const QMetaObject* meta = line->metaObject();
    if (meta->indexOfSignal("DataWaiting()") >= 0) {
      connect(line, SIGNAL(DataWaiting()), this, SLOT(DataWaiting()), Qt::QueuedConnection);
    }
    if (meta->indexOfSignal("PortGone()") >= 0) {
      connect(line, SIGNAL(PortGone()), this, SLOT(PortGone()));
    }
    if (meta->indexOfSignal("SendingRest(bool)") >= 0) {
      connect(line, SIGNAL(SendingRest(bool)), this, SLOT(SendingRest(bool)));
    }
    if (meta->indexOfSignal("LineStatusChanged(int)") >= 0) {
      connect(line, SIGNAL(LineStatusChanged(int)), this, SLOT(LineStatusChanged(int)));
    }
  }
  m_router = dynamic_cast<LineRouter*>(&driver);
  m_retry->setSingleShot(true);
  connect(m_retry, &QTimer::timeout, this, &LineSession::Retry);
}

LineSession::~LineSession() {
  m_closing = true;
  if (m_job) {
    m_job->disconnect(this);
    m_job->StopNow();
    m_job.reset();
  }
  if (m_buffer != nullptr) m_buffer->SetDroppedLineSink(nullptr);
  m_driver.CloseComm(m_id);
  m_open = false;
}

std::string LineSession::DevicePath() const { return m_driver.DevicePath(DeviceName(m_settings)); }

bool LineSession::WaitingForDevice() const { return m_watch->Watching(); }

// ---- the port ----

void LineSession::Open(LineState opened) {
  // OpenPort replaces the id only when the open succeeds; a sentinel tells whether it did.
  int16_t id = -1;
  CloseEnded();
  if (m_router) m_router->SetTerminalType(TerminalTypeOf(m_options));
  OpenPort(m_driver, m_settings, id, m_options.Flow);
  emit PortChanged();
  // Either why the open failed, or what the device refused of the settings.
  const CommError error = m_driver.LastError();
  if (id < 0) {
    m_error = error;
    const auto address = ParseLineAddress(DevicePath());
    const bool device = !address || address->Type == LineAddress::Kind::Device;
    if (device && (WaitingForDevice() ||
                   (m_options.Reconnect && error.Reason == CommError::Kind::NoDevice))) {
      WaitForDevice(error);
    } else {
      emit LineChanged(LineState::NotOpen, error);
    }
    return;
  }
  StopWaiting();
  m_error = {};
  m_id = id;
  m_open = true;
  emit LineChanged(opened, error);
}

void LineSession::ApplySettings() {
  const bool applied = m_driver.SetCommState(LineDcb(m_settings, m_id, m_options.Flow)) >= 0;
  emit PortChanged();
  emit LineChanged(LineState::Open, applied ? CommError{} : m_driver.LastError());
}

void LineSession::Close() {
  m_retry->stop();
  m_drainThenClose = false;
  StopTransmissionNow();
  m_driver.CloseComm(m_id);
  m_open = false;
}

void LineSession::Closing() {
  m_closing = true;
  // What is queued goes out while the window still shows what happens; the close of the
  // port that follows is then at once.
  if (m_open) m_driver.SendQueued(m_id);
}

void LineSession::StopWaiting() { m_watch->Stop(); }

void LineSession::TellDown(const CommError& reason) {
  emit LineChanged(reason.Reason == CommError::Kind::Gone ? LineState::Gone : LineState::NotOpen,
                   reason);
}

void LineSession::WaitForDevice(const CommError& reason) {
  const std::string path = DevicePath();
  if (path.empty() || m_closing || (m_watch->Path() != path && !m_watch->Start(path))) {
    TellDown(reason);
    return;
  }
  emit LineChanged(LineState::Waiting, reason);
}

void LineSession::DeviceMayBeBack() {
  if (m_open || m_closing) {
    StopWaiting();
    return;
  }
  Open(LineState::Reopened);
}

void LineSession::ReconnectChanged() {
  if (m_open) return;
  if (m_retry->isActive() && !m_options.Reconnect) {
    m_retry->stop();
    emit LineChanged(LineState::NotOpen, m_error);
    return;
  }
  if (!m_options.Reconnect && WaitingForDevice()) {
    StopWaiting();
    TellDown(m_error);
  } else if (m_options.Reconnect && (m_error.Reason == CommError::Kind::NoDevice ||
                                     m_error.Reason == CommError::Kind::Gone)) {
    WaitForDevice(m_error);
  }
}

void LineSession::PortGone() {
  m_open = false;
  m_error = m_driver.LastError();
  if (m_options.Reconnect) {
    WaitForDevice(m_error);
  } else {
    emit LineChanged(LineState::Gone, m_error);
  }
  if (m_job) m_job->PortGone();  // after the line's state, which clears the notice
}

void LineSession::SendingRest(bool sending) { emit SendingRestChanged(sending); }

// ---- network and program lines ----

namespace {

bool RetryAfter(LineStage stage) {
  return stage == LineStage::Refused || stage == LineStage::Reset || stage == LineStage::TimedOut;
}

}  // namespace

void LineSession::LineStatusChanged(int id) {
  if (!m_router || id != m_id || !m_open) return;
  const auto status = m_router->Status(id);
  const auto kind = m_router->KindOf(id);
  if (!status || !kind) return;
  if (status->Stage == LineStage::Connected) m_backoff = kFirstRetry;
  if (!IsFinal(status->Stage)) {
    emit StateTold(LineStatusText(*status, *kind));
    return;
  }
  // The driver keeps a line that ended until it is closed: its last bytes are read first.
  m_open = false;
  m_error = m_driver.LastError();
  m_drainThenClose = true;
  SchedulePoll();
  if (IsNetworkLine(*kind) && RetryAfter(status->Stage) && m_options.Reconnect && !m_closing) {
    m_retry->start(m_backoff);
    emit StateTold(LineStatusText(*status, *kind, static_cast<int>(m_backoff.count())));
    m_backoff = std::min(m_backoff * 2, kLastRetry);
  } else {
    emit StateTold(LineStatusText(*status, *kind));
  }
  if (m_job) m_job->PortGone();
}

void LineSession::CloseEnded() {
  if (!m_drainThenClose) return;
  m_drainThenClose = false;
  m_driver.CloseComm(m_id);
}

void LineSession::Retry() {
  if (m_open || m_closing) return;
  Open(LineState::Reopened);
}

int LineSession::RetryIn() const {
  if (!m_retry->isActive()) return 0;
  return (m_retry->remainingTime() + 999) / 1000;
}

bool LineSession::HangUpLine() {
  if (!m_router) return false;
  const bool retrying = m_retry->isActive();
  m_retry->stop();
  m_backoff = kFirstRetry;
  const auto kind = m_router->KindOf(m_id);
  if (!m_open || !kind) {
    if (retrying) emit LineChanged(LineState::NotOpen, m_error);
    return retrying;
  }
  if (*kind == LineAddress::Kind::Device || *kind == LineAddress::Kind::Rfc2217) return false;
  Close();
  m_error = {};
  emit StateTold("closed");
  return true;
}

bool LineSession::HasModem() const {
  const auto kind = m_router ? m_router->KindOf(m_id) : std::nullopt;
  return !kind || *kind == LineAddress::Kind::Device || *kind == LineAddress::Kind::Rfc2217;
}

void LineSession::SetWindowSize(uint16_t columns, uint16_t rows) {
  if (m_router) m_router->SetWindowSize(columns, rows);
}

// ---- the poll ----

void LineSession::SetScreen(EscapeInterpreter* interpreter, ScreenBuffer* buffer, PumpView* view) {
  if (m_buffer != nullptr) m_buffer->SetDroppedLineSink(nullptr);
  m_interpreter = interpreter;
  m_buffer = buffer;
  m_view = view;
  if (m_buffer != nullptr) m_buffer->SetDroppedLineSink(&m_fanOut);
}

void LineSession::StartReceiving() {
  if (m_closing || m_receiving) return;
  m_receiving = true;
  SchedulePoll();  // bytes may have come before the loop turned
}

void LineSession::Hold() { ++m_held; }

void LineSession::Release() {
  if (m_held > 0 && --m_held == 0 && m_pollDeferred) SchedulePoll();
}

void LineSession::DataWaiting() { SchedulePoll(); }

void LineSession::SchedulePoll() {
  if (m_pollQueued || m_closing) return;
  m_pollQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_pollQueued = false;
        PollNow();
      },
      Qt::QueuedConnection);
}

bool LineSession::MayPoll() {
  if (!m_receiving || m_closing || m_interpreter == nullptr) return false;
  if (m_held > 0) {
    m_pollDeferred = true;  // resumed at the last Release
    return false;
  }
  m_pollDeferred = false;
  return true;
}

void LineSession::PollNow() {
  // While bytes keep coming, batches follow each other within one turn of the loop for up
  // to kPollSlice: a turn per 1024 bytes would cost more than the batch. Input and
  // commands then wait at most that long, well under a frame, before the next present
  // could show them anyway.
  QElapsedTimer slice;
  slice.start();
  do {
    if (!MayPoll() || (m_tap != nullptr && !m_tap->Ready())) return;
    PollPort(m_driver, m_id, *m_interpreter, *m_buffer, *m_view, m_hasFocus, &m_fanOut, m_map,
             m_tap);
    ComStat stat;
    m_driver.GetCommError(m_id, &stat);
    if (stat.cbInQue == 0) {
      CloseEnded();
      return;
    }
  } while (slice.nsecsElapsed() < kPollSlice.count());
  // More waits: the next batches after the events that queued meanwhile.
  SchedulePoll();
}

// ---- sending ----

bool LineSession::NoticeWithoutPort() {
  if (m_open) return false;
  emit NoPortOpen();
  return true;
}

bool LineSession::Send(const Writes& writes, bool tellNoPort) {
  if (!writes.empty() && tellNoPort) NoticeWithoutPort();
  for (const std::string& s : writes) {
    m_driver.WriteComm(m_id, s.data(), static_cast<int>(s.size()));
    if (m_open && m_sentHook) m_sentHook(s);
  }
  return m_open;
}

bool LineSession::Transmit(Transmission kind, std::unique_ptr<TransmitSource> source,
                           int queueTarget) {
  if (m_job || kind == Transmission::None) return false;  // one at a time, always
  m_job = std::make_unique<Transmitter>(m_driver, m_id, std::move(source));
  if (queueTarget > 0) m_job->SetQueueTarget(queueTarget);
  m_kind = kind;
  connect(m_job.get(), &Transmitter::Progressed, this,
          [this] { emit TransmissionProgressed(m_kind); });
  connect(m_job.get(), &Transmitter::Finished, this, &LineSession::JobEnded);
  m_job->Start();
  return true;
}

Transmission LineSession::Running() const {
  return m_job && m_job->Running() ? m_kind : Transmission::None;
}

const Transmitter* LineSession::Job() const {
  return m_job && m_job->Running() ? m_job.get() : nullptr;
}

void LineSession::StopTransmission() {
  if (Job() != nullptr) m_job->Stop();
}

void LineSession::StopTransmissionNow() {
  if (Job() != nullptr) m_job->StopNow();
}

void LineSession::JobEnded(Transmitter::Outcome outcome) {
  const Transmission kind = m_kind;
  const TransmitCount count = m_job->Count();
  const long long written = m_job->BytesWritten();
  // This runs inside the job's own signal; what it held goes with it.
  Transmitter* job = m_job.release();
  connect(job, &QObject::destroyed, [] { ReturnFreedMemory(); });
  job->deleteLater();
  m_kind = Transmission::None;
  emit TransmissionEnded(kind, outcome, count, written);
}

}  // namespace qilfen
