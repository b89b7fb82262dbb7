// Replacing a file so that it is either the old one or the whole new one, never a torn
// mix: the bytes go to a new file in the same directory, which is synced, given the old
// file's permissions and renamed over the target only when every write succeeded. A
// symbolic link is followed and stays a link, but only as the kernel would follow it for
// this user: never a link in a shared sticky folder (/tmp) that neither the user nor the
// folder's owner owns, so a planted link cannot redirect a save. A file whose mode denies
// writing is refused, even to root. (QSaveFile is not used: it commits a file
// whose last write was only partly done, as on a full disk.)
//
// Where that cannot be done, the file is written in place: when it has more than one hard
// link (a rename would split them), or when no temporary file can be made beside it (its
// folder is not writable) while the file itself is. Its old content is read first and
// kept in memory; the new bytes are written over it, the file cut to their length and
// synced; if any of that fails, the old content is put back and the failure reported.
// Header-only so the settings file and the screen save share it without a link between
// their libraries.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

namespace qilfen {

class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path) : m_target(ResolveLinks(path, m_error)) {
    if (!Ok()) return;
    const std::string dir = DirectoryOf(m_target);
    const std::string base = m_target.substr(m_target.find_last_of('/') + 1);
    struct stat st {};
    const bool exists = ::stat(m_target.c_str(), &st) == 0;
    if (exists && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
      m_error = "the file is read-only";
      return;
    }
    if (exists && S_ISREG(st.st_mode) && st.st_nlink > 1) {
      m_inPlace = true;
      return;
    }
    auto seed = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL + ::getpid();
      m_temp = dir;
      m_temp.append("/.").append(base).append(".");
      m_temp.append(std::to_string(seed % 1000000007ULL)).append(".tmp");
      m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (m_fd < 0 && errno != EEXIST) break;
    }
    if (m_fd < 0) {
      const int why = errno;
      m_temp.clear();
      if ((why == EACCES || why == EPERM) && exists && S_ISREG(st.st_mode) &&
          ::access(m_target.c_str(), W_OK) == 0) {
        m_inPlace = true;  // a read-only folder, a writable file
        return;
      }
      errno = why;
      Fail();
      return;
    }
    if (exists) {
      (void)::fchown(m_fd, st.st_uid, st.st_gid);  // only root may; harmless otherwise
      (void)::fchmod(m_fd, st.st_mode & 07777);
    }
  }
  ~AtomicFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_committed && !m_temp.empty()) ::unlink(m_temp.c_str());
  }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The whole content at once: in place, without a copy of it.
  static bool WriteWhole(const std::string& path, const std::string& bytes, std::string* error) {
    AtomicFile file(path);
    bool ok =
        file.m_inPlace ? file.Fill(bytes.data(), bytes.size()) : file.Write(bytes) && file.Commit();
    if (!ok && error) *error = file.Error();
    return ok;
  }

  // An existing file that may not be written: like a read-only attribute, a file without
  // any write permission counts as read-only even for root, who ignores permissions.
  static bool IsReadOnly(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
  }

  bool Ok() const { return m_error.empty(); }
  // Why it failed, as the system puts it ("No space left on device").
  const std::string& Error() const { return m_error; }
  // Written in place rather than replaced.
  bool InPlace() const { return m_inPlace; }

  // Nothing more is written after the first error.
  bool Write(const char* data, size_t size) {
    if (!Ok()) return false;
    if (m_inPlace) {
      m_pending.append(data, size);
      return true;
    }
    return WriteAll(m_fd, data, size) || Fail();
  }
  bool Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }

  bool Commit() {
    if (!Ok()) return false;
    if (m_inPlace) return Fill(m_pending.data(), m_pending.size());
    if (::fsync(m_fd) != 0) return Fail();
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return Fail();
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) return Fail();
    m_committed = true;
    return true;
  }

 private:
  static std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
  }

  static std::string ResolveLinks(std::string path, std::string& error) {
    for (int depth = 0; depth < 40; ++depth) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
      struct stat folder {};
      if (::stat(DirectoryOf(path).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) &&
          (folder.st_mode & S_IWOTH) && st.st_uid != ::geteuid() && st.st_uid != folder.st_uid) {
        error = std::string(std::strerror(EACCES)) +
                " (a link another user put in a shared folder is not followed)";
        break;
      }
      std::string target(4096, '\0');
      ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n <= 0 || static_cast<size_t>(n) >= target.size()) break;
      target.resize(static_cast<size_t>(n));
      path = target[0] == '/' ? std::move(target) : DirectoryOf(path).append("/").append(target);
    }
    return path;
  }

  static bool WriteAll(int fd, const char* data, size_t size, off_t at = -1) {
    while (size > 0) {
      ssize_t n = at < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = EIO;
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
      if (at >= 0) at += n;
    }
    return true;
  }

  // The new content over the old one in the same file; the old one back on a failure.
  bool Fill(const char* data, size_t size) {
    if (m_committed || !Ok()) return Ok();
    int fd = ::open(m_target.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail();
    std::string old;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
      old.resize(static_cast<size_t>(st.st_size));
      size_t have = 0;
      while (ok && have < old.size()) {
        ssize_t n = ::pread(fd, old.data() + have, old.size() - have, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // it shrank meanwhile: what there is
        have += static_cast<size_t>(n);
      }
      old.resize(have);
    }
    if (!ok) {
      if (errno == 0) errno = EINVAL;
      Fail();
      ::close(fd);
      return false;
    }
    if (WriteAll(fd, data, size, 0) && ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
        ::fsync(fd) == 0) {
      m_committed = true;
      return ::close(fd) == 0 || Fail();
    }
    Fail();
    const bool restored = WriteAll(fd, old.data(), old.size(), 0) &&
                          ::ftruncate(fd, static_cast<off_t>(old.size())) == 0 && ::fsync(fd) == 0;
    m_error +=
        restored ? "; the old content was put back" : "; the old content could not be put back";
    ::close(fd);
    return false;
  }

  bool Fail() {
    if (m_error.empty()) m_error = std::strerror(errno ? errno : EIO);
    return false;
  }

  std::string m_error;  // before m_target: the links' check fills it
  std::string m_target;
  std::string m_temp;
  std::string m_pending;  // in place: the new content until Commit
  int m_fd = -1;
  bool m_inPlace = false;
  bool m_committed = false;
};

}  // namespace qilfen
