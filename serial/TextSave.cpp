/*
 * Saves bytes to a path and returns a SaveResult whose error is a whole sentence for the user.
 * What stat finds there picks the route: a folder is refused, another non-regular target gets a
 * plain write loop, and everything else goes through AtomicFile.
 */
#include "serial/TextSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "settings/AtomicFile.h"

namespace qilfen {

namespace {
std::string Reason(const std::string& path, const std::string& why) {
  return "The screen could not be saved to \"" + path + "\": " + why + ".";
}
}  // namespace

SaveResult SaveText(const std::string& bytes, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return {false, Reason(path, "it is a folder")};
    // O_NONBLOCK makes a FIFO with no reader fail here with ENXIO instead of holding up the open.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      return {false, Reason(path, errno == ENXIO ? "no program is reading from it"
                                                 : std::strerror(errno))};
    }
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const std::string why = n < 0 ? std::strerror(errno) : "it takes no more data";
        ::close(fd);
        return {false, Reason(path, why)};
      }
      // A write may take only part of the bytes; the loop resumes after them.
      done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return {false, Reason(path, std::strerror(errno))};
    return {};
  }
  if (AtomicFile::IsReadOnly(path)) return {false, Reason(path, "the file is read-only")};
  AtomicFile file(path);
  file.Write(bytes);
  if (!file.Commit()) return {false, Reason(path, file.Error())};
  return {};
}

}  // namespace qilfen
