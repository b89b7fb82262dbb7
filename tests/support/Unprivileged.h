// Runs a piece of a test as an ordinary user: root ignores permissions, so tests of what a
// read-only folder or file does fork a child that drops to nobody (65534) first. Without
// root the child runs as the user it is. The child's result is its exit status.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace qilfen::test {

constexpr uid_t kNobody = 65534;

// fn's result (true: passed) as seen by the parent; false when the child could not run.
inline bool AsOrdinaryUser(const std::function<bool()>& fn) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
         ::setresuid(kNobody, kNobody, kNobody) != 0))
      ::_exit(2);
    ::_exit(fn() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The uid and gid the child runs as, to give it files and folders.
inline uid_t OrdinaryUid() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }
inline gid_t OrdinaryGid() { return ::geteuid() == 0 ? kNobody : ::getegid(); }

// Files that a save cannot replace by a rename, and one it can, each holding old, made in
// folders of their own that the ordinary user owns. Saving through `save` must reach every
// name in `names`; `inPlace` says whether the file must stay the same inode.
struct SaveTarget {
  std::string Name;
  std::string Save;
  std::vector<std::string> Names;
  bool InPlace;
};

inline std::vector<SaveTarget> MakeSaveTargets(const TempDir& dir, const std::string& file,
                                               const std::string& old) {
  ::chmod(dir.Path().c_str(), 0755);
  auto folder = [&](const std::string& name) {
    std::string path = dir.File(name);
    std::filesystem::create_directory(path);
    (void)::chown(path.c_str(), OrdinaryUid(), OrdinaryGid());
    return path;
  };
  auto write = [&](const std::string& path) {
    dir.Write(path.substr(dir.Path().size() + 1), old);
    (void)::chown(path.c_str(), OrdinaryUid(), OrdinaryGid());
    ::chmod(path.c_str(), 0644);
    return path;
  };
  std::vector<SaveTarget> targets;
  const std::string ro = folder("ro");
  const std::string inRo = write(ro + "/" + file);
  targets.push_back({"ReadOnlyFolder", inRo, {inRo}, true});
  const std::string real = write(ro + "/real-" + file);
  const std::string links = folder("links");
  const std::string link = links + "/" + file;
  std::filesystem::create_symlink(real, link);
  targets.push_back({"SymlinkIntoAReadOnlyFolder", link, {link, real}, true});
  ::chmod(ro.c_str(), 0555);
  const std::string rw = folder("rw");
  const std::string first = write(rw + "/" + file);
  const std::string second = rw + "/second-" + file;
  std::filesystem::create_hard_link(first, second);
  targets.push_back({"HardLinked", first, {first, second}, true});
  const std::string plain = write(folder("plain") + "/" + file);
  targets.push_back({"PlainFileReplacedWhole", plain, {plain}, false});
  return targets;
}

inline ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace qilfen::test
