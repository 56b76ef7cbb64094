// How the coding agent runs a command that the model chose: `bash -c` in the working directory,
// standard input from /dev/null, an environment without the program's secrets, a time limit
// after which the command and everything it started are killed, and, where bubblewrap (`bwrap`)
// can run, a sandbox: the whole file system read-only except the working directory and a
// private /tmp, no capabilities (also when vmr runs as root), its own processes only in /proc,
// every secret of the task's record (secret_files.hpp) hidden wherever it lies and every folder
// from the working directory down to a secret pinned in place; the network kept. Unconfined
// commands run under a collector (core/process.hpp), so that what they start cannot outlive them
// by leaving their process group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent/secret_files.hpp"
#include "core/error.hpp"

namespace vmr::agent {

// Cap on what is kept of each of a command's two output streams.
inline constexpr size_t kShellOutputCap = 524288;

enum class ShellConfinement {
  Sandbox,     // under bubblewrap when it can run here, unconfined otherwise
  Unconfined,  // never sandboxed
};

struct ShellOptions {
  std::string workdir;  // where the command runs (writable inside the sandbox)
  uint32_t time_limit_s = 300;
  ShellConfinement confinement = ShellConfinement::Sandbox;
  size_t output_cap = kShellOutputCap;  // what is kept of each output stream
  // Folders the sandbox shows read-only although its private /tmp would hide them (a repository
  // around a working directory under /tmp).
  std::vector<std::string> read_only;
  // The secrets to keep from the command: the task's record; none: the current task's
  // (secret_files.hpp), else one taken for this command.
  std::shared_ptr<const SecretFiles> secrets;
};

struct ShellRun {
  int code = 0;     // exit status; 128 + the signal for a killed command; 1 otherwise
  std::string out;  // the first output_cap bytes of standard output
  std::string err;  // likewise of standard error
  // StdoutStreamTooLong or StderrStreamTooLong when a stream passed its cap (the rest of it was
  // read and dropped, the command ran on).
  std::optional<Error> capture_error;
  bool timed_out = false;  // killed at the time limit
  bool sandboxed = false;  // ran under bubblewrap
  // Everything the command started was ended with it: always under the sandbox; unconfined, when
  // the collector could find every process (false: some may still run).
  bool descendants_ended = false;
  // Why the command was not run at all (one line): the sandbox could not be sure to keep every
  // secret hidden.
  std::optional<std::string> refused;
};

// Runs `bash -c <command>`. Errors: the start failure (bash or bwrap could not be started).
Result<ShellRun> run_shell_command(std::string_view command, const ShellOptions& options);

// Runs the program argv[0] with its arguments in the same way: the same sandbox, environment and
// time limit over its process group. A name without "/" is looked up on PATH first. Errors:
// FileNotFound when it is not found there, or the start failure.
Result<ShellRun> run_agent_program(std::span<const std::string> argv, const ShellOptions& options);

// The environment of the agent's children: the program's own, less what may hold a secret: every
// variable whose name holds KEY, TOKEN, SECRET, PASS, PWD, CREDENTIAL, AUTH, JWT or MNEMONIC, a
// part (cut at "_") that begins with SEED or PRIVATE, a part PAT, or ends in _PK or _SK, in any
// letter case; every RH_* variable; the program's endpoint settings (VELMOR_*_URL and the other
// URL rows of the settings); and any value that holds, anywhere in it, a URL which
// redact_url would change (user information, a query, a key in its path), user information with
// a password without a scheme (a DSN user:pw@tcp(...)), or a password= or pwd= pair. PATH, HOME,
// LANG, LC_*, TERM, TMPDIR, USER, SHELL, LOGNAME, PWD and OLDPWD are always passed on.
std::vector<std::string> agent_child_environment();

// What runs a command under bubblewrap.
struct SandboxPlan {
  std::vector<std::string> argv;  // the bubblewrap command line
  // Secret places that do not exist yet inside the working directory, where the command could
  // make them: each must be there, an empty folder without permissions, when bubblewrap starts
  // (it mounts an empty read-only folder over it) and is removed after the command.
  std::vector<std::string> guards;
};

// The bubblewrap command line that runs `program` (resolved) for `options`. Every secret place of
// the record that exists is hidden by its real path: a folder behind an empty one, a file behind
// /dev/null (which cannot be opened there); every other name of a secret file in the working
// directory or a read-only folder likewise (SecretFiles::other_names); a secret place that does
// not exist yet inside the working directory cannot be made (a guard); every folder from the
// working directory down to a hidden place or a guard is bound onto itself, so that the command
// cannot rename or move it (a mount point cannot be renamed). The command has no capabilities, a
// process namespace and /proc of its own, and a session of its own. Fails with one line why
// (nothing may run): a working directory in a hidden folder, a record that could not read a
// secret folder whole, or a secret whose every name could not be accounted for.
std::expected<SandboxPlan, std::string> shell_sandbox_plan(const ShellOptions& options,
                                                           std::span<const std::string> program);

// Whether bubblewrap can run here, checked once per process with a trial sandbox; when it cannot,
// why (its own message, or that it is not installed).
struct SandboxProbe {
  bool works = false;
  std::string why_not;
};
const SandboxProbe& shell_sandbox_probe();

}  // namespace vmr::agent
