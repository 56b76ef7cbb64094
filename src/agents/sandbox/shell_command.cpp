#include "agents/sandbox/shell_command.hpp"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>

#include "agents/sandbox/sandbox_view.hpp"
#include "agents/sandbox/shell_git_config.hpp"
#include "agents/sandbox/tool_paths.hpp"
#include "core/json_util.hpp"
#include "core/key_shapes.hpp"
#include "core/output.hpp"
#include "core/process.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"

extern char** environ;

namespace vmr::agent {
namespace {

// The variables a build needs, the only ones the agent's children get besides those the user
// adds (VELMOR_AGENT_SHELL_VARIABLES): the user and the shell, locale and terminal, compilers and
// their flags, the usual toolchain homes and caches, proxies and CA bundles.
constexpr std::string_view kBuildVariables[] = {
    "PATH", "HOME", "USER", "LOGNAME", "SHELL", "PWD", "OLDPWD", "TMPDIR", "TZ", "TERM",
    "COLORTERM", "NO_COLOR", "LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_TIME",
    "LC_COLLATE", "LC_MONETARY", "LC_MESSAGES", "LC_PAPER", "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE",
    "LC_MEASUREMENT", "LC_IDENTIFICATION", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "MANPATH",
    "SOURCE_DATE_EPOCH", "CI", "DEBIAN_FRONTEND",
    // C and C++ compilers, their tools and flags, make and CMake
    "CC", "CXX", "CPP", "LD", "AR", "AS", "NM", "RANLIB", "STRIP", "OBJCOPY", "OBJDUMP", "FC",
    "CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS", "LDLIBS", "FFLAGS", "ARFLAGS", "MAKE", "MAKEFLAGS",
    "GNUMAKEFLAGS", "CMAKE_GENERATOR", "CMAKE_BUILD_PARALLEL_LEVEL", "CMAKE_PREFIX_PATH",
    "CMAKE_BUILD_TYPE", "CTEST_PARALLEL_LEVEL", "PKG_CONFIG", "PKG_CONFIG_PATH",
    "PKG_CONFIG_LIBDIR", "CCACHE_DIR", "LD_LIBRARY_PATH", "LIBRARY_PATH", "CPATH", "C_INCLUDE_PATH",
    "CPLUS_INCLUDE_PATH",
    // Rust
    "CARGO_HOME", "RUSTUP_HOME", "RUSTUP_TOOLCHAIN", "RUSTFLAGS", "RUSTDOCFLAGS", "RUSTC",
    "RUSTC_WRAPPER", "CARGO_TARGET_DIR", "CARGO_BUILD_JOBS", "CARGO_INCREMENTAL",
    "CARGO_TERM_COLOR", "RUST_BACKTRACE",
    // Go
    "GOPATH", "GOROOT", "GOBIN", "GOFLAGS", "GOCACHE", "GOMODCACHE", "GOPROXY", "GOPRIVATE",
    "GONOPROXY", "GONOSUMDB", "GOSUMDB", "GOTOOLCHAIN", "GO111MODULE", "CGO_ENABLED", "GOOS",
    "GOARCH",
    // Node
    "NODE_PATH", "NODE_OPTIONS", "NODE_ENV", "NPM_CONFIG_CACHE", "NPM_CONFIG_PREFIX",
    "npm_config_cache", "NVM_DIR", "NVM_BIN", "PNPM_HOME", "YARN_CACHE_FOLDER",
    // Python
    "PYTHONPATH", "PYTHONHOME", "PYTHONDONTWRITEBYTECODE", "PYTHONUNBUFFERED", "PYTHONHASHSEED",
    "PYTHONIOENCODING", "VIRTUAL_ENV", "CONDA_PREFIX", "PIP_CACHE_DIR", "PIP_INDEX_URL",
    "PIP_EXTRA_INDEX_URL", "PIP_NO_CACHE_DIR", "UV_CACHE_DIR",
    // Java, .NET, Zig, Ruby, Perl
    "JAVA_HOME", "JDK_HOME", "MAVEN_HOME", "M2_HOME", "MAVEN_OPTS", "GRADLE_HOME",
    "GRADLE_USER_HOME", "GRADLE_OPTS", "CLASSPATH", "DOTNET_ROOT", "DOTNET_CLI_TELEMETRY_OPTOUT",
    "ZIG_GLOBAL_CACHE_DIR", "ZIG_LOCAL_CACHE_DIR", "GEM_HOME", "GEM_PATH", "BUNDLE_PATH",
    "PERL5LIB",
    // proxies (a value with user information is dropped below) and CA bundles
    "http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
    "FTP_PROXY", "ALL_PROXY", "NO_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE",
    "REQUESTS_CA_BUNDLE", "NODE_EXTRA_CA_CERTS", "GIT_SSL_CAINFO"};

// A value of the program's own secrets at least this long is looked for inside other values too
// (a shorter one would be found by chance).
constexpr size_t kSecretValueMin = 8;
// Fields of a JSON value that hold a secret, letter case ignored, anywhere in the field's name.
constexpr std::string_view kSecretFields[] = {"key", "secret", "token", "password", "passwd"};

// Namespaces of their own for the command's processes, so that they all end with the sandbox and
// /proc shows no process outside it; no capabilities, so that even as root it can neither undo a
// mount nor make one; and a session of its own, so that no command can push keystrokes into the
// user's terminal.
const std::vector<std::string> kSandboxProcessArgs = {"--unshare-pid", "--die-with-parent",
                                                      "--new-session", "--cap-drop", "ALL"};
// Where the machine allows it, a user namespace of its own too, which empties the capability
// bounding set (as root the command could otherwise regain capabilities through a program that
// carries them), and no further one inside.
const std::vector<std::string> kSandboxUserArgs = {"--unshare-user", "--disable-userns"};
// A network namespace of its own with only loopback: no service on the machine's loopback, no
// abstract Unix socket and no address outside (a cloud's metadata service) is in reach, unless
// the user shares the network (VELMOR_AGENT_NETWORK=1).
constexpr std::string_view kSandboxNetworkArg = "--unshare-net";
// The resolver's configuration, which may lead into /run.
constexpr std::string_view kResolverFile = "/etc/resolv.conf";

bool is_scheme_char(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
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

// Whether the JSON value `j` has a field, at any depth, whose name holds a secret's word.
bool json_holds_secret_field(const Json& j, int depth) {
  if (depth > 64) return true;
  if (j.is_object()) {
    for (const auto& [name, member] : j.items()) {
      for (std::string_view word : kSecretFields) {
        if (contains_folded(name, word)) return true;
      }
      if (json_holds_secret_field(member, depth + 1)) return true;
    }
  } else if (j.is_array()) {
    for (const Json& member : j) {
      if (json_holds_secret_field(member, depth + 1)) return true;
    }
  }
  return false;
}

// A JSON object or array with a key, secret, token or password field.
bool holds_secret_json(std::string_view value) {
  const std::string_view text = trim(value, " \t\r\n");
  if (!text.starts_with('{') && !text.starts_with('[')) return false;
  const auto parsed = json_parse(text);
  return parsed && json_holds_secret_field(*parsed, 0);
}

// A value the agent's children do not get: one that holds, anywhere (after blanks, an option's
// "=", or inside a list), a URL the shown form would cut, a password in user information, a
// password pair, a key in any of its shapes (core/key_shapes.hpp: bytes, hexadecimal, base58, a
// recovery phrase, an API key or a bot token), or a JSON value with a secret field.
bool holds_secret_value(std::string_view value) {
  return holds_keyed_url(value) || holds_dsn_password(value) || holds_password_pair(value) ||
         holds_key(value) || holds_secret_json(value);
}

// The program's own secrets (the settings marked secret): their variables' names, and the values
// they hold of at least kSecretValueMin bytes.
struct ProgramSecrets {
  std::vector<std::string_view> names;
  std::vector<std::string> values;

  ProgramSecrets() {
    for (const SettingInfo& info : all_settings()) {
      if (!info.secret || info.env_var.empty()) continue;
      names.push_back(info.env_var);
      const char* now = std::getenv(std::string(info.env_var).c_str());
      for (const std::optional<std::string>& value :
           {current_settings().variable(info.setting),
            now != nullptr ? std::optional<std::string>(now) : std::nullopt}) {
        if (value && value->size() >= kSecretValueMin) values.push_back(*value);
      }
    }
  }

  bool named(std::string_view name) const {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  bool within(std::string_view value) const {
    return std::any_of(values.begin(), values.end(), [&](const std::string& secret) {
      return value.find(secret) != std::string_view::npos;
    });
  }
};

// The names the user adds with VELMOR_AGENT_SHELL_VARIABLES, separated by commas.
std::vector<std::string> added_variables() {
  std::vector<std::string> names;
  const std::string text = current_settings().value(Setting::AgentShellVariables);
  std::string_view list = text;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view name = trim(list.substr(0, comma), " \t");
    if (!name.empty()) names.emplace_back(name);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return names;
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

// Entries of the work folder bound back read-write when the work folder itself must stay as it
// is, at most.
constexpr size_t kFrozenEntriesMax = 10000;

// The mounts inside the work folder and the hiding mounts, in the order bubblewrap must make
// them: the binds inside the work folder outer first (each from the real file system, so an outer
// one made later would cover an inner one), then the hiding mounts on top.
struct Hiding {
  const SandboxView& view;
  std::string workdir;
  std::vector<std::string> read_only;  // folders in the work folder the command may not change
  std::vector<std::string> pins;       // bound onto themselves
  std::vector<std::string> folders;    // behind an empty folder
  std::vector<std::string> files;      // behind /dev/null

  // Pins every folder strictly between the work folder and `path`, so that none can be renamed.
  void pin_on_the_way(const std::string& path) {
    if (path == workdir || !path_is_within(path, workdir)) return;
    for (std::string& folder : folders_between(workdir, path)) pins.push_back(std::move(folder));
  }

  // Fails with why when the work folder must stay as it is and holds too many entries.
  std::optional<std::string> append_to(std::vector<std::string>& argv) {
    std::vector<std::string> binds = pins;
    for (const std::string& folder : read_only) {
      if (folder != workdir) binds.push_back(folder);
    }
    if (std::find(read_only.begin(), read_only.end(), workdir) != read_only.end()) {
      // A mount point cannot be made on a link, so the work folder is read-only and what is in it
      // is bound back read-write: its links cannot be repointed, nothing new appears at its top.
      argv.insert(argv.end(), {"--ro-bind", workdir, workdir});
      if (DIR* dir = ::opendir(workdir.c_str())) {
        size_t count = 0;
        while (const dirent* e = ::readdir(dir)) {
          const std::string_view name = e->d_name;
          if (name == "." || name == "..") continue;
          const std::string path = workdir + "/" + std::string(name);
          if (!view.changeable(path, read_only)) continue;
          if (++count > kFrozenEntriesMax) break;
          binds.push_back(path);
        }
        ::closedir(dir);
        if (count > kFrozenEntriesMax) {
          return workdir + " holds more than " + std::to_string(kFrozenEntriesMax) +
                 " entries and must stay as it is (a key path leads through it)";
        }
      }
    }
    std::sort(binds.begin(), binds.end(), [](const std::string& a, const std::string& b) {
      const auto depth = [](const std::string& p) { return std::count(p.begin(), p.end(), '/'); };
      return depth(a) != depth(b) ? depth(a) < depth(b) : a < b;
    });
    binds.erase(std::unique(binds.begin(), binds.end()), binds.end());
    for (const std::string& bind : binds) {
      const bool ro = !view.changeable(bind, read_only);
      argv.insert(argv.end(), {ro ? "--ro-bind" : "--bind", bind, bind});
    }
    for (const std::string& folder : folders) argv.insert(argv.end(), {"--tmpfs", folder});
    for (const std::string& file : files) argv.insert(argv.end(), {"--ro-bind", "/dev/null", file});
    return std::nullopt;
  }
};

// Whether a trial sandbox with `extra` arguments runs; when not, bwrap's reason.
SandboxProbe try_sandbox(const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"bwrap", "--ro-bind", "/",     "/",       "--dev",
                                   "/dev",  "--proc",    "/proc", "--tmpfs", "/tmp"};
  argv.insert(argv.end(), kSandboxProcessArgs.begin(), kSandboxProcessArgs.end());
  argv.emplace_back(kSandboxNetworkArg);
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.insert(argv.end(), {"--", "true"});
  ChildOptions options;
  options.max_stdout = 4096;
  options.max_stderr = 4096;
  options.time_limit_ms = 10000;
  auto run = run_child(argv, options);
  if (!run) {
    return {false, false,
            run.error() == Error::FileNotFound
                ? "bubblewrap (bwrap) is not installed"
                : "bwrap cannot start: " + std::string(error_name(run.error()))};
  }
  if (run->exited_ok()) return {true, !extra.empty(), {}};
  std::string why(trim(first_line(run->err), " \t\r"));
  if (why.empty()) why = "bwrap failed to set up a trial sandbox";
  return {false, false, why};
}

SandboxProbe probe_sandbox() {
  SandboxProbe own_users = try_sandbox(kSandboxUserArgs);
  return own_users.works ? own_users : try_sandbox({});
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

// What the tests put in place of the trial sandbox's finding.
std::optional<SandboxProbe> g_probe_for_testing;

}  // namespace

std::vector<std::string> agent_child_environment() {
  const std::vector<std::string> added = added_variables();
  const ProgramSecrets secrets;
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = entry.substr(0, equals);
    const bool listed = std::find(std::begin(kBuildVariables), std::end(kBuildVariables), name) !=
                            std::end(kBuildVariables) ||
                        std::find(added.begin(), added.end(), name) != added.end();
    const std::string_view value = entry.substr(equals + 1);
    if (listed && !secrets.named(name) && !secrets.within(value) && !holds_secret_value(value)) {
      env.emplace_back(entry);
    }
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
  if (auto home = record->home_within(workdir)) {
    return std::unexpected("the working directory " + workdir + " holds the home folder " + *home +
                           ", which the shell does not see");
  }
  if (const auto& why = record->incomplete()) {
    return std::unexpected(*why + "; the other names of its secret files cannot be ruled out");
  }
  const SandboxView view(record, workdir, options.read_only);
  if (auto place = view.emptied_within_workdir()) {
    return std::unexpected("the working directory " + workdir + " is or holds " + *place +
                           ", which the shell sees empty");
  }
  // A folder shown read-only is never one that holds a home folder.
  if (!options.directory.empty() && !view.in_sight(options.directory)) {
    return std::unexpected("the command would run in " + options.directory +
                           ", which the shell does not see");
  }
  auto system = view.system_hiding();
  if (!system) return std::unexpected(std::move(system.error()));
  std::vector<std::string> roots = view.read_only();
  roots.push_back(workdir);
  for (const ShownPlace& place : view.home_places()) roots.push_back(place.source);
  // A system place the user shows inside an emptied folder is seen, although what holds it is
  // not: its names are searched, not taken as accounted for.
  for (const std::string& folder : view.system_folders()) {
    const bool in_emptied =
        std::any_of(view.emptied().begin(), view.emptied().end(),
                    [&](const std::string& emptied) { return path_is_within(folder, emptied); });
    if (in_emptied) roots.push_back(folder);
  }
  // What the command does not see is searched too, so that a link there is accounted for: the
  // home folder first, where the user's links are, the other home folders last.
  std::vector<std::string> unseen = view.emptied();
  std::stable_partition(unseen.begin(), unseen.end(), [&](const std::string& folder) {
    const auto& others = record->other_homes();
    return std::find(others.begin(), others.end(), folder) == others.end();
  });
  auto names = record->other_names(roots, unseen);
  if (!names) return std::unexpected(std::move(names.error()));
  auto sockets = view.hidden_sockets();
  if (!sockets) return std::unexpected(std::move(sockets.error()));

  SandboxPlan plan;
  std::vector<std::string>& argv = plan.argv;
  // The root is bubblewrap's own empty folder: only what is listed is there.
  argv = {"bwrap", "--dev", "/dev", "--proc", "/proc"};
  // The system folders read-only and the emptied folders, outer ones first, so that an emptied
  // folder in a system folder (XDG_RUNTIME_DIR in /opt) and a system folder the user shows in an
  // emptied one are each made in the other.
  std::vector<std::pair<std::string, bool>> folders;  // path, whether emptied
  for (const std::string& folder : view.system_folders()) folders.emplace_back(folder, false);
  for (const std::string& folder : view.emptied()) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.emplace_back(folder, true);
  }
  std::stable_sort(folders.begin(), folders.end(),
                   [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });
  for (const auto& [folder, emptied] : folders) {
    if (emptied) {
      argv.insert(argv.end(), {"--tmpfs", folder});
    } else {
      argv.insert(argv.end(), {"--ro-bind", folder, folder});
    }
  }
  for (const ShownLink& link : view.system_links()) {
    argv.insert(argv.end(), {"--symlink", link.target, link.path});
  }
  // What others may not read in the system folders is hidden whoever runs vmr (root included).
  // The walk that found it is kept a while: what has gone since needs no hiding, and bubblewrap
  // could not make its mount point in a read-only folder.
  // `seen` is where the shell sees what is at `path`.
  const auto hide_private = [&argv](const std::string& seen, const std::string& path) {
    switch (place_now(path)) {
      case PlaceNow::Folder:
        argv.insert(argv.end(), {"--tmpfs", seen});
        break;
      case PlaceNow::File:
        argv.insert(argv.end(), {"--ro-bind", "/dev/null", seen});
        break;
      case PlaceNow::Missing:
        break;
    }
  };
  for (const std::string& folder : system->folders) hide_private(folder, folder);
  for (const std::string& file : system->files) hide_private(file, file);
  // Names still resolve.
  if (auto resolver = resolve_beneath("/", kResolverFile); resolver && *resolver != kResolverFile &&
                                                           !view.in_sight(*resolver) &&
                                                           place_now(*resolver) == PlaceNow::File) {
    argv.insert(argv.end(), {"--ro-bind", *resolver, *resolver});
  }
  for (const ShownPlace& place : view.home_places()) {
    argv.insert(argv.end(), {"--ro-bind", place.source, place.path});
  }
  // A toolchain place that leads into a system folder shows its private entries under its own
  // name too.
  for (const auto* found : {&system->folders, &system->files}) {
    for (const std::string& path : *found) {
      if (auto also = view.seen_in_home(path)) hide_private(*also, path);
    }
  }
  // Git's configuration, written rather than lent, unless the user shows the real one.
  if (const std::string& home = record->home(); !home.empty()) {
    const std::string gitconfig = home + "/.gitconfig";
    const bool shown = std::any_of(view.home_places().begin(), view.home_places().end(),
                                   [&](const ShownPlace& p) { return p.path == gitconfig; });
    const std::string text = shown ? std::string() : task_git_config(record);
    if (!text.empty()) {
      auto file = memory_file(text);
      if (!file) {
        return std::unexpected("the git configuration could not be written (" +
                               std::string(error_name(file.error())) + ")");
      }
      // The child gets the plan's files as its descriptors 3, 4, ... (ChildOptions::inherited_fds).
      const std::string fd = std::to_string(3 + plan.files.size());
      argv.insert(argv.end(), {"--ro-bind-data", fd, gitconfig});
      plan.files.push_back(std::move(*file));
    }
  }
  // Before the working directory, which may lie inside one of them and stays writable.
  for (const auto& folder : view.read_only()) {
    argv.insert(argv.end(), {"--ro-bind", folder, folder});
  }
  argv.insert(argv.end(), {"--bind", workdir, workdir});

  Hiding hiding{view, workdir, view.read_only_folders()};
  for (const std::string& folder : hiding.read_only) hiding.pin_on_the_way(folder);
  const std::vector<SecretPlace>& places = record->places();
  std::vector<PlaceNow> now;
  now.reserve(places.size());
  for (const SecretPlace& place : places) now.push_back(place_now(place.path));
  // Inside a place that is hidden as a whole.
  auto covered = [&](const std::string& path) {
    for (size_t i = 0; i < places.size(); ++i) {
      if (now[i] == PlaceNow::Folder && places[i].path != path &&
          path_is_within(path, places[i].path)) {
        return true;
      }
    }
    return false;
  };
  auto hide = [&](std::vector<std::string>& list, const std::string& path) {
    if (!view.in_sight(path)) return;
    list.push_back(path);
    if (auto also = view.seen_in_home(path)) list.push_back(std::move(*also));
    hiding.pin_on_the_way(path);
  };
  for (size_t i = 0; i < places.size(); ++i) {
    const std::string& path = places[i].path;
    if (covered(path)) continue;
    // A place that does not exist yet cannot be made: its folder is read-only (above), and
    // outside the working directory the system is read-only or the folder empty and private.
    if (now[i] == PlaceNow::Folder) hide(hiding.folders, path);
    if (now[i] == PlaceNow::File) hide(hiding.files, path);
  }
  for (const std::string& name : *names) hide(hiding.files, name);
  // No socket of a process outside is reachable through a shown place.
  for (const std::string& socket : *sockets) hide(hiding.files, socket);
  // Git's configuration and hooks of the task's repositories stay as they are.
  if (const auto& why = view.git_incomplete()) return std::unexpected(*why);
  for (const std::string& place : view.kept()) {
    hiding.pins.push_back(place);
    hiding.pin_on_the_way(place);
  }
  if (auto why = hiding.append_to(argv)) return std::unexpected(std::move(*why));

  argv.insert(argv.end(), kSandboxProcessArgs.begin(), kSandboxProcessArgs.end());
  if (!shell_network_shared()) argv.emplace_back(kSandboxNetworkArg);
  if (shell_sandbox_probe().own_users) {
    argv.insert(argv.end(), kSandboxUserArgs.begin(), kSandboxUserArgs.end());
  }
  argv.insert(argv.end(),
              {"--chdir", options.directory.empty() ? workdir : options.directory, "--"});
  argv.insert(argv.end(), program.begin(), program.end());
  return plan;
}

const SandboxProbe& shell_sandbox_probe() {
  if (g_probe_for_testing) return *g_probe_for_testing;
  static const SandboxProbe probe = probe_sandbox();
  return probe;
}

void set_shell_sandbox_probe_for_testing(std::optional<SandboxProbe> probe) {
  g_probe_for_testing = std::move(probe);
}

bool shell_network_shared() { return current_settings().value(Setting::AgentNetwork) == "1"; }

bool shell_unconfined_allowed() {
  return current_settings().value(Setting::AgentUnconfined) == "1";
}

std::optional<std::string> shell_confinement_notice() {
  const SandboxProbe& probe = shell_sandbox_probe();
  if (probe.works) return std::nullopt;
  const std::string why = "vmr agent: the shell's sandbox cannot be built here (" +
                          sanitize_outside_text(probe.why_not) + "): ";
  if (shell_unconfined_allowed()) {
    return why +
           "the agent's commands run without it, with your full access, as "
           "VELMOR_AGENT_UNCONFINED=1 allows\n";
  }
  return why +
         "no command of the agent runs; VELMOR_AGENT_UNCONFINED=1 lets them run without it, with "
         "your full access\n";
}

void begin_shell_task() {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  if (auto notice = shell_confinement_notice()) stderr_write(*notice);
}

Result<ShellRun> run_shell_command(std::string_view command, const ShellOptions& options) {
  const std::vector<std::string> argv = {"bash", "-c", std::string(command)};
  return run_agent_program(argv, options);
}

Result<ShellRun> run_agent_program(std::span<const std::string> program,
                                   const ShellOptions& options) {
  if (program.empty()) return fail(Error::InvalidArgument);
  // Found here as every program vmr starts is; under the sandbox the name is looked up again
  // inside it, on the user's PATH, since it runs there.
  if (auto found = find_program(program[0]); !found) return fail(found.error());
  bool sandboxed = options.confinement == ShellConfinement::Sandbox;
  if (sandboxed && !shell_sandbox_probe().works && !shell_unconfined_allowed()) {
    ShellRun refused;
    refused.code = 1;
    refused.refused = "no sandbox can be built here (" + shell_sandbox_probe().why_not +
                      "), and no command runs without one unless the user sets "
                      "VELMOR_AGENT_UNCONFINED=1";
    return refused;
  }
  sandboxed = sandboxed && shell_sandbox_probe().works;
  std::vector<std::string> argv(program.begin(), program.end());
  const std::vector<std::string> env = agent_child_environment();
  // Bubblewrap's options, which it reads from its standard input.
  std::string sandbox_options;
  std::vector<UniqueFd> files;
  if (sandboxed) {
    auto plan = shell_sandbox_plan(options, argv);
    if (!plan) {
      ShellRun refused;
      refused.code = 1;
      refused.sandboxed = true;
      refused.refused = std::move(plan.error());
      return refused;
    }
    // Through a descriptor, not on its command line: bubblewrap is the sandbox's first process,
    // whose /proc/1/cmdline the command can read, and the options name every hidden path.
    const auto end = std::find(plan->argv.begin() + 1, plan->argv.end(), "--");
    for (auto it = plan->argv.begin() + 1; it != end; ++it) {
      sandbox_options += *it;
      sandbox_options += '\0';
    }
    argv = {plan->argv.front(), "--args", "0"};
    argv.insert(argv.end(), end, plan->argv.end());
    files = std::move(plan->files);
  }
  // What the command runs in may be changed by it, so no program vmr starts is taken from there
  // from now on (a command refused above changes nothing).
  ProgramChoice::add_place(options.workdir);
  const std::string& child_cwd = options.directory.empty() ? options.workdir : options.directory;
  if (sandboxed) {
    // Bubblewrap itself gets what every child of vmr gets (only the variables it needs, none
    // leading into the work folder); the command gets the shell's own list back.
    const std::vector<std::string> outside = own_child_environment(env, child_cwd);
    for (const std::string& entry : env) {
      if (std::find(outside.begin(), outside.end(), entry) != outside.end()) continue;
      const size_t equals = entry.find('=');
      for (std::string_view word :
           {std::string_view("--setenv"), std::string_view(entry).substr(0, equals),
            std::string_view(entry).substr(equals + 1)}) {
        sandbox_options += word;
        sandbox_options += '\0';
      }
    }
  }

  CappedCapture out(options.output_cap);
  CappedCapture err(options.output_cap);
  ChildOptions child;
  child.env = env;
  // Without the sandbox, the command itself is the child, with the shell's list.
  child.task_command = !sandboxed;
  child.cwd = child_cwd;
  child.time_limit_ms = uint64_t{options.time_limit_s} * 1000;
  child.new_process_group = true;
  // Unconfined, the collector finds what left the command's group. Under the sandbox, its process
  // namespace ends everything with the command, but only once its first process has ended whole,
  // after bubblewrap has already reported the command's end: the collector waits for that.
  child.collect_descendants = true;
  if (sandboxed) child.stdin_data = sandbox_options;
  child.stdout_sink = out.sink();
  child.stderr_sink = err.sink();
  for (const UniqueFd& file : files) child.inherited_fds.push_back(file.get());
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
