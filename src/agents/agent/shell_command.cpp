#include "agents/agent/shell_command.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "core/process.hpp"
#include "core/strings.hpp"
#include "core/user_dirs.hpp"

extern char** environ;

namespace vmr::agent {
namespace {

constexpr std::array<std::string_view, 4> kSecretVariables = {
    "VELMOR_KEY", "TELEGRAM_BOT_TOKEN", "TGBOT_INTERNAL_SECRET", "VELMOR_WALLET_PASSWORD"};
constexpr std::string_view kSecretPrefix = "RH_";

// Namespaces of their own for the command's processes, so that they all end with the sandbox, and
// a session of its own, so that no command can push keystrokes into the user's terminal.
const std::vector<std::string> kSandboxProcessArgs = {"--unshare-pid", "--die-with-parent",
                                                      "--new-session"};

bool is_secret(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  return name.starts_with(kSecretPrefix) ||
         std::find(kSecretVariables.begin(), kSecretVariables.end(), name) !=
             kSecretVariables.end();
}

// `inner` is `outer` or lies under it.
bool is_within(const std::string& inner, const std::string& outer) {
  return inner == outer ||
         (inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/');
}

// The real path of an existing folder.
std::optional<std::string> real_folder(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string out = real;
  ::free(real);
  struct stat st {};
  if (::stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return out;
}

// The folders a sandboxed command must not see: the per-user folder (keys, wallets) and the Solana
// command line's key pairs. Those that do not exist have nothing to hide.
std::vector<std::string> hidden_folders() {
  std::vector<std::string> candidates;
  if (auto dir = user_config_dir()) candidates.push_back(*dir);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    candidates.push_back(std::string(home) + "/.config/solana");
  }
  std::vector<std::string> folders;
  for (const auto& c : candidates) {
    if (auto real = real_folder(c)) folders.push_back(std::move(*real));
  }
  return folders;
}

std::vector<std::string> sandbox_argv(const std::string& workdir, std::string_view command) {
  std::vector<std::string> argv = {"bwrap",  "--ro-bind", "/",     "/",       "--dev",
                                   "/dev",   "--proc",    "/proc", "--tmpfs", "/tmp",
                                   "--bind", workdir,     workdir};
  bool workdir_hidden = false;
  for (const auto& folder : hidden_folders()) {
    argv.insert(argv.end(), {"--tmpfs", folder});
    workdir_hidden = workdir_hidden || is_within(workdir, folder);
  }
  // A working directory inside a hidden folder stays reachable, and only it.
  if (workdir_hidden) argv.insert(argv.end(), {"--bind", workdir, workdir});
  argv.insert(argv.end(), kSandboxProcessArgs.begin(), kSandboxProcessArgs.end());
  argv.insert(argv.end(), {"--chdir", workdir, "--", "bash", "-c", std::string(command)});
  return argv;
}

SandboxProbe probe_sandbox() {
  std::vector<std::string> argv = {"bwrap", "--ro-bind", "/",     "/",       "--dev",
                                   "/dev",  "--proc",    "/proc", "--tmpfs", "/tmp"};
  argv.insert(argv.end(), kSandboxProcessArgs.begin(), kSandboxProcessArgs.end());
  argv.insert(argv.end(), {"--", "true"});
  ChildOptions options;
  options.max_stdout = 4096;
  options.max_stderr = 4096;
  options.time_limit_ms = 10000;
  auto run = run_child(argv, options);
  if (!run) {
    return {false, run.error() == Error::FileNotFound
                       ? "bubblewrap (bwrap) is not installed"
                       : "bwrap cannot start: " + std::string(error_name(run.error()))};
  }
  if (run->exited_ok()) return {true, {}};
  std::string why(trim(first_line(run->err), " \t\r"));
  if (why.empty()) why = "bwrap failed to set up a trial sandbox";
  return {false, why};
}

// Keeps the first kShellOutputCap bytes of a stream and notes when more came.
class CappedCapture {
 public:
  std::function<Result<void>(std::string_view)> sink() {
    return [this](std::string_view bytes) -> Result<void> {
      const size_t room = kShellOutputCap - text_.size();
      if (bytes.size() > room) over_ = true;
      text_.append(bytes.substr(0, std::min(room, bytes.size())));
      return {};
    };
  }
  std::string take() { return std::move(text_); }
  bool over() const { return over_; }

 private:
  std::string text_;
  bool over_ = false;
};

}  // namespace

std::vector<std::string> agent_child_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!is_secret(*e)) env.emplace_back(*e);
  }
  return env;
}

const SandboxProbe& shell_sandbox_probe() {
  static const SandboxProbe probe = probe_sandbox();
  return probe;
}

Result<ShellRun> run_shell_command(std::string_view command, const ShellOptions& options) {
  const bool sandboxed =
      options.confinement == ShellConfinement::Sandbox && shell_sandbox_probe().works;
  const std::vector<std::string> argv =
      sandboxed ? sandbox_argv(options.workdir, command)
                : std::vector<std::string>{"bash", "-c", std::string(command)};

  CappedCapture out;
  CappedCapture err;
  ChildOptions child;
  child.env = agent_child_environment();
  child.cwd = options.workdir;
  child.time_limit_ms = uint64_t{options.time_limit_s} * 1000;
  child.new_process_group = true;
  child.stdout_sink = out.sink();
  child.stderr_sink = err.sink();
  auto run = run_child(argv, child);
  if (!run) return fail(run.error());

  ShellRun result;
  switch (run->ending) {
    case ChildResult::Ending::Exited:
      result.code = run->code;
      break;
    case ChildResult::Ending::Signaled:
      result.code = 128 + run->code;
      break;
    default:
      result.code = 1;
  }
  if (out.over()) {
    result.capture_error = Error::StdoutStreamTooLong;
  } else if (err.over()) {
    result.capture_error = Error::StderrStreamTooLong;
  }
  result.out = out.take();
  result.err = err.take();
  result.timed_out = run->timed_out;
  result.sandboxed = sandboxed;
  return result;
}

}  // namespace vmr::agent
