// Runs a piece of a test as an ordinary user: root ignores permissions, so tests of what a
// read-only folder or file does fork a child that drops to nobody (65534) first. Without
// root the child runs as the user it is. The child's result is its exit status.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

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

}  // namespace qilfen::test
