// After a coding task: the project's own build or type-check tool, found by its marker file from
// the working directory upward, checks the work; a failing check goes back to the agent as a new
// task, at most twice; and the changes under the working directory are shown through git. The
// checks and git run as the agent's shell commands do (shell_command.hpp): the same sandbox, with
// the same places writable (the working directory, not the marker's folder above it, which they
// see read-only), the same environment and the same time limit over their process group, since a
// Makefile, a dependency file it includes or a git configuration may be the model's work. The
// review's git takes no setting of the repository that runs a program or hides a change, and
// names what changed in git's configuration and hooks during the task (git_guard.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/settings.hpp"

namespace vmr::agent {

// The fix rounds after the first failing check.
inline constexpr uint32_t kFixRounds = 2;
// What is kept of each output stream of a check; more ends the command.
inline constexpr size_t kCheckOutputCap = 4 * 1024 * 1024;
// What the review shows of one git command's output.
inline constexpr size_t kReviewShown = 12288;

struct ProjectCheck {
  std::vector<std::string> argv;  // the program and its arguments
  std::string label;              // "cargo check", ...
  std::string directory;          // the marker's folder, where the check runs
  std::string workdir;            // the working directory: the one folder the check may change
};

// The check of the first marker found, trying the rows in their order in `directory` (absolute)
// and then in each parent: tsconfig.json with node_modules/.bin/tsc beside it, build.zig,
// Cargo.toml, go.mod, dub.json, dub.sdl, CMakeLists.txt, Makefile. None when no folder has one.
std::optional<ProjectCheck> detect_project_check(std::string_view directory);

struct CheckRun {
  bool passed = false;
  std::string output;  // standard output, then standard error
  // It failed, runs above the working directory, and its output says a write met a read-only file
  // system: the folders above the working directory are read-only to it.
  bool read_only_hit = false;
};

// Runs a check. It passes on an exit status of 0 within the time limit. Errors: the program could
// not be started (FileNotFound when it is not installed), StdoutStreamTooLong or
// StderrStreamTooLong past kCheckOutputCap, AccessDenied when the sandbox would not run it (the
// line printed says why).
Result<CheckRun> run_project_check(const Settings& settings, const ProjectCheck& check);

// Checks the work of the working directory's project, feeding a failing check back to the agent
// (agent_run_default with the same key, model and switches) at most kFixRounds times. True when
// it passes, or when there is no check to run; false when it still fails. Errors: those of
// run_project_check, which end the command. The checks and the agent follow the settings of `ctx`.
Result<bool> verify_with_fix_rounds(const Context& ctx, std::string_view key,
                                    std::optional<std::string_view> model, bool mcp_on,
                                    bool full_schemas, bool transcript);

// Prints what changed under the working directory: the git settings and hooks that changed during
// the task under way, then git's short status and diff, or why there is none to show (a git
// that failed says how).
void run_change_review(const Settings& settings);

// Runs `argv` in the working directory and prints the first kReviewShown bytes of its standard
// output and a line feed, when there is any. Prints nothing when it cannot run; a command that
// fails prints its exit status and the first line of its standard error.
void run_and_print_output(const Settings& settings, const std::vector<std::string>& argv);

}  // namespace vmr::agent
