#include "support/unprivileged.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vmr::testing {
namespace {

constexpr int kCannotSwitch = 3;  // the child's exit status when it could not drop to the user

}  // namespace

std::optional<std::string> run_unprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  return run_in_child_as(kUnprivilegedUid, body);
}

std::optional<std::string> run_in_child_as(unsigned uid, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    // Group first: once the user has changed, the group can no longer be.
    if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) {
      ::_exit(kCannotSwitch);
    }
    const std::string text = body();
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) ::_exit(kCannotSwitch + 1);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);  // no destructors, no leak report: the parent's state is not the child's
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotSwitch) return std::nullopt;
  // A body that failed gives a text no test expects, never a skip.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(the unprivileged run failed)";
  return text;
}

}  // namespace vmr::testing
