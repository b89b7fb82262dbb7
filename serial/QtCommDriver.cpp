#include "serial/QtCommDriver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QSerialPort>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qilfen {
namespace {

constexpr qint64 kReadBuffer = qint64{64} * 1024;

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string SystemText(int error) { return std::strerror(error); }

CommError::Kind KindOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
      return CommError::Kind::NoDevice;
    case EACCES:
    case EPERM:
      return CommError::Kind::Permission;
    case EBUSY:
      return CommError::Kind::InUse;
    case ENOTTY:
      return CommError::Kind::NotATty;
    default:
      return CommError::Kind::Other;
  }
}

// The folders QSerialPort looks in for lock files, in its order.
const char* const kLockFolders[] = {"/var/lock", "/etc/locks", "/var/spool/locks",
                                    "/var/spool/uucp", "/tmp"};

// "in use by 4242 (minicom)": the program's name as the system has it, when it can tell.
std::string InUseBy(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return "in use by " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

bool Alive(long pid) {
  return pid > 0 && pid <= INT_MAX && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The process a lock file names: ten characters of ASCII and a newline as HDB writes it
// (or any ASCII number first, as Qt writes it), or a binary int of four bytes; 0 if none.
long LockFilePid(const std::string& lock) {
  const int fd = ::open(lock.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64] = {};
  struct stat st {};
  const ssize_t n =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, text, sizeof text - 1) : -1;
  ::close(fd);
  if (n == 4 && st.st_size == 4) {
    int32_t binary = 0;
    std::memcpy(&binary, text, 4);
    return binary;
  }
  if (n <= 0) return 0;
  return std::strtol(text, nullptr, 10);  // leading blanks skipped
}

// The process holding a flock on the file with this device and inode ("12345" in
// /proc/locks), 0 when none is listed.
long FlockHolder(const struct stat& st) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string id, kind, mode, access, where;
    long pid = 0;
    if (!(words >> id >> kind) || kind == "->" || kind != "FLOCK") continue;
    if (!(words >> mode >> access >> pid >> where)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) == 3 &&
        major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && inode == st.st_ino)
      return pid;
  }
  return 0;
}

// The terminal this program runs in: a port there would read the user's own keys.
bool IsOwnTerminal(dev_t device) {
  if (device == ::makedev(5, 0)) return true;  // /dev/tty
  std::ifstream stat("/proc/self/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end = all.rfind(')');
  if (end == std::string::npos) return false;
  std::istringstream fields(all.substr(end + 1));
  std::string state;
  long ppid = 0, group = 0, session = 0, ttyNr = 0;
  if (!(fields >> state >> ppid >> group >> session >> ttyNr) || ttyNr == 0) return false;
  // tty_nr packs the device as the kernel's old encoding does.
  const unsigned major = (static_cast<unsigned long>(ttyNr) >> 8) & 0xfff;
  const unsigned minor = (static_cast<unsigned long>(ttyNr) & 0xff) |
                         ((static_cast<unsigned long>(ttyNr) >> 12) & 0xfff00);
  return device == ::makedev(major, minor);
}

}  // namespace

struct QtCommDriver::Port {
  std::string Name;
  std::string Device;             // canonical path
  QSerialPort* Serial = nullptr;  // child of the driver
  int LockFd = -1;                // holds the device's flock
};

QtCommDriver::QtCommDriver(std::map<std::string, std::string> portPaths, QObject* parent)
    : QObject(parent), m_paths(std::move(portPaths)) {}

QtCommDriver::~QtCommDriver() {
  while (!m_ports.empty()) Drop(m_ports.begin()->first);
}

std::string QtCommDriver::DevicePath(const std::string& deviceName) const {
  for (const auto& [key, path] : m_paths)
    if (SameName(key, deviceName) && !path.empty()) return path;
  if (deviceName.size() == 4 && SameName(deviceName.substr(0, 3), "com") && deviceName[3] >= '1' &&
      deviceName[3] <= '4')
    return "/dev/ttyS" + std::string(1, static_cast<char>(deviceName[3] - 1));
  return {};
}

void QtCommDriver::SetDevicePath(const std::string& deviceName, const std::string& path) {
  for (auto it = m_paths.begin(); it != m_paths.end(); ++it)
    if (SameName(it->first, deviceName)) {
      m_paths.erase(it);
      break;
    }
  if (!path.empty()) m_paths[deviceName] = path;
}

std::string QtCommDriver::LockFileName(const std::string& devicePath) {
  std::string name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
  std::replace(name.begin(), name.end(), '/', '_');
  return "LCK.." + name;
}

QtCommDriver::Port* QtCommDriver::Find(int id) {
  auto it = m_ports.find(id);
  return it == m_ports.end() ? nullptr : it->second.get();
}

QtCommDriver::Port* QtCommDriver::FindByDcbId(uint8_t dcbId) {
  for (const auto& [id, port] : m_ports)
    if ((id & 0xFF) == dcbId) return port.get();
  return nullptr;
}

void QtCommDriver::Drop(int id) {
  auto it = m_ports.find(id);
  if (it == m_ports.end()) return;
  QSerialPort* serial = it->second->Serial;
  if (it->second->LockFd >= 0) ::close(it->second->LockFd);
  m_ports.erase(it);
  QObject::disconnect(serial, nullptr, this, nullptr);
  serial->close();
  serial->deleteLater();
}

int QtCommDriver::Fail(CommError::Kind kind, std::string system, std::string path) {
  m_error = CommError{kind, std::move(system), std::move(path)};
  return -1;
}

void QtCommDriver::ExplainOpenFailure(const QSerialPort& serial, const std::string& device) {
  const std::string text = serial.errorString().toStdString();
  if (text.find("lock") == std::string::npos) {
    // QSerialPort gives the system's words for a failed open: find the error they name.
    for (int error : {ENOENT, ENODEV, ENXIO, EACCES, EPERM, EBUSY, ENOTTY}) {
      if (text == SystemText(error)) {
        Fail(KindOfErrno(error), text, device);
        return;
      }
    }
    Fail(serial.error() == QSerialPort::DeviceNotFoundError ? CommError::Kind::NoDevice
         : serial.error() == QSerialPort::PermissionError   ? CommError::Kind::Permission
                                                            : CommError::Kind::Other,
         text, device);
    return;
  }
  // The lock file stood in the way: a live owner means the port is in use; a dead one
  // means the file is stale and could not be removed.
  const std::string name = LockFileName(device);
  for (const char* folder : kLockFolders) {
    const std::string lock = std::string(folder) + "/" + name;
    struct stat st {};
    if (::lstat(lock.c_str(), &st) != 0) continue;
    const long pid = LockFilePid(lock);
    if (Alive(pid)) {
      Fail(CommError::Kind::InUse, InUseBy(pid), lock);
    } else {
      Fail(CommError::Kind::StaleLock, "stale lock file cannot be removed", lock);
    }
    return;
  }
  Fail(CommError::Kind::LockName, text, device);
}

int QtCommDriver::OpenComm(const std::string& deviceName, int, int) {
  m_error = {};
  for (const auto& [id, port] : m_ports)
    if (SameName(port->Name, deviceName))
      return Fail(CommError::Kind::InUse, "already open", port->Device);
  const std::string path = DevicePath(deviceName);
  if (path.empty()) return Fail(CommError::Kind::NoDevice, "no device for " + deviceName, path);
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    const int error = errno;
    return Fail(KindOfErrno(error), SystemText(error), path);
  }
  const std::string device = resolved;
  std::free(resolved);
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) {
    const int error = errno;
    return Fail(KindOfErrno(error), SystemText(error), path);
  }
  // Only a character device is tried: a FIFO or a regular file is never opened.
  if (!S_ISCHR(st.st_mode)) return Fail(CommError::Kind::NotATty, "not a character device", path);
  for (const auto& [id, port] : m_ports)
    if (port->Device == device) return Fail(CommError::Kind::InUse, "already open", device);
  // Permission first: it is the reason a user can act on, whatever the lock files say.
  if (::faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
    const int error = errno;
    return Fail(KindOfErrno(error), SystemText(error), path);
  }
  if (IsOwnTerminal(st.st_rdev))
    return Fail(CommError::Kind::Other, "it is the terminal this program runs in", path);
  if (LockFileName(device).size() > NAME_MAX)
    return Fail(CommError::Kind::LockName, "its lock file name would be too long", device);
  // A live owner's lock file is never taken, whatever its form (Qt's own check would call
  // an HDB file of another program stale and remove it).
  for (const char* folder : kLockFolders) {
    const std::string lock = std::string(folder) + "/" + LockFileName(device);
    if (const long pid = LockFilePid(lock); Alive(pid))
      return Fail(CommError::Kind::InUse, InUseBy(pid), lock);
  }

  // The device's flock, as picocom and others take it: honoured before the device is
  // touched, and held (on a descriptor of its own) while the port is open.
  const int lockFd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(lockFd);
    const long holder = FlockHolder(st);
    return Fail(CommError::Kind::InUse,
                holder > 0 ? InUseBy(holder) : std::string("in use by another program (flock)"),
                device);
  }
  auto* serial = new QSerialPort(this);
  serial->setPortName(QFile::decodeName(QByteArray::fromStdString(device)));
  serial->setReadBufferSize(kReadBuffer);
  if (!serial->open(QIODevice::ReadWrite)) {
    ExplainOpenFailure(*serial, device);
    delete serial;
    if (lockFd >= 0) ::close(lockFd);
    return -1;
  }
  if (::isatty(static_cast<int>(serial->handle())) != 1) {
    serial->close();
    delete serial;
    if (lockFd >= 0) ::close(lockFd);
    return Fail(CommError::Kind::NotATty, SystemText(ENOTTY), path);
  }
  serial->setFlowControl(QSerialPort::NoFlowControl);

  int id = 0;
  while (m_ports.count(id)) ++id;
  auto port = std::make_unique<Port>();
  port->Name = deviceName;
  port->Device = device;
  port->Serial = serial;
  port->LockFd = lockFd;
  m_ports[id] = std::move(port);

  connect(serial, &QSerialPort::readyRead, this, &QtCommDriver::DataWaiting);
  connect(serial, &QSerialPort::errorOccurred, this,
          [this, id, serial](QSerialPort::SerialPortError error) {
            if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError) return;
            Port* port = Find(id);
            if (!port || port->Serial != serial) return;
            m_error =
                CommError{CommError::Kind::Gone, serial->errorString().toStdString(), port->Device};
            // A dead descriptor stays readable forever: close it before it spins.
            Drop(id);
            emit PortGone();
          });
  return id;
}

int QtCommDriver::SetCommState(const Dcb& dcb) {
  Port* port = FindByDcbId(dcb.Id);
  if (!port) return -1;
  QSerialPort* serial = port->Serial;
  m_error = {};
  struct Line {
    qint32 Rate;
    QSerialPort::Parity Parity;
    QSerialPort::DataBits Bits;
    QSerialPort::StopBits Stops;
    QSerialPort::FlowControl Flow;
  };
  Line wanted{serial->baudRate(), serial->parity(), serial->dataBits(), serial->stopBits(),
              serial->flowControl()};
  // Rate 0 would hang up the line; other fields outside their values leave the device's.
  if (dcb.BaudRate > 0 && dcb.BaudRate <= INT_MAX) wanted.Rate = static_cast<qint32>(dcb.BaudRate);
  if (dcb.Parity == 'n') wanted.Parity = QSerialPort::NoParity;
  if (dcb.Parity == 'e') wanted.Parity = QSerialPort::EvenParity;
  if (dcb.Parity == 'o') wanted.Parity = QSerialPort::OddParity;
  if (dcb.ByteSize >= 5 && dcb.ByteSize <= 8)
    wanted.Bits = static_cast<QSerialPort::DataBits>(dcb.ByteSize);
  if (dcb.StopBits == 1) wanted.Stops = QSerialPort::OneStop;
  if (dcb.StopBits == 2) wanted.Stops = QSerialPort::TwoStop;
  if (dcb.Flow == FlowControl::None) wanted.Flow = QSerialPort::NoFlowControl;
  if (dcb.Flow == FlowControl::RtsCts) wanted.Flow = QSerialPort::HardwareControl;
  if (dcb.Flow == FlowControl::XonXoff) wanted.Flow = QSerialPort::SoftwareControl;

  // A refused rate changes nothing at all; after it, each setting the device refuses is
  // kept as the device has it (a pty, for one, keeps 8 bits without parity).
  if (!serial->setBaudRate(wanted.Rate)) {
    Fail(CommError::Kind::RateRefused, serial->errorString().toStdString(), port->Device);
    serial->clearError();
    return -1;
  }
  std::string refused;
  auto note = [&refused](bool ok, const char* what) {
    if (!ok) refused += refused.empty() ? what : std::string(", ") + what;
  };
  note(serial->setParity(wanted.Parity), "parity");
  note(serial->setDataBits(wanted.Bits), "data bits");
  note(serial->setStopBits(wanted.Stops), "stop bits");
  note(serial->setFlowControl(wanted.Flow), "flow control");
  serial->clearError();
  if (refused.empty()) return 0;
  Fail(CommError::Kind::Refused, refused, port->Device);
  return -1;
}

void QtCommDriver::Drain(int id) {
  Port* port = Find(id);
  if (!port) return;
  QPointer<QSerialPort> serial = port->Serial;
  const int fd = static_cast<int>(serial->handle());
  auto kernelQueue = [fd] {
    int n = 0;
    return ::ioctl(fd, TIOCOUTQ, &n) == 0 ? n : 0;
  };
  const qint64 queued = serial->bytesToWrite() + kernelQueue();
  if (queued == 0) return;
  const qint64 bitsPerByte = 1 + serial->dataBits() +
                             (serial->parity() == QSerialPort::NoParity ? 0 : 1) +
                             (serial->stopBits() == QSerialPort::OneStop ? 1 : 2);
  const qint64 rate = std::max<qint64>(serial->baudRate(), 1);
  const qint64 boundMs = queued * bitsPerByte * 1000 / rate + 1000;

  QEventLoop loop;
  QElapsedTimer clock;
  clock.start();
  bool told = false;
  QTimer slow;
  slow.setSingleShot(true);
  connect(&slow, &QTimer::timeout, &loop, [this, &told] {
    told = true;
    emit SendingRest(true);
  });
  // The kernel's own queue gives no signal as it drains: look at it now and then.
  QTimer tick;
  auto check = [&] {
    if (!serial || !Find(id) || clock.elapsed() >= boundMs ||
        (serial->bytesToWrite() == 0 && kernelQueue() == 0))
      loop.quit();
  };
  connect(&tick, &QTimer::timeout, &loop, check);
  connect(serial, &QSerialPort::bytesWritten, &loop, check);
  connect(serial, &QSerialPort::errorOccurred, &loop, [&](QSerialPort::SerialPortError e) {
    if (e != QSerialPort::NoError) loop.quit();
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);
  connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  deadline.start(static_cast<int>(std::min<qint64>(boundMs, INT_MAX)));
  slow.start(1000);
  tick.start(20);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  // What could not go out in time is dropped, so the close itself cannot hang.
  if (serial && Find(id) && (serial->bytesToWrite() > 0 || kernelQueue() > 0))
    ::tcflush(fd, TCOFLUSH);
  if (told) emit SendingRest(false);
}

int QtCommDriver::CloseComm(int id) {
  if (!Find(id)) return -1;
  Drain(id);
  Drop(id);
  return 0;
}

int QtCommDriver::WriteComm(int id, const char* data, int count) {
  Port* port = Find(id);
  if (!port || count < 0 || (count > 0 && !data)) return -1;
  if (count == 0) return 0;
  return static_cast<int>(port->Serial->write(data, count));
}

int QtCommDriver::GetCommError(int id, ComStat* stat) {
  ComStat s;
  Port* port = Find(id);
  int result = -1;
  if (port) {
    result = static_cast<int>(port->Serial->error());
    port->Serial->clearError();
    s.cbInQue =
        static_cast<uint16_t>(std::min<qint64>(port->Serial->bytesAvailable(), kReceiveQueue));
    s.cbOutQue = static_cast<uint16_t>(std::min<qint64>(port->Serial->bytesToWrite(), 65535));
  }
  if (stat) *stat = s;
  return result;
}

int QtCommDriver::ReadComm(int id, char* buffer, int count) {
  Port* port = Find(id);
  if (!port || count <= 0 || !buffer) return 0;
  qint64 n = port->Serial->read(buffer, count);
  return n > 0 ? static_cast<int>(n) : 0;
}

int QtCommDriver::EscapeCommFunction(int id, int function) {
  Port* port = Find(id);
  if (!port) return -1;
  // A pty has no modem lines: the refusal is ignored like every other result.
  switch (function) {
    case SETDTR:
    case CLRDTR:
      return port->Serial->setDataTerminalReady(function == SETDTR) ? 0 : -1;
    case SETRTS:
    case CLRRTS:
      return port->Serial->setRequestToSend(function == SETRTS) ? 0 : -1;
    case SETBREAK:
    case CLRBREAK:
      return port->Serial->setBreakEnabled(function == SETBREAK) ? 0 : -1;
    default:
      return -1;
  }
}

std::optional<ModemLines> QtCommDriver::ReadModemLines(int id) {
  Port* port = Find(id);
  if (!port) return std::nullopt;
  int bits = 0;
  // QSerialPort::pinoutSignals() reports a failed query as an error on the port.
  if (::ioctl(static_cast<int>(port->Serial->handle()), TIOCMGET, &bits) != 0) return std::nullopt;
  return ModemLines{(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_CD) != 0,
                    (bits & TIOCM_RI) != 0};
}

}  // namespace qilfen
