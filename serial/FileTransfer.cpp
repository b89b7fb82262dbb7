/*
 * Runs an lrzsz program as a child process and joins its three pipes to the serial line through
 * socket notifiers. StartReceive and StartSend build the arguments for Spawn; ScreenShare can also
 * start a receive when it finds a ZMODEM header in the line's bytes. Received bytes then go
 * through Take and m_toChild to the child, its output goes to the driver, and its stderr feeds the
 * progress parser. A timer ends stalled transfers and stands in for the exit notifier where there
 * is none. Exited reaps the child, drains its pipes, moves received files out and emits Finished
 * last.
 */
#include "serial/FileTransfer.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "serial/LineSession.h"

extern char** environ;

namespace qilfen {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChildBacklog = 65536;  // line bytes the child has not read yet

// Searching before the fork lets Spawn name a missing program in its error text, which an exec
// failing in the child could not do.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr && *path != 0 ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate =
        (end == start ? std::string(".") : folders.substr(start, end - start)) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Skips spaces, then leaves at just past the digits, so calls can be chained: on "2048/ 8192" the
// first returns 2048 and stops at the slash. No digits, or a value too large, gives -1.
long long Number(std::string_view text, std::size_t& at) {
  while (at < text.size() && text[at] == ' ') ++at;
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (ec != std::errc()) return -1;
  at = static_cast<std::size_t>(end - text.data());
  return value;
}

void NonBlocking(int fd) {
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

// ---- progress ----

bool TransferProgressParser::Feed(std::string_view text) {
  bool changed = false;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      // Line stands first in the expression: after the || it would be skipped once changed is
      // true, and later lines of the same batch would be lost.
      changed = Line(m_partial) || changed;
      m_partial.clear();
    } else if (m_partial.size() < 512) {
      // A line may arrive over several reads, so its start is kept. Beyond 512 characters the rest
      // is dropped until the next CR or LF.
      m_partial.push_back(c);
    }
  }
  return changed;
}

bool TransferProgressParser::Line(std::string_view line) {
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  if (line.empty()) return false;
  for (const std::string_view head : {"Sending: ", "Receiving: "}) {
    if (line.starts_with(head)) {
      // A new file starts from fresh counts, so the previous file's total and rate do not show
      // under its name.
      m_progress = {};
      m_progress.File = std::string(line.substr(head.size()));
      return true;
    }
  }
  // "Bytes Sent: 2048/ 8192 BPS:1000 ETA 01:05" gives Bytes 2048, Total 8192, Rate 1000 and
  // SecondsLeft 65. Without a slash or BPS the earlier total or rate stays; without a readable ETA
  // the time becomes unknown.
  const std::size_t colon = line.find(':');
  if (line.starts_with("Bytes ") && colon != std::string_view::npos) {
    std::size_t at = colon + 1;
    const long long bytes = Number(line, at);
    if (bytes < 0) return false;
    m_progress.Bytes = bytes;
    if (at < line.size() && line[at] == '/') {
      ++at;
      m_progress.Total = std::max(0LL, Number(line, at));
    }
    const std::size_t bps = line.find("BPS:", at);
    if (bps != std::string_view::npos) {
      at = bps + 4;
      m_progress.Rate = std::max(0LL, Number(line, at));
    }
    const std::size_t eta = line.find("ETA ", at);
    m_progress.SecondsLeft = -1;
    if (eta != std::string_view::npos) {
      at = eta + 4;
      const long long minutes = Number(line, at);
      if (minutes >= 0 && at < line.size() && line[at] == ':') {
        ++at;
        const long long seconds = Number(line, at);
        if (seconds >= 0) m_progress.SecondsLeft = static_cast<int>(minutes * 60 + seconds);
      }
    }
    return true;
  }
  m_lastWords = std::string(line);
  return false;
}

std::string ReceivedName(const std::string& folder, const std::string& farName, bool partial) {
  // Dropping the folders keeps a far end's "../../x" inside the target folder as "x". A name
  // ending in a slash has no base name and becomes "received".
  std::string base = fs::path(farName).filename().string();
  if (base.empty() || base == "." || base == "..") base = "received";
  if (partial) base += ".part";
  std::string name = base;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as taken. With
  // log.txt.part present, another partial log.txt becomes log.txt.part.1.
  for (int n = 1; fs::exists(fs::symlink_status(fs::path(folder) / name, ec)); ++n) {
    name = base + "." + std::to_string(n);
  }
  return name;
}

// ---- the child ----

FileTransfer::FileTransfer(LineSession& line, QObject* parent)
    : QObject(parent), m_line(line), m_check(new QTimer(this)) {
  m_check->setInterval(200);
  connect(m_check, &QTimer::timeout, this, &FileTransfer::Check);
}

FileTransfer::~FileTransfer() {
  // The wait after SIGKILL keeps the child from staying a zombie. Nothing is collected here:
  // partial files go with the private folder, and Finished is not emitted.
  if (Running()) {
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
  }
  CloseFds();
  std::error_code ec;
  if (!m_privateDir.empty()) fs::remove_all(m_privateDir, ec);
}

void FileTransfer::SetAutoStart(bool on, const std::string& folder) {
  m_auto = on;
  m_autoFolder = folder;
  // The start of a header seen under the earlier setting must not complete a match under the new
  // one.
  m_scanner.Reset();
}

// A failure fills why and closes the pipes opened so far; the members change only after a
// successful fork.
bool FileTransfer::Spawn(const std::vector<std::string>& args, const std::string& folder,
                         std::string& why) {
  if (Running()) {
    why = "a transfer runs";
    return false;
  }
  const std::string program = FindProgram(args[0]);
  if (program.empty()) {
    why = "no program \"" + args[0] + "\": install lrzsz";
    return false;
  }
  int in[2];
  int out[2];
  int err[2];
  if (::pipe(in) < 0) {
    why = std::strerror(errno);
    return false;
  }
  if (::pipe(out) < 0) {
    why = std::strerror(errno);
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  if (::pipe(err) < 0) {
    why = std::strerror(errno);
    for (const int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    return false;
  }
  // execve wants writable char pointers, so argv points into this copy, which must outlive the
  // call. Both are built before the fork, because allocating memory in the child of a threaded
  // process can deadlock.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  argv.reserve(copy.size() + 1);
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    why = std::strerror(errno);
    for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    return false;
  }
  if (pid == 0) {
    // Blocked and ignored signals survive an exec. Without this reset the child could be deaf to
    // the SIGTERM that Stop sends.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) ::signal(s, SIG_DFL);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close_range(3, ~0U, 0);
    // _exit skips the exit handlers and stdio buffers copied from the parent. 126 and 127 follow
    // the shell's codes for a command that cannot run or is not found.
    if (::chdir(folder.c_str()) < 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The parent has closed the child's ends by now; holding them would keep end of file from ever
  // arriving on m_out and m_err.
  m_in = in[1];
  m_out = out[0];
  m_err = err[0];
  // The notifiers run these descriptors in the event loop, where a blocking read or write would
  // stop everything. Close-on-exec keeps them out of programs started later.
  for (const int fd : {m_in, m_out, m_err}) NonBlocking(fd);
  m_pid = pid;
  // A pidfd becomes readable when the process ends. Where the kernel has none this is -1, and
  // Check polls for the exit instead.
  m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  m_parser = {};
  m_stopReason.clear();
  // -1 differs from a count of 0, so the first Check restarts the stall clock.
  m_lastBytes = -1;
  m_lastProgress = std::chrono::steady_clock::now();
  m_outWatch = new QSocketNotifier(m_out, QSocketNotifier::Read, this);
  connect(m_outWatch, &QSocketNotifier::activated, this, &FileTransfer::ChildToLine);
  m_inWatch = new QSocketNotifier(m_in, QSocketNotifier::Write, this);
  // A pipe with room is writable nearly all the time, so the notifier would fire without pause.
  // LineToChild turns it on only while bytes wait.
  m_inWatch->setEnabled(false);
  connect(m_inWatch, &QSocketNotifier::activated, this, &FileTransfer::LineToChild);
  m_errWatch = new QSocketNotifier(m_err, QSocketNotifier::Read, this);
  connect(m_errWatch, &QSocketNotifier::activated, this, &FileTransfer::ReadErrors);
  if (m_pidFd >= 0) {
    m_exitWatch = new QSocketNotifier(m_pidFd, QSocketNotifier::Read, this);
    connect(m_exitWatch, &QSocketNotifier::activated, this, &FileTransfer::Exited);
  }
  m_check->start();
  return true;
}

bool FileTransfer::StartReceive(TransferProtocol protocol, const std::string& folder,
                                const std::string& xmodemName, std::string_view initial,
                                std::string& why) {
  if (Running()) {
    why = "a transfer runs";
    return false;
  }
  std::error_code ec;
  // An error here is not tested: mkdtemp then fails too and supplies the reason.
  fs::create_directories(folder, ec);
  // The private folder lies inside the target folder so that Collect can rename files out of it; a
  // rename cannot cross file systems.
  std::string pattern = (fs::path(folder) / ".qilfen-receive-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    why = folder + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> args;
  switch (protocol) {
    case TransferProtocol::Zmodem:
      args = {"rz", "-vv", "-b"};
      break;
    case TransferProtocol::Ymodem:
      args = {"rb", "-vv", "-b"};
      break;
    case TransferProtocol::Xmodem:
      // XMODEM carries no file name, so the caller's is used, without its folders.
      args = {"rx", "-vv", "-b", fs::path(xmodemName).filename().string()};
      if (args.back().empty()) args.back() = "received";
      break;
  }
  if (!Spawn(args, pattern, why)) {
    fs::remove_all(pattern, ec);
    return false;
  }
  // Set only after the child has started; until then a failure removes the new folder by its local
  // name.
  m_privateDir = pattern;
  m_folder = folder;
  m_receiving = true;
  if (!initial.empty()) Take(initial);
  return true;
}

bool FileTransfer::StartSend(TransferProtocol protocol, const std::vector<std::string>& files,
                             std::string& why) {
  if (files.empty()) {
    why = "no file";
    return false;
  }
  std::vector<std::string> args;
  switch (protocol) {
    case TransferProtocol::Zmodem:
      args = {"sz", "-vv", "-b"};
      break;
    case TransferProtocol::Ymodem:
      args = {"sb", "-vv", "-b"};
      break;
    case TransferProtocol::Xmodem:
      args = {"sx", "-vv", "-b"};
      break;
  }
  for (const std::string& f : files) {
    std::error_code ec;
    // The child runs in "/", where a relative path would name another file.
    args.push_back(fs::absolute(f, ec).string());
    if (protocol == TransferProtocol::Xmodem) break;  // one file
  }
  if (!Spawn(args, "/", why)) return false;
  m_receiving = false;
  return true;
}

void FileTransfer::Stop(const std::string& reason) {
  if (!Running()) return;
  // The first reason stands, so a later Stop does not hide why the transfer ended. Finished comes
  // from Exited, not from here.
  if (m_stopReason.empty()) m_stopReason = reason;
  m_line.Driver().WriteComm(m_line.Id(), kCancel.data(), static_cast<int>(kCancel.size()));
  ::kill(m_pid, SIGTERM);
  // A child that stays is killed at the next check.
  QTimer::singleShot(1000, this, [this, pid = m_pid] {
    // The pid is compared because within that second the child may have been reaped and another
    // transfer begun, which must not be killed.
    if (m_pid == pid) ::kill(pid, SIGKILL);
  });
  if (m_pidFd < 0) m_check->start();
}

// ---- the line ----

std::size_t FileTransfer::ScreenShare(std::string_view bytes) {
  // The result is how many leading bytes belong to the screen: none while a transfer runs, all
  // when automatic start is off.
  if (Running()) return 0;
  if (!m_auto) return bytes.size();
  const ZmodemMatch match = m_scanner.Scan(bytes);
  if (match.Peer == ZmodemPeer::None) return bytes.size();
  m_scanner.Reset();
  if (match.Peer == ZmodemPeer::Receiver) {
    // Queued, so the slots run from the event loop and not in the middle of handling this batch.
    QMetaObject::invokeMethod(this, &FileTransfer::ReceiverWaiting, Qt::QueuedConnection);
    return match.Start;
  }
  std::string why;
  // The part of the header that came in earlier batches is rebuilt here, as those bytes are gone.
  // If this batch brought the last 4 characters, all but those 4 are passed as initial, and the
  // child gets each character once.
  const std::string header = std::string(ZmodemStartScanner::kPrefix) + '0';
  // The header, whole even when an earlier batch brought its start.
  if (!StartReceive(TransferProtocol::Zmodem, m_autoFolder, {},
                    std::string_view(header).substr(0, header.size() - (match.End - match.Start)),
                    why)) {
    // why is captured by copy, since the local is gone when the queued call runs.
    QMetaObject::invokeMethod(
        this, [this, why] { emit Finished(false, QString::fromStdString(why)); },
        Qt::QueuedConnection);
    return bytes.size();
  }
  return match.Start;
}

void FileTransfer::Take(std::string_view bytes) {
  if (!Running() || m_in < 0) return;
  m_toChild.append(bytes);
  LineToChild();
}

// False from 65536 waiting bytes on, which bounds m_toChild when the child reads more slowly than
// the line delivers.
bool FileTransfer::Ready() const { return !Running() || m_toChild.size() < kChildBacklog; }

void FileTransfer::LineToChild() {
  while (!m_toChild.empty() && m_in >= 0) {
    const ssize_t n = ::write(m_in, m_toChild.data(), m_toChild.size());
    if (n > 0) {
      m_toChild.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A full pipe ends the loop; the rest stays in order in m_toChild until the notifier reports
      // room.
      break;
    }
  }
  if (m_inWatch != nullptr) m_inWatch->setEnabled(!m_toChild.empty());
  // Reading may have paused while Ready was false, so the line is prompted once fewer than 32768
  // bytes wait.
  if (m_toChild.size() < kChildBacklog / 2) m_line.DataWaiting();
}

void FileTransfer::ChildToLine() {
  if (m_out < 0) return;
  ComStat stat;
  m_line.Driver().GetCommError(m_line.Id(), &stat);
  // With 1000 bytes queued, at most 3096 are read. With 3500 queued the room is 596, under the
  // limit of 1024, so reading pauses for 2 ms.
  const int room = kTransmitQueue - stat.cbOutQue;
  if (room < kTransmitQueue / 4) {
    // The line is behind: the child waits in its pipe until the queue drains.
    m_outWatch->setEnabled(false);
    QTimer::singleShot(2, this, [this] {
      // CloseFds may have deleted the notifier during the pause.
      if (m_outWatch != nullptr) {
        m_outWatch->setEnabled(true);
        ChildToLine();
      }
    });
    return;
  }
  char chunk[kTransmitQueue];
  const ssize_t n = ::read(m_out, chunk, static_cast<std::size_t>(room));
  if (n > 0) {
    m_line.Driver().WriteComm(m_line.Id(), chunk, static_cast<int>(n));
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    // A pipe at its end stays readable for good, so the notifier would fire endlessly.
    m_outWatch->setEnabled(false);
  }
}

void FileTransfer::ReadErrors() {
  char chunk[4096];
  const ssize_t n = ::read(m_err, chunk, sizeof chunk);
  if (n > 0) {
    if (m_parser.Feed({chunk, static_cast<std::size_t>(n)})) emit Progressed();
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    m_errWatch->setEnabled(false);
  }
}

void FileTransfer::Check() {
  if (!Running()) return;
  if (m_pidFd < 0) {
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so Exited can still fetch its status. With WNOHANG the
    // call also returns 0 when nothing has ended; si_pid then stays 0.
    if (::waitid(P_PID, m_pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
      Exited();
      return;
    }
  }
  const auto now = std::chrono::steady_clock::now();
  // Only a changed byte count is progress; other stderr output does not put off the stall limit.
  // With the default, Stop comes at the first check more than 60 seconds after the last change.
  if (m_parser.Progress().Bytes != m_lastBytes) {
    m_lastBytes = m_parser.Progress().Bytes;
    m_lastProgress = now;
  } else if (now - m_lastProgress > m_stallLimit && m_stopReason.empty()) {
    Stop("the far end stopped answering");
  }
}

void FileTransfer::Exited() {
  int status = 0;
  if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return;
  // From here Running() is false, so ScreenShare gives the line's bytes to the screen again when
  // DataWaiting is called below.
  m_pid = -1;
  // What the child wrote last (its closing frames) goes to the line; its last words are read.
  if (m_out >= 0) {
    char chunk[kTransmitQueue];
    ssize_t n = 0;
    // The pipe is non-blocking, so the loop ends when it is empty, even if some other process
    // still holds its write end.
    while ((n = ::read(m_out, chunk, sizeof chunk)) > 0) {
      m_line.Driver().WriteComm(m_line.Id(), chunk, static_cast<int>(n));
    }
  }
  if (m_err >= 0) {
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::read(m_err, chunk, sizeof chunk)) > 0) {
      m_parser.Feed({chunk, static_cast<std::size_t>(n)});
    }
    // Ends a last line that came without a newline, so that it can count as last words.
    m_parser.Feed("\n");
  }
  CloseFds();
  m_check->stop();
  m_toChild.clear();
  // An exit code of 0 after Stop is still a failure.
  const bool ok = m_stopReason.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::string text;
  if (m_receiving) {
    text = Collect(ok);
  } else if (ok) {
    text = "sent " + fs::path(m_parser.Progress().File).filename().string() + " (" +
           std::to_string(m_parser.Progress().Bytes) + " bytes)";
  }
  if (!ok) {
    // The reason from Stop comes first, then the child's last words, then its status. A stopped
    // receive may read "transfer failed: stopped; kept a.bin.part (512 bytes)".
    std::string reason = m_stopReason;
    if (reason.empty()) reason = m_parser.LastWords();
    if (reason.empty()) reason = WIFSIGNALED(status) ? "ended by a signal" : "failed";
    text = "transfer failed: " + reason + (text.empty() ? "" : "; " + text);
  }
  m_line.DataWaiting();  // the bytes held meanwhile go to the screen now
  emit Finished(ok, QString::fromStdString(text));
}

std::string FileTransfer::Collect(bool ok) {
  std::string told;
  std::error_code ec;
  std::vector<fs::path> found;
  // The list is complete before the first rename, so the iterator never walks a folder whose
  // entries are being moved away.
  for (auto it = fs::recursive_directory_iterator(m_privateDir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) found.push_back(it->path());
  }
  for (const fs::path& file : found) {
    const long long size = static_cast<long long>(fs::file_size(file, ec));
    // After a failure no file is known whole.
    const std::string name = ReceivedName(m_folder, file.filename().string(), !ok);
    const fs::path target = fs::path(m_folder) / name;
    // ReceivedName found the name free, but another program may have taken it since.
    // RENAME_NOREPLACE then makes the rename fail instead of replacing that file.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) < 0) {
      told += (told.empty() ? "" : "; ") + name + ": " + std::strerror(errno);
      continue;
    }
    told += (told.empty() ? "" : "; ") + std::string(ok ? "received " : "kept ") + name + " (" +
            std::to_string(size) + " bytes)";
  }
  fs::remove_all(m_privateDir, ec);
  m_privateDir.clear();
  return told;
}

void FileTransfer::CloseFds() {
  // The notifiers go before their descriptors are closed, since a closed number can be reused at
  // once for something else. The null and -1 values make a second call harmless.
  for (QSocketNotifier** w : {&m_outWatch, &m_inWatch, &m_errWatch, &m_exitWatch}) {
    delete *w;
    *w = nullptr;
  }
  for (int* fd : {&m_in, &m_out, &m_err, &m_pidFd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace qilfen
