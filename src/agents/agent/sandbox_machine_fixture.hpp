// The agent's sandbox in its tests: whether the sandboxed rows run here, asked of the machine and
// never of the program's own probe (which is what they test), and the walk through the system
// folders bounded by the suite's ceiling rather than by the program's 20 seconds.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "agents/sandbox/sandbox_view.hpp"
#include "agents/sandbox/shell_command.hpp"
#include "support/bubblewrap.hpp"
#include "support/eventually.hpp"
#include "support/rows_not_run.hpp"
#include "support/unprivileged.hpp"

namespace vmr::agent {

// Why the sandboxed rows of a test do not run on this machine (the reason of their skip, "machine:
// ..."): `bwrap --ro-bind / / true` does not run here. None when they run. Where bubblewrap runs
// and the program's probe says its sandbox cannot, the test fails (and the reason, which is then
// the program's, is no machine's): a probe that breaks is a fault, never a skip.
inline std::optional<std::string> sandbox_not_run_here() {
  if (auto lacks = testing::machine_lacks_bubblewrap()) return lacks;
  const SandboxProbe& probe = shell_sandbox_probe();
  if (probe.works) return std::nullopt;
  ADD_FAILURE() << "the sandbox's probe fails where `bwrap --ro-bind / / true` runs: "
                << probe.why_not;
  return "the sandbox's probe fails: " + probe.why_not;
}

// The same for the rows run as the unprivileged user nobody: also where this machine does not let
// the test switch to that user, or keeps bubblewrap from such a user.
inline std::optional<std::string> sandbox_not_run_here_for_nobody() {
  if (auto why = sandbox_not_run_here()) return why;
  if (auto lacks = testing::machine_lacks_bubblewrap_for_nobody()) return lacks;
  return std::nullopt;
}

// Why the rows run as nobody that need no sandbox do not run here: the machine does not let the
// test switch to that user. None when they run.
inline std::optional<std::string> nobody_not_run_here() {
  static const bool switches = testing::run_in_child_as(testing::kUnprivilegedUid, [] {
                                 return std::string("ok");
                               }).has_value();
  if (switches) return std::nullopt;
  return "machine: this machine does not let the test drop to an unprivileged user";
}

// The users a row runs as: root, and the unprivileged user nobody where this machine runs that
// user's rows (with `needs_sandbox`, bubblewrap for nobody too); nobody's rows not run are recorded
// in `not_run`.
inline std::vector<uid_t> row_users(bool needs_sandbox, testing::RowsNotRun& not_run) {
  std::vector<uid_t> users = {0};
  const auto why = needs_sandbox ? sandbox_not_run_here_for_nobody() : nobody_not_run_here();
  if (why) {
    not_run.add("as nobody", *why);
  } else {
    users.push_back(testing::kUnprivilegedUid);
  }
  return users;
}

// For its life, the walks through the shown places (the machine's whole /usr and the home
// folder's toolchains, on a machine that may be slow and busy, under the sanitizers) are bounded
// by the suite's ceiling.
class PlaceWalksAtTheCeiling {
 public:
  PlaceWalksAtTheCeiling() { set_place_walks_time_for_testing(testing::kWorkCeiling); }
  ~PlaceWalksAtTheCeiling() { set_place_walks_time_for_testing(std::nullopt); }
  PlaceWalksAtTheCeiling(const PlaceWalksAtTheCeiling&) = delete;
  PlaceWalksAtTheCeiling& operator=(const PlaceWalksAtTheCeiling&) = delete;
};

}  // namespace vmr::agent
