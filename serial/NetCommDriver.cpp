/*
 * Opens telnet, rfc2217 and raw TCP lines without blocking: a line is built, its host looked up,
 * its addresses tried one after another, and the connected socket handed to the shared line I/O.
 * Telnet lines pass bytes both ways through a TelnetLink, whose output waits in the line's queue
 * until there is a socket. Rfc2217 lines add a ComPortControl for settings, DTR and modem state,
 * with a timer for its answers. Telling a status can end a line, so callbacks hold the id and look
 * the line up again.
 */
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

// The stage also decides the reconnect: LineSession tries again after Refused, Reset and TimedOut,
// but not after Unreachable or Failed.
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

// One connection with its protocol layers and the state of its open. Telnet is null for a raw TCP
// line, and Control is set just for rfc2217.
struct NetCommDriver::NetLine : Line {
  LineAddress Address;
  std::unique_ptr<TelnetLink> Telnet;
  std::unique_ptr<ComPortControl> Control;
  std::vector<std::string> Candidates;  // numeric addresses still to try
  size_t Next = 0;
  int LastError = 0;
  int Lookup = -1;
  int Connecting = -1;  // the socket being connected
  QSocketNotifier* ConnectWatch = nullptr;
  QTimer* Deadline = nullptr;     // the whole open
  QTimer* AnswerTimer = nullptr;  // COM-PORT-OPTION answers
  std::optional<Dcb> Settings;    // asked for before the line was up

  // Moves what the telnet layer has into the line's queues.
  void Take() {
    // Appends and then clears, so calling it again adds nothing twice. Whatever makes the telnet
    // layer produce output must be followed by this, or the bytes stay there unsent.
    if (!Telnet) return;
    In += Telnet->Data();
    Telnet->Data().clear();
    Out += Telnet->Wire();
    Telnet->Wire().clear();
  }
  void Decode(const char* bytes, size_t count) override {
    if (!Telnet) return Line::Decode(bytes, count);
    // Receiving can also produce replies to the server's negotiation, so Take moves both
    // directions.
    Telnet->Receive(bytes, count);
    Take();
  }
  void Encode(const char* bytes, size_t count) override {
    if (!Telnet) return Line::Encode(bytes, count);
    Telnet->Send(bytes, count);
    Take();
  }
};

NetCommDriver::NetCommDriver(QObject* parent) : LineDriver(parent) {}

// Closes the lines here, while this class's Closing and Release can still be called; in the base
// destructor virtual calls no longer reach them.
NetCommDriver::~NetCommDriver() { CloseAll(); }

// The cast holds because Open makes nothing but NetLines; a null from Find stays null.
NetCommDriver::NetLine* NetCommDriver::FindNet(int id) const {
  return static_cast<NetLine*>(Find(id));
}

std::unique_ptr<LineDriver::Line> NetCommDriver::Open(const LineAddress& address, std::string&) {
  auto line = std::make_unique<NetLine>();
  line->Address = address;
  if (address.Type != LineAddress::Kind::Tcp) {
    TelnetLink::Setup setup{m_terminalType, m_columns, m_rows,
                            address.Type == LineAddress::Kind::Rfc2217};
    line->Telnet = std::make_unique<TelnetLink>(setup);
    // The callbacks live in objects the line owns, and the line stays at its heap address when the
    // unique_ptr is moved out, so the raw pointer stays good.
    NetLine* raw = line.get();
    if (setup.ComPort) {
      line->Control = std::make_unique<ComPortControl>(
          [raw](const std::string& payload) {
            raw->Telnet->SendSubnegotiation(kComPortOption, payload);
          },
          m_answerTime);
      line->Telnet->OnComPortAnswer = [raw](bool agreed) {
        if (agreed) raw->Control->Agreed();
      };
      line->Telnet->OnComPort = [raw](const std::string& payload) {
        raw->Control->Answer(payload);
      };
    }
    // The opening negotiation is queued now, ahead of anything the user sends, and goes out once
    // the socket is up.
    line->Telnet->Start();
    line->Take();
  }
  // The timers are children of the driver, not of the line, so Release has to delete them.
  line->Deadline = new QTimer(this);
  line->Deadline->setSingleShot(true);
  line->Deadline->setTimerType(Qt::PreciseTimer);
  line->AnswerTimer = new QTimer(this);
  line->AnswerTimer->setSingleShot(true);
  return line;
}

void NetCommDriver::Begin(Line& base) {
  auto& line = static_cast<NetLine&>(base);
  const int id = line.Id;
  connect(line.Deadline, &QTimer::timeout, this, [this, id] {
    NetLine* l = FindNet(id);
    if (!l) return;
    l->Status.TimeoutMs = m_connectTimeoutMs;
    char bound[32];
    // Three significant digits without trailing zeros: 10000 ms reads "10", 2500 ms reads "2.5".
    std::snprintf(bound, sizeof bound, "%.3g", m_connectTimeoutMs / 1000.0);
    End(*l, LineStage::TimedOut, std::string("no connection in ") + bound + " s");
  });
  connect(line.AnswerTimer, &QTimer::timeout, this, [this, id] {
    if (NetLine* l = FindNet(id)) Settle(*l);
  });
  // Started before the lookup, so one bound covers the lookup and all the addresses tried; a new
  // address does not restart it.
  line.Deadline->start(m_connectTimeoutMs);
  SetStage(line, LineStage::Resolving);
  NetLine* still = FindNet(id);
  if (!still) return;
  const QString host = QString::fromStdString(still->Address.Host);
  // A numeric host needs no lookup and goes straight on with itself as the one candidate.
  if (QHostAddress().setAddress(host)) {
    Resolved(id, {still->Address.Host}, {});
    return;
  }
  // The lookup's id is kept so that Release can abort it when the line closes first.
  still->Lookup = QHostInfo::lookupHost(host, this, [this, id](const QHostInfo& info) {
    std::vector<std::string> found;
    for (const QHostAddress& a : info.addresses()) found.push_back(a.toString().toStdString());
    Resolved(id, found, info.error() == QHostInfo::NoError ? "" : info.errorString().toStdString());
  });
}

void NetCommDriver::Resolved(int id, const std::vector<std::string>& addresses,
                             const std::string& error) {
  NetLine* line = FindNet(id);
  // The answer may come after the deadline ended the line; a final stage is not reopened.
  if (!line || IsFinal(line->Status.Stage)) return;
  line->Lookup = -1;
  if (addresses.empty()) {
    End(*line, LineStage::Unreachable, error.empty() ? "no address for the host" : error);
    return;
  }
  line->Candidates = addresses;
  line->Next = 0;
  SetStage(*line, LineStage::Connecting);
  if (FindNet(id)) TryNext(*line);
}

// Next is kept in the line, so a call after a failed connect goes on with the following address
// instead of starting over.
void NetCommDriver::TryNext(NetLine& line) {
  while (line.Next < line.Candidates.size()) {
    const std::string& text = line.Candidates[line.Next++];
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    QHostAddress parsed(QString::fromStdString(text));
    const std::string plain = parsed.toString().toStdString();
    // Both views lie over the same storage; the family that parses decides which one is filled and
    // how long the address is.
    if (::inet_pton(AF_INET, plain.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(line.Address.Port);
      length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, plain.substr(0, plain.find('%')).c_str(), &v6->sin6_addr) ==
               1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(line.Address.Port);
      // A scope may be a number or an interface name: "fe80::1%2" gives 2 at once, while
      // "fe80::1%eth0" gives 0 here and is then looked up by name. inet_pton takes no scope, hence
      // the cut at '%' above.
      v6->sin6_scope_id = static_cast<uint32_t>(parsed.scopeId().toUInt());
      if (const auto scope = parsed.scopeId().toStdString(); !scope.empty() && !v6->sin6_scope_id)
        v6->sin6_scope_id = if_nametoindex(scope.c_str());
      length = sizeof *v6;
    } else {
      line.LastError = EAFNOSUPPORT;
      continue;
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      line.LastError = errno;
      continue;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
      line.Connecting = fd;
      Connected(line);
      return;
    }
    // EINPROGRESS is the normal case for a non-blocking socket; other errors move on to the next
    // address.
    if (errno != EINPROGRESS) {
      line.LastError = errno;
      ::close(fd);
      continue;
    }
    line.Connecting = fd;
    line.ConnectWatch = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    const int id = line.Id;
    connect(line.ConnectWatch, &QSocketNotifier::activated, this, [this, id] {
      NetLine* l = FindNet(id);
      if (!l || l->Connecting < 0) return;
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(l->Connecting, SOL_SOCKET, SO_ERROR, &error, &size);
      // A connected socket stays writable, so the notifier is silenced at once; it is deleted
      // later because this runs inside its own signal.
      l->ConnectWatch->setEnabled(false);
      l->ConnectWatch->deleteLater();
      l->ConnectWatch = nullptr;
      if (error == 0) {
        Connected(*l);
      } else {
        ConnectFailed(*l, error);
      }
    });
    return;
  }
  // The last failure names the outcome: if the first address refuses and the second has no route,
  // the line ends as Unreachable.
  const int error = line.LastError ? line.LastError : EHOSTUNREACH;
  End(line, StageOfErrno(error), std::strerror(error));
}

void NetCommDriver::ConnectFailed(NetLine& line, int error) {
  ::close(line.Connecting);
  // Cleared before the next try, so Release cannot close the same descriptor again.
  line.Connecting = -1;
  line.LastError = error;
  TryNext(line);
}

void NetCommDriver::Connected(NetLine& line) {
  const int fd = line.Connecting;
  // From here the socket belongs to the line's I/O, not to Release's cleanup of a pending connect.
  line.Connecting = -1;
  line.Deadline->stop();
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
    QHostAddress address(reinterpret_cast<sockaddr*>(&peer));
    line.Status.Peer = HostAndPort(address.toString().toStdString(), line.Address.Port);
  }
  // Set without telling; listeners hear of it at the end, when the peer, the early settings and
  // the I/O are in place.
  line.Status.Stage = LineStage::Connected;
  const int id = line.Id;
  if (line.Control && line.Settings) line.Control->Apply(*line.Settings, Clock::now());
  line.Settings.reset();
  line.Take();
  StartIo(line, fd, true);
  if (NetLine* still = FindNet(id)) {
    Settle(*still);
    Tell(*still);
  }
}

void NetCommDriver::AfterRead(Line& base) {
  auto& line = static_cast<NetLine&>(base);
  if (line.Telnet) {
    LineStatus& s = line.Status;
    const TelnetLink& t = *line.Telnet;
    // Told just when a negotiated option changed, not after each read.
    if (s.BinaryIn != t.BinaryIn() || s.BinaryOut != t.BinaryOut() ||
        s.ServerEchoes != t.ServerEchoes()) {
      s.BinaryIn = t.BinaryIn();
      s.BinaryOut = t.BinaryOut();
      s.ServerEchoes = t.ServerEchoes();
      const int id = line.Id;
      Tell(line);
      if (!FindNet(id)) return;
    }
  }
  Settle(line);
}

void NetCommDriver::ReadEnded(Line& base, int error) {
  auto& line = static_cast<NetLine&>(base);
  // Error 0 is the peer's orderly close, which LineSession does not reconnect; ECONNRESET becomes
  // Reset, which it does.
  if (error == 0) {
    End(line, LineStage::ClosedByPeer, "");
  } else {
    End(line, StageOfErrno(error), std::strerror(error));
  }
}

// After the server said something or an answer's time ran out: its notifications and what
// it left unconfirmed join the state, and the answer timer waits for the next request.
void NetCommDriver::Settle(NetLine& line) {
  if (!line.Control) return;
  ComPortControl& control = *line.Control;
  // Answering may have queued new requests; they go out before the deadlines are looked at.
  line.Take();
  if (line.Fd >= 0) Flush(line);
  if (!FindNet(line.Id)) return;
  const auto now = Clock::now();
  // Before the comparison, so a request that has just run out is told in this same pass.
  control.Expire(now);
  bool changed = false;
  if (control.ModemState() != line.Status.ModemState ||
      control.LineState() != line.Status.LineState ||
      control.Unconfirmed() != line.Status.Unconfirmed) {
    line.Status.ModemState = control.ModemState();
    line.Status.LineState = control.LineState();
    line.Status.Unconfirmed = control.Unconfirmed();
    changed = true;
  }
  Clock::time_point when;
  if (control.NextDeadline(when)) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
    // The cast drops the fraction, so 1 ms is added to keep the timer from firing early: 250.7 ms
    // left gives 251. A deadline already past gives 1.
    line.AnswerTimer->start(static_cast<int>(std::max<long long>(ms, 0) + 1));
  } else {
    line.AnswerTimer->stop();
  }
  // Last, because a listener may close the line.
  if (changed) Tell(line);
}

int NetCommDriver::ApplySettings(Line& base, const Dcb& dcb) {
  auto& line = static_cast<NetLine&>(base);
  // Raw TCP and plain telnet have no remote port to set, so the settings count as accepted.
  if (!line.Control) return 0;
  if (line.Status.Stage != LineStage::Connected) {
    // Kept for Connected to apply; a later call before then replaces them.
    line.Settings = dcb;
    return 0;
  }
  line.Control->Apply(dcb, Clock::now());
  Settle(line);
  return 0;
}

int NetCommDriver::SetDtr(Line& base, bool on) {
  auto& line = static_cast<NetLine&>(base);
  // The -1 tells the caller that no DTR was changed: there is no remote port, or it is not
  // connected yet.
  if (!line.Control || line.Status.Stage != LineStage::Connected) return -1;
  line.Control->SetDtr(on, Clock::now());
  Settle(line);
  return 0;
}

void NetCommDriver::SetWindowSize(int id, uint16_t columns, uint16_t rows) {
  NetLine* line = FindNet(id);
  if (!line || !line->Telnet) return;
  line->Telnet->SetWindowSize(columns, rows);
  line->Take();
  // Before there is a socket the size message just waits in the queue.
  if (line->Fd >= 0) Flush(*line);
}

void NetCommDriver::ClearUnconfirmed(int id) {
  NetLine* line = FindNet(id);
  if (!line || !line->Control) return;
  line->Control->ClearUnconfirmed();
  // The status copy is cleared too; otherwise the next Settle would see a difference and tell a
  // change.
  line->Status.Unconfirmed.clear();
}

void NetCommDriver::Closing(Line& base) {
  auto& line = static_cast<NetLine&>(base);
  // What the far port received for us and nobody read is not left for the next client.
  if (line.Control && line.Telnet->ComPortAgreed()) {
    line.Control->PurgeReceived(Clock::now());
    line.Take();
  }
}

// Each handle is reset after it is let go, so a second call finds nothing to do.
void NetCommDriver::Release(Line& base) {
  auto& line = static_cast<NetLine&>(base);
  if (line.Lookup >= 0) QHostInfo::abortHostLookup(line.Lookup);
  line.Lookup = -1;
  if (line.ConnectWatch) {
    line.ConnectWatch->setEnabled(false);
    line.ConnectWatch->deleteLater();
  }
  line.ConnectWatch = nullptr;
  if (line.Connecting >= 0) ::close(line.Connecting);
  line.Connecting = -1;
  for (QTimer* timer : {line.Deadline, line.AnswerTimer}) {
    if (!timer) continue;
    timer->stop();
    timer->deleteLater();
  }
  line.Deadline = nullptr;
  line.AnswerTimer = nullptr;
}

}  // namespace qilfen
