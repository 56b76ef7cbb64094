// Running a piece of a test as an unprivileged user: permission checks (a file of mode 000, a
// folder without write permission) do not bind root, and CI runs as root.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vmr::testing {

// The user id `run_unprivileged` switches to under root: nobody.
inline constexpr unsigned kUnprivilegedUid = 65534;

// Runs `body` as an unprivileged user and returns the text it gives: in this process when it is
// not root already, else in a forked child that has dropped to kUnprivilegedUid (group too, no
// supplementary groups). None when that switch is not allowed on this machine; the caller then
// skips with a reason. A body that fails in the child gives a text that no test expects. Files the
// body must reach need permissions for that user (a temporary folder is 0700: open it up with chmod
// first).
std::optional<std::string> run_unprivileged(const std::function<std::string()>& body);

// Runs `body` in a forked child as `uid` (with the group of the same number and no supplementary
// groups; 0 stays root) and returns the text it gives, as run_unprivileged does; none when the
// switch is not allowed.
std::optional<std::string> run_in_child_as(unsigned uid, const std::function<std::string()>& body);

}  // namespace vmr::testing
