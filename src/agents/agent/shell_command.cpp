#include "agents/agent/shell_command.hpp"

#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "agents/agent/api_key.hpp"
#include "core/keypair_file.hpp"
#include "core/process.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "core/user_dirs.hpp"
#include "core/wallet_store.hpp"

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

// Folders under a home folder that hold the user's keys and credentials: ssh, GnuPG, the Solana
// command line's key pairs, and the cloud command lines' (AWS, Azure, Google Cloud, Kubernetes,
// Oracle Cloud, Docker registries).
constexpr std::array<std::string_view, 9> kHomeSecretFolders = {".ssh",  ".gnupg", ".config/solana",
                                                                ".aws",  ".azure", ".config/gcloud",
                                                                ".kube", ".oci",   ".docker"};
// Variables that move those credentials elsewhere; each names a file or a folder (KUBECONFIG:
// several files separated by ":").
constexpr std::array<std::string_view, 7> kSecretPlaceVariables = {
    "GNUPGHOME",       "AWS_SHARED_CREDENTIALS_FILE",
    "AWS_CONFIG_FILE", "AZURE_CONFIG_DIR",
    "CLOUDSDK_CONFIG", "KUBECONFIG",
    "DOCKER_CONFIG"};
// The per-user folder's secret files besides the wallet store: the service's API key and the
// identity that signs up for one (agents/agent/api_key.hpp).
constexpr std::array<std::string_view, 2> kUserSecretFiles = {kApiKeyFileName, kIdentityFileName};

std::mutex g_named_secrets_mutex;
std::vector<std::string> g_named_secrets;

// A place to hide: the real path of an existing file or folder.
struct SecretPlace {
  std::string path;
  bool folder = false;
};

std::optional<SecretPlace> existing_place(const std::string& path) {
  if (path.empty()) return std::nullopt;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  SecretPlace place{real, false};
  ::free(real);
  struct stat st {};
  if (::stat(place.path.c_str(), &st) != 0) return std::nullopt;
  place.folder = S_ISDIR(st.st_mode);
  return place;
}

// HOME and the user's home in the password database, when they differ.
std::vector<std::string> home_folders() {
  std::vector<std::string> homes;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    homes.emplace_back(home);
  }
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0' &&
      (homes.empty() || homes.front() != found->pw_dir)) {
    homes.emplace_back(found->pw_dir);
  }
  return homes;
}

// Every secret place that exists, each once.
std::vector<SecretPlace> secret_places() {
  std::vector<std::string> paths;
  if (auto dir = user_config_dir()) {
    paths.push_back(*dir);
    paths.push_back(*dir + "/" + std::string(kWalletStoreFileName));
    for (std::string_view name : kUserSecretFiles) paths.push_back(*dir + "/" + std::string(name));
  }
  paths.push_back(setting_value(Setting::ToolServerKeypair));
  if (auto file = default_keypair_path()) paths.push_back(*file);
  {
    const std::lock_guard lock(g_named_secrets_mutex);
    paths.insert(paths.end(), g_named_secrets.begin(), g_named_secrets.end());
  }
  for (const std::string& home : home_folders()) {
    for (std::string_view folder : kHomeSecretFolders) {
      paths.push_back(home + "/" + std::string(folder));
    }
  }
  for (std::string_view name : kSecretPlaceVariables) {
    const char* value = std::getenv(std::string(name).c_str());
    std::string_view rest = value != nullptr ? value : "";
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      paths.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  std::vector<SecretPlace> places;
  for (const std::string& path : paths) {
    auto place = existing_place(path);
    if (!place) continue;
    const bool known = std::any_of(places.begin(), places.end(),
                                   [&](const SecretPlace& p) { return p.path == place->path; });
    if (!known) places.push_back(std::move(*place));
  }
  return places;
}

void hide(std::vector<std::string>& argv, const SecretPlace& place) {
  if (place.folder) {
    argv.insert(argv.end(), {"--tmpfs", place.path});
  } else {
    argv.insert(argv.end(), {"--ro-bind", "/dev/null", place.path});
  }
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

// Keeps the first `cap` bytes of a stream and notes when more came.
class CappedCapture {
 public:
  explicit CappedCapture(size_t cap) : cap_(cap) {}
  std::function<Result<void>(std::string_view)> sink() {
    return [this](std::string_view bytes) -> Result<void> {
      const size_t room = cap_ - text_.size();
      if (bytes.size() > room) over_ = true;
      text_.append(bytes.substr(0, std::min(room, bytes.size())));
      return {};
    };
  }
  std::string take() { return std::move(text_); }
  bool over() const { return over_; }

 private:
  size_t cap_;
  std::string text_;
  bool over_ = false;
};

// The program a child would run for `name`: a name holding "/" as it is, else the first
// executable file of that name in a folder of PATH.
Result<std::string> find_program(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return std::string(name);
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    std::string candidate =
        (dir.empty() ? std::string(".") : std::string(dir)) + "/" + std::string(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return fail(Error::FileNotFound);
}

}  // namespace

std::vector<std::string> agent_child_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!is_secret(*e)) env.emplace_back(*e);
  }
  return env;
}

void add_shell_secret_file(std::string_view path) {
  if (path.empty()) return;
  const std::lock_guard lock(g_named_secrets_mutex);
  g_named_secrets.emplace_back(path);
}

std::vector<std::string> shell_sandbox_argv(const ShellOptions& options,
                                            std::span<const std::string> program) {
  const std::string& workdir = options.workdir;
  std::vector<std::string> argv = {"bwrap", "--ro-bind", "/",     "/",       "--dev",
                                   "/dev",  "--proc",    "/proc", "--tmpfs", "/tmp"};
  // Before the working directory, which may lie inside one of them and stays writable.
  for (const auto& folder : options.read_only)
    argv.insert(argv.end(), {"--ro-bind", folder, folder});
  argv.insert(argv.end(), {"--bind", workdir, workdir});
  const std::vector<SecretPlace> places = secret_places();
  // Inside a hidden folder: hidden with it, unless the working directory brings it back.
  auto in_hidden_folder = [&](const std::string& path) {
    return std::any_of(places.begin(), places.end(), [&](const SecretPlace& p) {
      return p.folder && p.path != path && is_within(path, p.path);
    });
  };
  for (const auto& place : places) {
    if (!in_hidden_folder(place.path)) hide(argv, place);
  }
  // A working directory inside a hidden folder stays reachable, and only it, less its secrets.
  if (std::any_of(places.begin(), places.end(),
                  [&](const SecretPlace& p) { return p.folder && is_within(workdir, p.path); })) {
    argv.insert(argv.end(), {"--bind", workdir, workdir});
    for (const auto& place : places) {
      if (place.path != workdir && is_within(place.path, workdir)) hide(argv, place);
    }
  }
  argv.insert(argv.end(), kSandboxProcessArgs.begin(), kSandboxProcessArgs.end());
  argv.insert(argv.end(), {"--chdir", workdir, "--"});
  argv.insert(argv.end(), program.begin(), program.end());
  return argv;
}

const SandboxProbe& shell_sandbox_probe() {
  static const SandboxProbe probe = probe_sandbox();
  return probe;
}

Result<ShellRun> run_shell_command(std::string_view command, const ShellOptions& options) {
  const std::vector<std::string> argv = {"bash", "-c", std::string(command)};
  return run_agent_program(argv, options);
}

Result<ShellRun> run_agent_program(std::span<const std::string> program,
                                   const ShellOptions& options) {
  if (program.empty()) return fail(Error::InvalidArgument);
  auto found = find_program(program[0]);
  if (!found) return fail(found.error());
  std::vector<std::string> resolved(program.begin(), program.end());
  resolved[0] = std::move(*found);
  const bool sandboxed =
      options.confinement == ShellConfinement::Sandbox && shell_sandbox_probe().works;
  const std::vector<std::string> argv =
      sandboxed ? shell_sandbox_argv(options, resolved) : std::move(resolved);

  CappedCapture out(options.output_cap);
  CappedCapture err(options.output_cap);
  ChildOptions child;
  child.env = agent_child_environment();
  child.cwd = options.workdir;
  child.time_limit_ms = uint64_t{options.time_limit_s} * 1000;
  child.new_process_group = true;
  // The sandbox's own process namespace ends everything with the command.
  child.collect_descendants = !sandboxed;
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
  result.descendants_ended = sandboxed || run->descendants_collected;
  return result;
}

}  // namespace vmr::agent
