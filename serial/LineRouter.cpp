/*
 * Presents a serial, a network and a program driver as one, with ids of its own. OpenComm resolves
 * the name, picks the driver by the kind of address and stores a route from the outer id to that
 * driver and its inner id. Calls on an open line look the route up, swap the id and pass the call
 * on; status changes take the opposite way through InnerStatusChanged. m_addresses holds the paths
 * set for port names, and m_error the last failure. LineStatusText stands apart and puts a status
 * into words.
 */
#include "serial/LineRouter.h"

#include <algorithm>
#include <cctype>

#include "serial/ComPortControl.h"
#include "serial/NetCommDriver.h"
#include "serial/ProgramCommDriver.h"
#include "serial/QtCommDriver.h"

namespace qilfen {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Matches "com1" to "com4" in any case. Other text, "com10" included, is read by OpenComm as an
// address itself rather than looked up.
bool IsPortName(const std::string& name) {
  const std::string lower = Lower(name);
  return lower.size() == 4 && lower.rfind("com", 0) == 0 && lower[3] >= '1' && lower[3] <= '4';
}

PortPaths DevicesOnly(const PortPaths& ports) {
  PortPaths devices;
  for (const auto& [name, path] : ports) {
    const auto address = ParseLineAddress(path);
    if (address && address->Type == LineAddress::Kind::Device) devices[name] = path;
  }
  return devices;
}

}  // namespace

PortPaths PortsFromFile(const PortPaths& ports, std::vector<std::string>* refused) {
  PortPaths kept;
  for (const auto& [name, path] : ports) {
    const auto address = ParseLineAddress(path);
    // Opening such a line would start a process, so it is dropped and noted. A path that does not
    // parse is kept, and OpenComm then reports why it cannot be used.
    if (address && IsProgramLine(address->Type)) {
      if (refused)
        refused->push_back("[Ports] " + name +
                           " refused: a program runs only when given on the command line, in "
                           "Configure or in a connection");
      continue;
    }
    kept[name] = path;
  }
  return kept;
}

LineRouter::LineRouter(const PortPaths& ports, QObject* parent)
    : QObject(parent),
      m_serial(new QtCommDriver(DevicesOnly(ports), this)),
      m_net(new NetCommDriver(this)),
      m_programs(new ProgramCommDriver(this)) {
  // Keyed in lower case, so lookups ignore case. Network and program addresses are held only here,
  // since m_serial was given devices alone.
  for (const auto& [name, path] : ports) m_addresses[Lower(name)] = path;
  connect(m_serial, &QtCommDriver::DataWaiting, this, &LineRouter::DataWaiting);
  connect(m_serial, &QtCommDriver::SendingRest, this, &LineRouter::SendingRest);
  connect(m_serial, &QtCommDriver::PortGone, this, [this] {
    m_error = m_serial->LastError();
    // The serial driver has closed the port already: its route goes with it.
    for (auto it = m_routes.begin(); it != m_routes.end();) {
      // PortGone names no port, so each serial route is probed, and a negative answer marks one
      // that was closed.
      ComStat stat;
      if (it->second.Driver == m_serial && m_serial->GetCommError(it->second.Inner, &stat) < 0) {
        it = m_routes.erase(it);
      } else {
        ++it;
      }
    }
    emit PortGone();
  });
  // PortGone of these two is not connected: an ended line keeps its route, so its status and
  // unread bytes can still be fetched until CloseComm. The end arrives as a status change.
  for (LineDriver* line : {static_cast<LineDriver*>(m_net), static_cast<LineDriver*>(m_programs)}) {
    connect(line, &LineDriver::DataWaiting, this, &LineRouter::DataWaiting);
    // The driver is captured because both number their lines from 0, so an inner id alone is
    // ambiguous.
    connect(line, &LineDriver::StatusChanged, this,
            [this, line](int inner) { InnerStatusChanged(line, inner); });
  }
}

LineRouter::~LineRouter() {
  // The drivers are children of this object and are deleted only after this body, by QObject's
  // destructor, so they can still be called here.
  for (auto& [id, route] : m_routes) route.Driver->CloseComm(route.Inner);
  m_routes.clear();
}

// The pointer leads into m_routes and is void once that entry is erased; CloseComm copies the
// route for this reason.
const LineRouter::Route* LineRouter::Find(int id) const {
  auto it = m_routes.find(id);
  return it == m_routes.end() ? nullptr : &it->second;
}

LineDriver* LineRouter::LineOf(const Route& route) const {
  if (route.Driver == m_net) return m_net;
  if (route.Driver == m_programs) return m_programs;
  return nullptr;
}

std::string LineRouter::DevicePath(const std::string& deviceName) const {
  auto it = m_addresses.find(Lower(deviceName));
  if (it != m_addresses.end() && !it->second.empty()) return it->second;
  return m_serial->DevicePath(deviceName);
}

void LineRouter::SetDevicePath(const std::string& deviceName, const std::string& path) {
  if (path.empty()) {
    m_addresses.erase(Lower(deviceName));
  } else {
    m_addresses[Lower(deviceName)] = path;
  }
  const auto address = ParseLineAddress(path);
  const bool device = path.empty() || (address && address->Type == LineAddress::Kind::Device);
  // The serial driver keeps only devices; a network port name falls back to its default there.
  m_serial->SetDevicePath(deviceName, device ? path : std::string());
}

int LineRouter::OpenComm(const std::string& deviceName, int inQueue, int outQueue) {
  m_error = {};
  const std::string text = IsPortName(deviceName) ? DevicePath(deviceName) : deviceName;
  std::string why;
  const auto address = ParseLineAddress(text, &why);
  if (!address) {
    m_error = CommError{CommError::Kind::NoDevice, why, text};
    return -1;
  }
  Route route{.Kind = address->Type};
  if (address->Type == LineAddress::Kind::Device) {
    route.Driver = m_serial;
    // m_serial gets the name and maps it itself. The line drivers are given no name map by this
    // class, so they get the resolved text instead.
    route.Inner = m_serial->OpenComm(deviceName, inQueue, outQueue);
  } else {
    LineDriver* line = IsNetworkLine(address->Type) ? static_cast<LineDriver*>(m_net)
                                                    : static_cast<LineDriver*>(m_programs);
    route.Driver = line;
    line->SetTerminal(m_terminalType, m_columns, m_rows);
    route.Inner = line->OpenComm(text, inQueue, outQueue);
  }
  if (route.Inner < 0) {
    m_error = route.Driver->LastError();
    return -1;
  }
  int id = 0;
  while (m_routes.count(id)) ++id;
  // The route is in place before the inner line's first StatusChanged, as LineDriver starts lines
  // from the event loop. Outer ids are independent of inner ones: a serial inner 0 and a telnet
  // inner 0 can sit under ids 0 and 1.
  m_routes[id] = route;
  return id;
}

int LineRouter::SetCommState(const Dcb& dcb) {
  for (const auto& [id, route] : m_routes) {
    if ((id & 0xFF) != dcb.Id) continue;
    Dcb inner = dcb;
    inner.Id = static_cast<uint8_t>(route.Inner & 0xFF);
    const int result = route.Driver->SetCommState(inner);
    if (result < 0) m_error = route.Driver->LastError();
    return result;
  }
  return -1;
}

int LineRouter::CloseComm(int id) {
  const Route* route = Find(id);
  if (!route) return -1;
  const Route copy = *route;
  // Erased before closing, so a status change sent while the last bytes go out finds no route and
  // is not reported for an id being closed.
  m_routes.erase(id);
  return copy.Driver->CloseComm(copy.Inner);
}

int LineRouter::WriteComm(int id, const char* data, int count) {
  const Route* route = Find(id);
  return route ? route->Driver->WriteComm(route->Inner, data, count) : -1;
}

int LineRouter::GetCommError(int id, ComStat* stat) {
  const Route* route = Find(id);
  if (!route) {
    if (stat) *stat = ComStat{};
    return -1;
  }
  return route->Driver->GetCommError(route->Inner, stat);
}

int LineRouter::ReadComm(int id, char* buffer, int count) {
  const Route* route = Find(id);
  return route ? route->Driver->ReadComm(route->Inner, buffer, count) : 0;
}

int LineRouter::EscapeCommFunction(int id, int function) {
  const Route* route = Find(id);
  return route ? route->Driver->EscapeCommFunction(route->Inner, function) : -1;
}

void LineRouter::SendQueued(int id) {
  if (const Route* route = Find(id)) route->Driver->SendQueued(route->Inner);
}

std::optional<LineAddress::Kind> LineRouter::KindOf(int id) const {
  const Route* route = Find(id);
  if (!route) return std::nullopt;
  return route->Kind;
}

// Empty for serial routes as well as for unknown ids, unlike LineDriver::Status, which returns a
// default.
std::optional<LineStatus> LineRouter::Status(int id) const {
  const Route* route = Find(id);
  LineDriver* line = route ? LineOf(*route) : nullptr;
  if (!line) return std::nullopt;
  return line->Status(route->Inner);
}

void LineRouter::SetWindowSize(uint16_t columns, uint16_t rows) {
  // An unchanged size is not passed on, so open lines get no needless resize. A new one is also
  // kept for lines that OpenComm opens later.
  if (columns == m_columns && rows == m_rows) return;
  m_columns = columns;
  m_rows = rows;
  for (const auto& [id, route] : m_routes)
    if (LineDriver* line = LineOf(route)) line->SetWindowSize(route.Inner, columns, rows);
}

void LineRouter::ClearUnconfirmed(int id) {
  const Route* route = Find(id);
  if (route && route->Driver == m_net) m_net->ClearUnconfirmed(route->Inner);
}

void LineRouter::InnerStatusChanged(const CommDriver* driver, int inner) {
  for (const auto& [id, route] : m_routes) {
    if (route.Driver != driver || route.Inner != inner) continue;
    // m_error is taken over before the signal, so that a slot asking for the last error sees this
    // one.
    if (const LineDriver* line = LineOf(route); line && IsFinal(line->Status(inner).Stage)) {
      m_error = line->LastError();
    }
    emit LineStatusChanged(id);
    // Returning at once matters: a slot may open or close lines, which changes the map being
    // walked.
    return;
  }
}

}  // namespace qilfen

namespace qilfen {

std::string LineStatusText(const LineStatus& status, LineAddress::Kind kind, int retrySeconds) {
  const bool program = IsProgramLine(kind);
  std::string text;
  switch (status.Stage) {
    case LineStage::Resolving:
      text = "resolving " + status.Address;
      break;
    case LineStage::Connecting:
      text = program ? "starting " + status.Address : "connecting to " + status.Address;
      break;
    case LineStage::Connected:
      text = program ? "running " + status.Address : "connected to " + status.Peer;
      break;
    case LineStage::Ended:
      text = "ended";
      // 143 reads "ended (signal 15)" and 0 reads "ended (exit 0)"; the default -1 leaves plain
      // "ended".
      if (status.ExitStatus >= 128) {
        text += " (signal " + std::to_string(status.ExitStatus - 128) + ")";
      } else if (status.ExitStatus >= 0) {
        text += " (exit " + std::to_string(status.ExitStatus) + ")";
      }
      break;
    default:
      text = StageName(status.Stage);
      if (!status.Reason.empty()) text += ": " + status.Reason;
      break;
  }
  if (kind == LineAddress::Kind::Rfc2217 && status.Stage == LineStage::Connected) {
    struct Bit {
      uint8_t Mask;
      const char* Name;
    };
    // Table order is the order in the text, modem bits first: carrier and CTS set, together with a
    // break, give " [CD CTS break]".
    static constexpr Bit kModem[] = {{ComPortControl::kCarrier, "CD"},
                                     {ComPortControl::kCts, "CTS"},
                                     {ComPortControl::kDsr, "DSR"},
                                     {ComPortControl::kRing, "RI"}};
    static constexpr Bit kLine[] = {{ComPortControl::kBreak, "break"},
                                    {ComPortControl::kFramingError, "framing error"},
                                    {ComPortControl::kParityError, "parity error"},
                                    {ComPortControl::kOverrun, "overrun"}};
    std::string lines;
    for (const Bit& bit : kModem)
      if (status.ModemState & bit.Mask) lines += std::string(lines.empty() ? "" : " ") + bit.Name;
    for (const Bit& bit : kLine)
      if (status.LineState & bit.Mask) lines += std::string(lines.empty() ? "" : " ") + bit.Name;
    if (!lines.empty()) text += " [" + lines + "]";
    if (!status.Unconfirmed.empty()) {
      text += "; not confirmed:";
      for (size_t i = 0; i < status.Unconfirmed.size(); ++i)
        text += (i ? ", " : " ") + status.Unconfirmed[i];
    }
  }
  // Zero or less adds nothing; 5 after a refusal without a reason gives "refused; again in 5 s".
  if (retrySeconds > 0) text += "; again in " + std::to_string(retrySeconds) + " s";
  return text;
}

}  // namespace qilfen
