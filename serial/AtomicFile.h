// Replacing a file so that it is either the old one or the whole new one, never a torn
// mix: the bytes go to a new file in the same directory, which is synced, given the old
// file's permissions and renamed over the target only when every write succeeded. A
// symbolic link is followed and stays a link. (QSaveFile is not used: it commits a file
// whose last write was only partly done, as on a full disk.)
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

namespace qilfen {

class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path) : m_target(ResolveLinks(path)) {
    const std::string dir = DirectoryOf(m_target);
    const std::string base = m_target.substr(m_target.find_last_of('/') + 1);
    struct stat st {};
    const bool exists = ::stat(m_target.c_str(), &st) == 0;
    auto seed = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL + ::getpid();
      m_temp = dir + "/." + base + "." + std::to_string(seed % 1000000007ULL) + ".tmp";
      m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (m_fd < 0 && errno != EEXIST) break;
    }
    if (m_fd < 0) {
      Fail();
      m_temp.clear();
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

  // Nothing more is written after the first error.
  bool Write(const char* data, size_t size) {
    if (!Ok()) return false;
    while (size > 0) {
      ssize_t n = ::write(m_fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail();
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }

  bool Commit() {
    if (!Ok()) return false;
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

  static std::string ResolveLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
      std::string target(4096, '\0');
      ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n <= 0 || static_cast<size_t>(n) >= target.size()) break;
      target.resize(static_cast<size_t>(n));
      path = target[0] == '/' ? target : DirectoryOf(path) + "/" + target;
    }
    return path;
  }

  bool Fail() {
    if (m_error.empty()) m_error = std::strerror(errno ? errno : EIO);
    return false;
  }

  std::string m_target;
  std::string m_temp;
  std::string m_error;
  int m_fd = -1;
  bool m_committed = false;
};

}  // namespace qilfen
