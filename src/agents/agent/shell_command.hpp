// How the coding agent runs a command that the model chose: `bash -c` in the working directory,
// standard input from /dev/null, an environment without the program's secrets, a time limit
// after which the command and everything it started are killed, and, where bubblewrap (`bwrap`)
// can run, a sandbox: the whole file system read-only except the working directory and a
// private /tmp, the per-user folder and ~/.config/solana hidden behind empty folders, the
// network kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
};

struct ShellRun {
  int code = 0;     // exit status; 128 + the signal for a killed command; 1 otherwise
  std::string out;  // the first kShellOutputCap bytes of standard output
  std::string err;  // likewise of standard error
  // StdoutStreamTooLong or StderrStreamTooLong when a stream passed its cap (the rest of it was
  // read and dropped, the command ran on).
  std::optional<Error> capture_error;
  bool timed_out = false;  // killed at the time limit, with everything it started
  bool sandboxed = false;  // ran under bubblewrap
};

// Runs `bash -c <command>`. Errors: the start failure (bash or bwrap could not be started).
Result<ShellRun> run_shell_command(std::string_view command, const ShellOptions& options);

// The environment of the agent's children: the program's own, less the program's secrets
// (VELMOR_KEY, every RH_* variable, TELEGRAM_BOT_TOKEN, TGBOT_INTERNAL_SECRET,
// VELMOR_WALLET_PASSWORD).
std::vector<std::string> agent_child_environment();

// Whether bubblewrap can run here, checked once per process with a trial sandbox; when it cannot,
// why (its own message, or that it is not installed).
struct SandboxProbe {
  bool works = false;
  std::string why_not;
};
const SandboxProbe& shell_sandbox_probe();

}  // namespace vmr::agent
