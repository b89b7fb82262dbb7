#include "serial/NetCommDriver.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "serial/ComPortControl.h"
#include "serial/TelnetLink.h"

namespace qilfen {
namespace {

using Clock = std::chrono::steady_clock;

LineStage StageOfErrno(int error) {
  switch (error) {
    case ECONNREFUSED:
      return LineStage::Refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
      return LineStage::Unreachable;
    case ETIMEDOUT:
      return LineStage::TimedOut;
    case ECONNRESET:
    case EPIPE:
    case ECONNABORTED:
      return LineStage::Reset;
    default:
      return LineStage::Failed;
  }
}

}  // namespace

struct NetCommDriver::NetLine : Line {
  LineAddress address;
  std::unique_ptr<TelnetLink> telnet;
  std::unique_ptr<ComPortControl> control;
  std::vector<std::string> candidates;  // numeric addresses still to try
  size_t next = 0;
  int lastError = 0;
  int lookup = -1;
  int connecting = -1;  // the socket being connected
  QSocketNotifier* connectWatch = nullptr;
  QTimer* deadline = nullptr;     // the whole open
  QTimer* answerTimer = nullptr;  // COM-PORT-OPTION answers
  std::optional<Dcb> settings;    // asked for before the line was up
  uint8_t modemState = 0, lineState = 0;
  size_t unconfirmed = 0;

  // Moves what the telnet layer has into the line's queues.
  void Take() {
    if (!telnet) return;
    in += telnet->Data();
    telnet->Data().clear();
    out += telnet->Wire();
    telnet->Wire().clear();
  }
  void Decode(const char* bytes, size_t count) override {
    if (!telnet) return Line::Decode(bytes, count);
    telnet->Receive(bytes, count);
    Take();
  }
  void Encode(const char* bytes, size_t count) override {
    if (!telnet) return Line::Encode(bytes, count);
    telnet->Send(bytes, count);
    Take();
  }
};

NetCommDriver::NetCommDriver(QObject* parent) : LineDriver(parent) {}

NetCommDriver::~NetCommDriver() { CloseAll(); }

NetCommDriver::NetLine* NetCommDriver::FindNet(int id) const {
  return static_cast<NetLine*>(Find(id));
}

std::unique_ptr<LineDriver::Line> NetCommDriver::Open(const LineAddress& address, std::string&) {
  auto line = std::make_unique<NetLine>();
  line->address = address;
  if (address.Type != LineAddress::Kind::Tcp) {
    TelnetLink::Setup setup{m_terminalType, m_columns, m_rows,
                            address.Type == LineAddress::Kind::Rfc2217};
    line->telnet = std::make_unique<TelnetLink>(setup);
    NetLine* raw = line.get();
    if (setup.ComPort) {
      line->control = std::make_unique<ComPortControl>(
          [raw](const std::string& payload) {
            raw->telnet->SendSubnegotiation(kComPortOption, payload);
          },
          m_answerTime);
      line->telnet->OnComPortAnswer = [raw](bool agreed) {
        if (agreed) raw->control->Agreed();
      };
      line->telnet->OnComPort = [raw](const std::string& payload) {
        raw->control->Answer(payload);
      };
    }
    line->telnet->Start();
    line->Take();
  }
  line->deadline = new QTimer(this);
  line->deadline->setSingleShot(true);
  line->deadline->setTimerType(Qt::PreciseTimer);
  line->answerTimer = new QTimer(this);
  line->answerTimer->setSingleShot(true);
  return line;
}

void NetCommDriver::Begin(Line& base) {
  auto& line = static_cast<NetLine&>(base);
  const int id = line.id;
  connect(line.deadline, &QTimer::timeout, this, [this, id] {
    NetLine* l = FindNet(id);
    if (!l) return;
    l->status.TimeoutMs = m_connectTimeoutMs;
    char bound[32];
    std::snprintf(bound, sizeof bound, "%.3g", m_connectTimeoutMs / 1000.0);
    End(*l, LineStage::TimedOut, std::string("no connection in ") + bound + " s");
  });
  connect(line.answerTimer, &QTimer::timeout, this, [this, id] {
    if (NetLine* l = FindNet(id)) Settle(*l);
  });
  line.deadline->start(m_connectTimeoutMs);
  SetStage(line, LineStage::Resolving);
  NetLine* still = FindNet(id);
  if (!still) return;
  const QString host = QString::fromStdString(still->address.Host);
  if (QHostAddress().setAddress(host)) {
    Resolved(id, {still->address.Host}, {});
    return;
  }
  still->lookup = QHostInfo::lookupHost(host, this, [this, id](const QHostInfo& info) {
    std::vector<std::string> found;
    for (const QHostAddress& a : info.addresses()) found.push_back(a.toString().toStdString());
    Resolved(id, found, info.error() == QHostInfo::NoError ? "" : info.errorString().toStdString());
  });
}

void NetCommDriver::Resolved(int id, const std::vector<std::string>& addresses,
                             const std::string& error) {
  NetLine* line = FindNet(id);
  if (!line || IsFinal(line->status.Stage)) return;
  line->lookup = -1;
  if (addresses.empty()) {
    End(*line, LineStage::Unreachable, error.empty() ? "no address for the host" : error);
    return;
  }
  line->candidates = addresses;
  line->next = 0;
  SetStage(*line, LineStage::Connecting);
  if (FindNet(id)) TryNext(*line);
}

void NetCommDriver::TryNext(NetLine& line) {
  while (line.next < line.candidates.size()) {
    const std::string& text = line.candidates[line.next++];
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    QHostAddress parsed(QString::fromStdString(text));
    const std::string plain = parsed.toString().toStdString();
    if (::inet_pton(AF_INET, plain.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(line.address.Port);
      length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, plain.substr(0, plain.find('%')).c_str(), &v6->sin6_addr) ==
               1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(line.address.Port);
      v6->sin6_scope_id = static_cast<uint32_t>(parsed.scopeId().toUInt());
      if (const auto scope = parsed.scopeId().toStdString(); !scope.empty() && !v6->sin6_scope_id)
        v6->sin6_scope_id = if_nametoindex(scope.c_str());
      length = sizeof *v6;
    } else {
      line.lastError = EAFNOSUPPORT;
      continue;
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      line.lastError = errno;
      continue;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
      line.connecting = fd;
      Connected(line);
      return;
    }
    if (errno != EINPROGRESS) {
      line.lastError = errno;
      ::close(fd);
      continue;
    }
    line.connecting = fd;
    line.connectWatch = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    const int id = line.id;
    connect(line.connectWatch, &QSocketNotifier::activated, this, [this, id] {
      NetLine* l = FindNet(id);
      if (!l || l->connecting < 0) return;
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(l->connecting, SOL_SOCKET, SO_ERROR, &error, &size);
      l->connectWatch->setEnabled(false);
      l->connectWatch->deleteLater();
      l->connectWatch = nullptr;
      if (error == 0) {
        Connected(*l);
      } else {
        ConnectFailed(*l, error);
      }
    });
    return;
  }
  const int error = line.lastError ? line.lastError : EHOSTUNREACH;
  End(line, StageOfErrno(error), std::strerror(error));
}

void NetCommDriver::ConnectFailed(NetLine& line, int error) {
  ::close(line.connecting);
  line.connecting = -1;
  line.lastError = error;
  TryNext(line);
}

void NetCommDriver::Connected(NetLine& line) {
  const int fd = line.connecting;
  line.connecting = -1;
  line.deadline->stop();
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
    QHostAddress address(reinterpret_cast<sockaddr*>(&peer));
    line.status.Peer = HostAndPort(address.toString().toStdString(), line.address.Port);
  }
  line.status.Stage = LineStage::Connected;
  const int id = line.id;
  if (line.control && line.settings) line.control->Apply(*line.settings, Clock::now());
  line.settings.reset();
  line.Take();
  StartIo(line, fd, true);
  if (NetLine* still = FindNet(id)) {
    Settle(*still);
    Tell(*still);
  }
}

void NetCommDriver::AfterRead(Line& line) { Settle(static_cast<NetLine&>(line)); }

void NetCommDriver::ReadEnded(Line& base, int error) {
  auto& line = static_cast<NetLine&>(base);
  if (error == 0) {
    End(line, LineStage::ClosedByPeer, "");
  } else {
    End(line, StageOfErrno(error), std::strerror(error));
  }
}

// After the server said something or an answer's time ran out: its notifications and what
// it left unconfirmed join the state, and the answer timer waits for the next request.
void NetCommDriver::Settle(NetLine& line) {
  if (!line.control) return;
  ComPortControl& control = *line.control;
  line.Take();
  if (line.fd >= 0) Flush(line);
  if (!FindNet(line.id)) return;
  const auto now = Clock::now();
  control.Expire(now);
  bool changed = false;
  if (control.ModemState() != line.status.ModemState ||
      control.LineState() != line.status.LineState ||
      control.Unconfirmed() != line.status.Unconfirmed) {
    line.status.ModemState = control.ModemState();
    line.status.LineState = control.LineState();
    line.status.Unconfirmed = control.Unconfirmed();
    changed = true;
  }
  Clock::time_point when;
  if (control.NextDeadline(when)) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
    line.answerTimer->start(static_cast<int>(std::max<long long>(ms, 0) + 1));
  } else {
    line.answerTimer->stop();
  }
  if (changed) Tell(line);
}

int NetCommDriver::ApplySettings(Line& base, const Dcb& dcb) {
  auto& line = static_cast<NetLine&>(base);
  if (!line.control) return 0;
  if (line.status.Stage != LineStage::Connected) {
    line.settings = dcb;
    return 0;
  }
  line.control->Apply(dcb, Clock::now());
  Settle(line);
  return 0;
}

int NetCommDriver::SetDtr(Line& base, bool on) {
  auto& line = static_cast<NetLine&>(base);
  if (!line.control || line.status.Stage != LineStage::Connected) return -1;
  line.control->SetDtr(on, Clock::now());
  Settle(line);
  return 0;
}

void NetCommDriver::SetWindowSize(int id, uint16_t columns, uint16_t rows) {
  NetLine* line = FindNet(id);
  if (!line || !line->telnet) return;
  line->telnet->SetWindowSize(columns, rows);
  line->Take();
  if (line->fd >= 0) Flush(*line);
}

void NetCommDriver::Closing(Line& base) {
  auto& line = static_cast<NetLine&>(base);
  // What the far port received for us and nobody read is not left for the next client.
  if (line.control && line.telnet->ComPortAgreed()) {
    line.control->PurgeReceived(Clock::now());
    line.Take();
  }
}

void NetCommDriver::Release(Line& base) {
  auto& line = static_cast<NetLine&>(base);
  if (line.lookup >= 0) QHostInfo::abortHostLookup(line.lookup);
  line.lookup = -1;
  if (line.connectWatch) {
    line.connectWatch->setEnabled(false);
    line.connectWatch->deleteLater();
  }
  line.connectWatch = nullptr;
  if (line.connecting >= 0) ::close(line.connecting);
  line.connecting = -1;
  for (QTimer* timer : {line.deadline, line.answerTimer}) {
    if (!timer) continue;
    timer->stop();
    timer->deleteLater();
  }
  line.deadline = nullptr;
  line.answerTimer = nullptr;
}

}  // namespace qilfen
