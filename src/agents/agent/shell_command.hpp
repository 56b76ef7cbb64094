// How the coding agent runs a command that the model chose: `bash -c` in the working directory,
// standard input from /dev/null, an environment without the program's secrets, a time limit
// after which the command and everything it started are killed, and, where bubblewrap (`bwrap`)
// can run, a sandbox: the whole file system read-only except the working directory and a
// private /tmp, every secret the program knows hidden (the per-user folder, the signer's key
// pair file, the wallet store, api_key, identity.json, wherever they lie) and so are the user's
// ssh, GnuPG, Solana and cloud credentials; the network kept. Unconfined commands run under a
// collector (core/process.hpp), so that what they start cannot outlive them by leaving their
// process group.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The bubblewrap command line that runs `program` (resolved) for `options`. Every secret place
// that exists is hidden by its real path: a folder behind an empty one, a file behind /dev/null
// (which cannot be opened there): the per-user folder; VELMOR_KEYPAIR's file, the Solana
// default key file and the files given to add_shell_secret_file; the wallet store, api_key and
// identity.json; ~/.ssh, ~/.gnupg, ~/.config/solana, ~/.aws, ~/.azure, ~/.config/gcloud,
// ~/.kube, ~/.oci and ~/.docker, under HOME and under the user's home in the password database;
// and the places GNUPGHOME, AWS_SHARED_CREDENTIALS_FILE, AWS_CONFIG_FILE, AZURE_CONFIG_DIR,
// CLOUDSDK_CONFIG, KUBECONFIG and DOCKER_CONFIG name (secret_files.hpp). A secret inside the
// working directory stays hidden, and so does a hard link of a secret file there or in a
// read-only folder; a working directory inside a hidden folder stays reachable.
std::vector<std::string> shell_sandbox_argv(const ShellOptions& options,
                                            std::span<const std::string> program);

// Whether bubblewrap can run here, checked once per process with a trial sandbox; when it cannot,
// why (its own message, or that it is not installed).
struct SandboxProbe {
  bool works = false;
  std::string why_not;
};
const SandboxProbe& shell_sandbox_probe();

}  // namespace vmr::agent
