// How the coding agent runs a command that the model chose: `bash -c` in the working directory,
// standard input from /dev/null, an environment from a list without secrets, a time limit after
// which the command and everything it started are killed, and, where bubblewrap (`bwrap`) can
// run, a sandbox built from what the command may see (sandbox_view.hpp): an empty home folder
// with the working directory and the toolchain places in it, the rest of the system read-only,
// private /tmp, /dev/shm, /run and XDG_RUNTIME_DIR (no outside Unix socket), no capabilities (also
// when vmr runs as root), its own processes only in /proc, every secret of the task's record
// (secret_files.hpp) in sight hidden and every folder from the working directory down to a
// secret pinned in place; the network kept (abstract sockets with it). Unconfined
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

#include "agents/sandbox/secret_files.hpp"
#include "core/error.hpp"
#include "core/unique_fd.hpp"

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
// (shell_git_config.hpp, from a memory file) bound in, the user's other home folders, /tmp,
// /dev/shm, /run (the resolver's file kept) and XDG_RUNTIME_DIR empty, the rest of the system
// read-only. Every secret place of the record in sight is hidden by its real path: a folder
// behind an empty one, a file behind /dev/null (which cannot be opened there); every other name
// of a secret file in sight likewise (SecretFiles::other_names); every folder in the working
// directory that holds a link on the way to a key file, or where a secret place that does not
// exist yet would be made, is read-only (the working directory itself with its entries bound back
// read-write: SandboxView::changeable); every folder from the working directory down to a hidden
// place or a read-only folder is bound onto itself, so that the command cannot rename or move it (a
// mount point cannot be renamed). Nothing is made on the real file system. The command has no
// capabilities (and, where a user namespace can be made, an empty bounding set), a process
// namespace and /proc of its own, and a session of its own. Fails with one line why (nothing may
// run): a working directory in a hidden folder or holding a home folder, a record that could not
// read a secret folder whole, a secret whose every name could not be accounted for, a working
// directory that must stay as it is with more than 10,000 entries, or a git configuration that
// could not be written.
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

}  // namespace vmr::agent
