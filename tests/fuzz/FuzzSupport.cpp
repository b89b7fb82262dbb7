/*
 * Gives the fuzz targets a scratch folder, whole-file reading and writing, and a hex dump for
 * messages. The folder's path is shared state: ScratchDir sets it on first use, and both normal
 * exit and Abort remove the folder through RemoveScratch.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace qilfen::fuzz {
namespace {

// Empty until the folder exists, which also tells RemoveScratch that there is nothing to delete.
std::string g_scratch;

void RemoveScratch() {
  // The error_code overload reports failure without a filesystem exception, which must not escape
  // an exit handler.
  std::error_code ec;
  if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, ec);
}

std::string ScratchParent() {
  // run.sh points this at a folder it cleans up, for the processes a crash leaves behind.
  for (const char* name : {"QILFEN_FUZZ_TMP", "TMPDIR"}) {
    const char* dir = std::getenv(name);
    if (dir && *dir && ::access(dir, W_OK) == 0) return dir;
  }
  if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return "/tmp";
}

}  // namespace

void Abort() {
  // std::abort runs no atexit handlers, so the folder has to go first.
  RemoveScratch();
  std::abort();
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

const std::string& ScratchDir() {
  if (g_scratch.empty()) {
    std::string pattern = ScratchParent() + "/qilfen-fuzz-XXXXXX";
    // mkdtemp fills in the X characters in place. g_scratch is set only afterwards, so a failure
    // here aborts with nothing to remove.
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder in %s",
               ScratchParent().c_str());
    g_scratch = pattern;
    std::atexit(RemoveScratch);
  }
  return g_scratch;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FUZZ_CHECK(fd >= 0, "cannot create %s", path.c_str());
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // write may take only part of the data, hence the loop; a result of 0 counts as failure, as it
    // would otherwise repeat forever.
    FUZZ_CHECK(n > 0, "cannot write %s", path.c_str());
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

std::string ReadWholeFile(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened reads the same as an empty one.
  if (fd < 0) return out;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

}  // namespace qilfen::fuzz
