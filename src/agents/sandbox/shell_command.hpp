// How the coding agent runs a command that the model chose: `bash -c` in the working directory,
// standard input empty (/dev/null, or under the sandbox the pipe bubblewrap read its options
// from), an environment from a list without secrets, a time limit after
// which the command and everything it started are killed, and a sandbox that bubblewrap (`bwrap`)
// builds from what the command may see (sandbox_view.hpp): an empty home folder
// with the working directory and the toolchain places in it, the rest of the system read-only,
// private /tmp, /dev/shm, /run and XDG_RUNTIME_DIR (no outside Unix socket), no capabilities (also
// when vmr runs as root), its own processes only in /proc, every secret of the task's record
// (secret_files.hpp) in sight hidden and every folder from the working directory down to a
// secret pinned in place; a network of its own with only loopback unless the user shares theirs.
// Where bubblewrap cannot build it, no command runs unless the user's own setting allows it
// unconfined. Every command runs under a collector (core/process.hpp), so that nothing it starts
// outlives the call: not by leaving its process group, and under the sandbox not past the end of
// its process namespace.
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

#include "agents/sandbox/secret_files.hpp"
#include "core/error.hpp"
#include "core/unique_fd.hpp"

namespace vmr::agent {

// Cap on what is kept of each of a command's two output streams.
inline constexpr size_t kShellOutputCap = 524288;

enum class ShellConfinement {
  // Under bubblewrap. Where it cannot run here, nothing runs, unless the user's own setting
  // VELMOR_AGENT_UNCONFINED=1 lets the command run unconfined.
  Sandbox,
  Unconfined,  // never sandboxed: the tests of the unconfined road
};

struct ShellOptions {
  // The work folder: where the command runs, and under the sandbox the one folder it may change
  // (besides its private scratch folders).
  std::string workdir;
  // Where the command runs instead, when it is not the work folder: a folder in it or one of
  // `read_only` (a project check whose marker lies above the work folder).
  std::string directory;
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
  // Everything the command started was ended with it by the time the run returned: always under
  // the sandbox (its process namespace was empty); unconfined, when the collector could find every
  // process (false: some may still run).
  bool descendants_ended = false;
  // Why the command was not run at all (one line): there is no sandbox here and the user did not
  // allow commands without it, or the sandbox could not be sure to keep every secret hidden.
  std::optional<std::string> refused;
};

// Runs `bash -c <command>`. Errors: the start failure (bash or bwrap could not be started).
Result<ShellRun> run_shell_command(std::string_view command, const ShellOptions& options);

// Runs the program argv[0] with its arguments in the same way: the same sandbox, environment and
// time limit over its process group. A name without "/" is looked up on PATH first. Errors:
// FileNotFound when it is not found there, or the start failure.
Result<ShellRun> run_agent_program(std::span<const std::string> argv, const ShellOptions& options);

// The environment of the agent's children, from a list: the variables a build needs (PATH, HOME,
// USER, LANG, the LC_* of the locale, TERM, TZ, TMPDIR, compilers and their flags, the usual
// toolchain homes, proxies, CA bundles; shell_command.cpp) and those VELMOR_AGENT_SHELL_VARIABLES
// names (separated by commas), but never the program's own secrets (the settings marked secret,
// core/settings.hpp) nor a value that holds one of them; each only when its value holds, nowhere
// in it, a URL which redact_url would change (user information, a query, a key in its path), user
// information with a password without a scheme (a DSN user:pw@tcp(...)), a password= or pwd=
// pair, a key written as bytes (32 or more numbers from 0 to 255 in a row) or in hexadecimal (0x
// and 64 or more digits), a recovery phrase (12 or more BIP-39 words in a row) or a JSON value
// with a key, secret, token or password field.
std::vector<std::string> agent_child_environment();

// What runs a command under bubblewrap.
struct SandboxPlan {
  std::vector<std::string> argv;  // the bubblewrap command line
  // Files the command line names by descriptor (--ro-bind-data), for the child to inherit;
  // bubblewrap reads and closes them.
  std::vector<UniqueFd> files;
};

// The bubblewrap command line that runs `program` (resolved) for `options`, built from what the
// command may see (sandbox_view.hpp): an empty home folder with the working directory
// (read-write), the toolchain places (read-only) and a git configuration written from the user's
// (shell_git_config.hpp, from a memory file) bound in, the system folders of a list read-only
// less what others may not read in them, and the user's other home folders, /tmp, /var, /dev/shm,
// /run (the resolver's file kept), XDG_RUNTIME_DIR and the like empty. Every secret place of the
// record in sight is hidden by its real path: a folder behind an empty one, a file behind /dev/null
// (which cannot be opened there); every other name of a secret file in sight likewise
// (SecretFiles::other_names); every folder in the working directory that holds a link on the way to
// a key file, or where a secret place that does not exist yet would be made, is read-only (the
// working directory itself with its entries bound back read-write: SandboxView::changeable); the
// git places of the task's repositories in it (git_guard.hpp) are bound read-only onto themselves;
// every folder from the working directory down to a hidden place, a read-only folder or a git
// place is bound onto itself, so that the command cannot rename or move it (a mount point cannot be
// renamed). Nothing
// is made on the real file system. The command has no capabilities (and, where a user namespace can
// be made, an empty bounding set), a process namespace and /proc of its own, a network of its own
// with only loopback (unless shell_network_shared), and a session of its own. Fails with one line
// why (nothing may run): a working directory in a hidden folder or holding a home folder, a record
// that could not read a secret folder whole, a folder to run in that the command does not see, a
// secret whose every name could not be accounted for, a working directory that must stay as it is
// with more than 10,000 entries, a search for the git repositories in it that could not finish, or
// a git configuration that could not be written.
std::expected<SandboxPlan, std::string> shell_sandbox_plan(const ShellOptions& options,
                                                           std::span<const std::string> program);

// Whether bubblewrap can run here, checked once per process with a trial sandbox; when it cannot,
// why (its own message, or that it is not installed).
struct SandboxProbe {
  bool works = false;
  bool own_users = false;  // with a user namespace of its own (an empty capability bounding set)
  std::string why_not;
};
const SandboxProbe& shell_sandbox_probe();

// Replaces what shell_sandbox_probe finds (none: the trial sandbox's own finding again), for the
// tests of a machine where bubblewrap cannot run. Not while a command runs.
void set_shell_sandbox_probe_for_testing(std::optional<SandboxProbe> probe);

// The user's own setting VELMOR_AGENT_NETWORK=1: sandboxed commands share the user's network
// (its loopback services, abstract Unix sockets, every address it reaches); otherwise they have a
// network of their own with only loopback.
bool shell_network_shared();

// The user's own setting VELMOR_AGENT_UNCONFINED=1: commands may run unconfined where bubblewrap
// cannot build the sandbox.
bool shell_unconfined_allowed();

// The line the user's terminal shows when a task starts and bubblewrap cannot build the sandbox:
// why, and that no command runs, or that commands run unconfined as the user's setting allows;
// none when the sandbox can be built.
std::optional<std::string> shell_confinement_notice();

// What a task does before any of its tools runs (SecretTask, as the task starts, the one place
// every road into the agent's tools passes): makes the process undumpable, so that no
// process of the same user reads its environment or memory through /proc, and prints
// shell_confinement_notice when there is one.
void begin_shell_task();

}  // namespace vmr::agent
