#include "agents/agent/shell_command.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>

#include "core/process.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"

extern char** environ;

namespace vmr::agent {
namespace {

// The environment a build needs, passed on whatever the rules below say (and every LC_*), and the
// shell's own working-directory variables.
constexpr std::array<std::string_view, 10> kBuildVariables = {
    "PATH", "HOME", "LANG", "TERM", "TMPDIR", "USER", "SHELL", "LOGNAME", "PWD", "OLDPWD"};

// Words of a variable's name that mark its value as a secret, letter case ignored. The name is
// cut at "_" into parts, and each word counts where it says: anywhere in the name (so BYPASS
// and PASSENGER_* go too: a lost setting costs less than a kept password); at the start of a part
// (SEED_PHRASE, PRIVATE_SEED, PRIVATEKEY, but not PYTHONHASHSEED or GOPRIVATE, which builds read);
// as a whole part (GITHUB_PAT, PAT_TOKEN, but not PATH, PKG_CONFIG_PATH, PATCH_LEVEL); as the last
// part of a longer name (ETH_PK, STRIPE_SK, but not DISK or SK_MODE).
enum class WordAt { Anywhere, PartStart, WholePart, LastPart };
struct SecretWord {
  std::string_view word;
  WordAt at;
};
constexpr std::array<SecretWord, 14> kSecretNameWords = {{
    {"KEY", WordAt::Anywhere},
    {"TOKEN", WordAt::Anywhere},
    {"SECRET", WordAt::Anywhere},
    {"PASS", WordAt::Anywhere},  // PASSWORD, PASSWD, PASSPHRASE, DB_PASS, SSHPASS
    {"PWD", WordAt::Anywhere},   // MYSQL_PWD; the shell's own PWD and OLDPWD pass (above)
    {"CREDENTIAL", WordAt::Anywhere},
    {"AUTH", WordAt::Anywhere},
    {"JWT", WordAt::Anywhere},
    {"MNEMONIC", WordAt::Anywhere},
    {"SEED", WordAt::PartStart},
    {"PRIVATE", WordAt::PartStart},
    {"PAT", WordAt::WholePart},
    {"PK", WordAt::LastPart},
    {"SK", WordAt::LastPart},
}};
constexpr std::string_view kSecretPrefix = "RH_";
constexpr std::string_view kOwnPrefix = "VELMOR_";

// Namespaces of their own for the command's processes, so that they all end with the sandbox and
// /proc shows no process outside it; no capabilities, so that even as root it can neither undo a
// mount nor make one; and a session of its own, so that no command can push keystrokes into the
// user's terminal.
const std::vector<std::string> kSandboxProcessArgs = {"--unshare-pid", "--die-with-parent",
                                                      "--new-session", "--cap-drop", "ALL"};

bool is_scheme_char(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// Whether `name` holds `w.word` where `w.at` says, letter case ignored.
bool name_holds(std::string_view name, const SecretWord& w) {
  if (w.at == WordAt::Anywhere) return contains_folded(name, w.word);
  const bool several = name.find('_') != std::string_view::npos;
  while (true) {
    const size_t cut = name.find('_');
    const std::string_view part = name.substr(0, cut);
    const bool last = cut == std::string_view::npos;
    const bool starts = starts_with_folded(part, w.word);
    const bool whole = starts && part.size() == w.word.size();
    if ((w.at == WordAt::PartStart && starts) || (w.at == WordAt::WholePart && whole) ||
        (w.at == WordAt::LastPart && whole && last && several)) {
      return true;
    }
    if (last) return false;
    name.remove_prefix(cut + 1);
  }
}

// Bytes that end a URL or a word inside a variable's value.
constexpr std::string_view kValueBreak = " \t\r\n\"'";

// A URL anywhere in `value` (after "--url=", inside a jdbc: address, one of a list) that the
// shown form would cut: user information, a query, a key in its path. Each "://" opens one, from
// the scheme right before it to the next blank or quote.
bool holds_keyed_url(std::string_view value) {
  for (size_t mark = value.find("://"); mark != std::string_view::npos;
       mark = value.find("://", mark + 3)) {
    size_t start = mark;
    while (start > 0 && is_scheme_char(value[start - 1])) --start;
    while (start < mark && !is_ascii_letter(value[start])) ++start;
    if (start == mark) continue;
    const size_t end = std::min(value.find_first_of(kValueBreak, mark), value.size());
    const std::string_view url = value.substr(start, end - start);
    if (redact_url(url) != url) return true;
  }
  return false;
}

// User information with a password in a word that is no URL, as a Go DSN writes it
// (user:password@tcp(host:3306)/db): "user:password@" with neither part empty nor holding "/"
// (a folder list or an image name such as host:5000/app@sha256:... is none). The user begins
// after the word's last "=" before it (--dsn=user:...); an image digest (@sha256:) is no host.
bool holds_dsn_password(std::string_view value) {
  size_t i = 0;
  while (i < value.size()) {
    const size_t start = value.find_first_not_of(kValueBreak, i);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(value.find_first_of(kValueBreak, start), value.size());
    const std::string_view word = value.substr(start, end - start);
    i = end;
    const size_t at = word.rfind('@');
    if (word.find("://") != std::string_view::npos || at == std::string_view::npos) continue;
    const std::string_view host = word.substr(at + 1);
    if (host.starts_with("sha256:") || host.starts_with("sha512:")) continue;
    std::string_view userinfo = word.substr(0, at);
    const size_t colon = userinfo.find(':');
    if (colon == std::string_view::npos) continue;
    const size_t equals = userinfo.substr(0, colon).rfind('=');
    const std::string_view user =
        userinfo.substr(equals == std::string_view::npos ? 0 : equals + 1,
                        equals == std::string_view::npos ? colon : colon - equals - 1);
    const std::string_view password = userinfo.substr(colon + 1);
    if (!user.empty() && !password.empty() && user.find('/') == std::string_view::npos &&
        password.find('/') == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// A "password=" or "pwd=" pair in `value` (a query, a connection string, a command's option): a
// key that ends in password, passwd or pwd before an "=", as in db_password=, --passwd=, Pwd=.
bool holds_password_pair(std::string_view value) {
  constexpr std::array<std::string_view, 3> kKeys = {"password", "passwd", "pwd"};
  for (size_t eq = value.find('='); eq != std::string_view::npos; eq = value.find('=', eq + 1)) {
    const std::string_view before = value.substr(0, eq);
    for (std::string_view key : kKeys) {
      if (before.size() >= key.size() &&
          contains_folded(before.substr(before.size() - key.size()), key)) {
        return true;
      }
    }
  }
  return false;
}

// One of the program's own endpoint settings, which may carry a provider's key.
bool is_own_url_setting(std::string_view name) {
  if (!name.starts_with(kOwnPrefix)) return false;
  if (name.ends_with("_URL")) return true;
  const auto rows = all_settings();
  return std::any_of(rows.begin(), rows.end(), [&](const SettingInfo& row) {
    return row.kind == SettingKind::Url && row.env_var == name;
  });
}

// A variable the agent's children do not get: one whose name says it holds a secret, the
// program's endpoint settings, and a value that holds, anywhere (after blanks, an option's "=",
// or inside a list), a URL the shown form would cut, a password in user information, or a
// password pair.
bool is_secret(std::string_view entry) {
  const size_t equals = entry.find('=');
  const std::string_view name = entry.substr(0, equals);
  const std::string_view value =
      equals == std::string_view::npos ? std::string_view() : entry.substr(equals + 1);
  if (name.starts_with("LC_") ||
      std::find(kBuildVariables.begin(), kBuildVariables.end(), name) != kBuildVariables.end()) {
    return false;
  }
  if (name.starts_with(kSecretPrefix) || is_own_url_setting(name)) return true;
  for (const SecretWord& word : kSecretNameWords) {
    if (name_holds(name, word)) return true;
  }
  return holds_keyed_url(value) || holds_dsn_password(value) || holds_password_pair(value);
}

// The folders strictly between `top` and `path` (which lies under it), outermost first.
std::vector<std::string> folders_between(const std::string& top, const std::string& path) {
  std::vector<std::string> folders;
  for (size_t at = path.find('/', top.size() + 1); at != std::string::npos;
       at = path.find('/', at + 1)) {
    folders.push_back(path.substr(0, at));
  }
  return folders;
}

// Where a secret place stands now.
enum class PlaceNow { File, Folder, Missing };

PlaceNow place_now(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return PlaceNow::Missing;
  return S_ISDIR(st.st_mode) ? PlaceNow::Folder : PlaceNow::File;
}

// The mounts that keep the record's secrets from a command in `workdir`, in the order bubblewrap
// must make them: the pins first, so that the hiding mounts land on them.
struct Hiding {
  std::vector<std::string> pins;     // bound onto themselves
  std::vector<std::string> folders;  // behind an empty folder
  std::vector<std::string> files;    // behind /dev/null
  std::vector<std::string> guards;   // missing: an empty read-only folder in their place

  void pin_on_the_way(const std::string& workdir, const std::string& path) {
    if (path == workdir || !path_within(path, workdir)) return;
    for (std::string& folder : folders_between(workdir, path)) pins.push_back(std::move(folder));
  }

  // A missing place inside the working directory: the first part of it that is missing gets a
  // guard; what stands on the way is pinned (a file there too, so that it cannot be replaced by a
  // folder).
  void guard(const std::string& workdir, const std::string& path) {
    if (path == workdir || !path_within(path, workdir)) return;
    for (size_t at = path.find('/', workdir.size() + 1);; at = path.find('/', at + 1)) {
      std::string part = path.substr(0, at);
      struct stat st {};
      if (::lstat(part.c_str(), &st) != 0) {
        guards.push_back(std::move(part));
        return;
      }
      if (at == std::string::npos) {
        // Made since it was found missing: hidden like any place.
        (S_ISDIR(st.st_mode) ? folders : files).push_back(std::move(part));
        return;
      }
      const bool folder = S_ISDIR(st.st_mode);
      pins.push_back(std::move(part));
      if (!folder) return;
    }
  }

  void append_to(std::vector<std::string>& argv) {
    // Outer folders before inner ones.
    std::sort(pins.begin(), pins.end(),
              [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    pins.erase(std::unique(pins.begin(), pins.end()), pins.end());
    for (const std::string& pin : pins) argv.insert(argv.end(), {"--bind", pin, pin});
    for (const std::string& folder : folders) argv.insert(argv.end(), {"--tmpfs", folder});
    for (const std::string& file : files) argv.insert(argv.end(), {"--ro-bind", "/dev/null", file});
    std::sort(guards.begin(), guards.end());
    guards.erase(std::unique(guards.begin(), guards.end()), guards.end());
    for (const std::string& guard : guards) {
      argv.insert(argv.end(), {"--tmpfs", guard, "--remount-ro", guard});
    }
  }
};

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

std::expected<SandboxPlan, std::string> shell_sandbox_plan(const ShellOptions& options,
                                                           std::span<const std::string> program) {
  const std::string& workdir = options.workdir;
  std::shared_ptr<const SecretFiles> record = options.secrets;
  if (!record) record = current_task_secrets();
  if (!record) record = std::make_shared<const SecretFiles>();
  if (auto folder = record->hidden_folder_around(workdir)) {
    return std::unexpected("the working directory " + workdir + " lies in " + *folder +
                           ", which is hidden");
  }
  if (const auto& why = record->incomplete()) {
    return std::unexpected(*why + "; the other names of its secret files cannot be ruled out");
  }
  std::vector<std::string> roots = options.read_only;
  roots.push_back(workdir);
  auto names = record->other_names(roots);
  if (!names) return std::unexpected(std::move(names.error()));

  SandboxPlan plan;
  std::vector<std::string>& argv = plan.argv;
  argv = {"bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"};
  // Before the working directory, which may lie inside one of them and stays writable.
  for (const auto& folder : options.read_only)
    argv.insert(argv.end(), {"--ro-bind", folder, folder});
  argv.insert(argv.end(), {"--bind", workdir, workdir});

  const std::vector<SecretPlace>& places = record->places();
  std::vector<PlaceNow> now;
  now.reserve(places.size());
  for (const SecretPlace& place : places) now.push_back(place_now(place.path));
  // Inside a place that is hidden as a whole (a folder, or a missing place that gets a guard).
  auto covered = [&](const std::string& path) {
    for (size_t i = 0; i < places.size(); ++i) {
      if (now[i] != PlaceNow::File && places[i].path != path && path_within(path, places[i].path)) {
        return true;
      }
    }
    return false;
  };
  Hiding hiding;
  for (size_t i = 0; i < places.size(); ++i) {
    const std::string& path = places[i].path;
    if (covered(path)) continue;
    switch (now[i]) {
      case PlaceNow::Folder:
        hiding.folders.push_back(path);
        hiding.pin_on_the_way(workdir, path);
        break;
      case PlaceNow::File:
        hiding.files.push_back(path);
        hiding.pin_on_the_way(workdir, path);
        break;
      case PlaceNow::Missing:
        // Elsewhere the file system is read-only, or /tmp private: nothing made there stays.
        hiding.guard(workdir, path);
        break;
    }
  }
  for (std::string& name : *names) hiding.files.push_back(std::move(name));
  hiding.append_to(argv);
  plan.guards = std::move(hiding.guards);

  argv.insert(argv.end(), kSandboxProcessArgs.begin(), kSandboxProcessArgs.end());
  argv.insert(argv.end(), {"--chdir", workdir, "--"});
  argv.insert(argv.end(), program.begin(), program.end());
  return plan;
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
  std::vector<std::string> argv = std::move(resolved);
  std::vector<std::string> guards;
  if (sandboxed) {
    auto plan = shell_sandbox_plan(options, argv);
    if (!plan) {
      ShellRun refused;
      refused.code = 1;
      refused.sandboxed = true;
      refused.refused = std::move(plan.error());
      return refused;
    }
    argv = std::move(plan->argv);
    // Without permissions, so that one left behind by a run that was killed is known as such
    // (secret_files.hpp). One that could not be made fails the sandbox, and nothing runs.
    for (const std::string& guard : plan->guards) {
      if (::mkdir(guard.c_str(), 0) == 0) guards.push_back(guard);
    }
  }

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
  for (auto it = guards.rbegin(); it != guards.rend(); ++it) ::rmdir(it->c_str());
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
