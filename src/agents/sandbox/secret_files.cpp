#include "agents/sandbox/secret_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <unordered_set>

#include "agents/sandbox/git_guard.hpp"
#include "agents/sandbox/sandbox_view.hpp"
#include "agents/sandbox/shell_command.hpp"
#include "agents/sandbox/tool_paths.hpp"
#include "core/config_file.hpp"
#include "core/keypair_file.hpp"
#include "core/output.hpp"
#include "core/regular_file.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "core/unique_fd.hpp"
#include "core/user_dirs.hpp"
#include "core/wallet_store.hpp"

namespace vmr::agent {
namespace {

// Places under a home folder that hold the user's keys and credentials: ssh, GnuPG, the Solana
// command line's key pairs, the cloud command lines' (AWS, Azure, Google Cloud, Kubernetes, Oracle
// Cloud, Docker registries), GitHub's command lines, and the credential files of netrc, git (also
// its credential cache's socket), npm, PyPI, cargo, gem, maven, gradle, terraform, vault, rclone,
// s3cmd, PostgreSQL, MySQL and Hugging Face, pass and the keyrings, the X authority; and the
// shells' and interpreters' histories, which keep typed passwords. The shell never sees the home
// folder itself; these matter where a work folder in it holds one (a work folder in ~/.config), or
// a place the user shows (VELMOR_AGENT_SHELL_PLACES=.cache).
constexpr std::array<std::string_view, 44> kHomeSecretPlaces = {
    ".ssh",
    ".gnupg",
    ".config/solana",
    ".aws",
    ".azure",
    ".config/gcloud",
    ".kube",
    ".oci",
    ".docker",
    ".config/containers/auth.json",
    ".config/gh",
    ".config/hub",
    ".config/git/credentials",
    ".cache/git/credential",
    ".git-credential-cache",
    ".cache/huggingface/token",
    ".cache/huggingface/stored_tokens",
    ".config/rclone",
    ".netrc",
    ".git-credentials",
    ".npmrc",
    ".pypirc",
    ".cargo/credentials",
    ".cargo/credentials.toml",
    ".gem/credentials",
    ".m2/settings.xml",
    ".m2/settings-security.xml",
    ".gradle/gradle.properties",
    ".terraform.d/credentials.tfrc.json",
    ".vault-token",
    ".s3cfg",
    ".password-store",
    ".local/share/keyrings",
    ".Xauthority",
    ".pgpass",
    ".my.cnf",
    ".bash_history",
    ".zsh_history",
    ".sh_history",
    ".local/share/fish/fish_history",
    ".python_history",
    ".psql_history",
    ".mysql_history",
    ".node_repl_history"};
// Variables that move those credentials elsewhere, and what of the place each names is secret:
// the place itself (a file or a folder; KUBECONFIG: several files separated by ":"), or the named
// files in it.
struct MovedPlace {
  std::string_view variable;
  std::array<std::string_view, 2> files;  // in the place; none: the place itself
};
constexpr std::array<MovedPlace, 22> kMovedSecretPlaces = {{
    {"GNUPGHOME", {}},
    {"AWS_SHARED_CREDENTIALS_FILE", {}},
    {"AWS_CONFIG_FILE", {}},
    {"AZURE_CONFIG_DIR", {}},
    {"CLOUDSDK_CONFIG", {}},
    {"GOOGLE_APPLICATION_CREDENTIALS", {}},
    {"KUBECONFIG", {}},
    {"DOCKER_CONFIG", {}},
    {"REGISTRY_AUTH_FILE", {}},
    {"XDG_CONFIG_HOME", {}},
    {"GH_CONFIG_DIR", {}},
    {"HISTFILE", {}},
    {"NPM_CONFIG_USERCONFIG", {}},
    {"npm_config_userconfig", {}},
    {"PGPASSFILE", {}},
    {"PASSWORD_STORE_DIR", {}},
    {"VAULT_CONFIG_PATH", {}},
    {"CARGO_HOME", {"credentials", "credentials.toml"}},
    {"GRADLE_USER_HOME", {"gradle.properties"}},
    {"XDG_CACHE_HOME", {"git/credential", "huggingface/token"}},
    {"HF_HOME", {"token", "stored_tokens"}},
    {"HF_TOKEN_PATH", {}},
}};
// Files of the system that only root may read: the password and group shadows, the ssh host keys
// (every "*_key" in /etc/ssh) and the TLS private keys.
constexpr std::array<std::string_view, 5> kSystemSecretPlaces = {
    "/etc/shadow", "/etc/gshadow", "/etc/shadow-", "/etc/gshadow-", "/etc/ssl/private"};
constexpr std::string_view kSshHostKeyFolder = "/etc/ssh";
// Where the Solana command line keeps the path of its key pair (`keypair_path: <path>`).
constexpr std::string_view kSolanaCliConfig = ".config/solana/cli/config.yml";
// Symbolic links inside the secret places whose targets the record follows, at most.
constexpr size_t kLinkTargetsMax = 1000;
// The per-user folder's secret files besides the wallet store: the service's API key, the
// identity that signs up for one (agents/agent/api_key.hpp), and the saved configuration, whose
// RPC URL may carry a provider's key.
constexpr std::array<std::string_view, 3> kUserSecretFiles = {kApiKeyFileName, kIdentityFileName,
                                                              kConfigFileName};

// Credential folders are small; one with more entries cannot be recorded whole. A folder in one
// that the user cannot open is left out: its files are no more readable through another name
// than their own permissions allow.
constexpr TreeWalkLimits kSecretFolderLimits = {
    .max_depth = kTreeWalkDepthMax, .max_entries = 100000, .max_time = {}, .strict = false};

// A name longer than this cannot be hidden under the sandbox (a mount point's path).
constexpr size_t kHideablePathMax = PATH_MAX - 64;

std::mutex g_named_secrets_mutex;
std::vector<std::string> g_named_secrets;

std::mutex g_task_mutex;
std::shared_ptr<const SecretFiles> g_task_record;

using FileId = std::pair<dev_t, ino_t>;

FileId id_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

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

// Splits a variable's list of places at ":".
void add_listed(std::vector<std::string>& paths, std::string_view list) {
  while (!list.empty()) {
    const size_t colon = list.find(':');
    if (colon != 0) paths.emplace_back(list.substr(0, colon));
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
}

// The key pair the Solana command line's configuration under `home` names, when it names one:
// its `keypair_path:` line, the value unquoted.
std::optional<std::string> solana_cli_keypair(const std::string& home) {
  auto file = open_regular_file(home + "/" + std::string(kSolanaCliConfig));
  if (!file) return std::nullopt;
  std::string text(65536, '\0');
  const ssize_t n = ::read(file->get(), text.data(), text.size());
  if (n <= 0) return std::nullopt;
  text.resize(static_cast<size_t>(n));
  constexpr std::string_view kKey = "keypair_path:";
  for (std::string_view rest = text; !rest.empty();) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = trim(rest.substr(0, end), " \t\r");
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!line.starts_with(kKey)) continue;
    line = trim(line.substr(kKey.size()), " \t");
    if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') &&
        line.back() == line.front()) {
      line = line.substr(1, line.size() - 2);
    }
    if (line.empty()) return std::nullopt;
    if (line.starts_with("~/")) return home + std::string(line.substr(1));
    return std::string(line);
  }
  return std::nullopt;
}

// The paths of the secret files the program itself is configured with: the per-user files, the
// signer's key pair files and the Solana command line's. Every link on their way is pinned.
std::vector<std::string> key_paths() {
  std::vector<std::string> paths;
  if (auto dir = user_config_dir()) {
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
    if (auto file = solana_cli_keypair(home)) paths.push_back(std::move(*file));
  }
  return paths;
}

// The paths of every secret place, as configured (relative ones from the working directory).
std::vector<std::string> secret_place_paths() {
  std::vector<std::string> paths = key_paths();
  if (auto dir = user_config_dir()) paths.push_back(*dir);
  for (const std::string& home : home_folders()) {
    for (std::string_view place : kHomeSecretPlaces)
      paths.push_back(home + "/" + std::string(place));
  }
  for (const MovedPlace& moved : kMovedSecretPlaces) {
    const char* value = std::getenv(std::string(moved.variable).c_str());
    std::vector<std::string> named;
    add_listed(named, value != nullptr ? value : "");
    for (const std::string& place : named) {
      if (moved.files[0].empty()) paths.push_back(place);
      for (std::string_view file : moved.files) {
        if (!file.empty()) paths.push_back(place + "/" + std::string(file));
      }
    }
  }
  // Only those there: the rest of the system is read-only to the shell.
  for (std::string_view place : kSystemSecretPlaces) {
    struct stat st {};
    if (::lstat(std::string(place).c_str(), &st) == 0) paths.emplace_back(place);
  }
  if (DIR* ssh = ::opendir(std::string(kSshHostKeyFolder).c_str())) {
    while (const dirent* e = ::readdir(ssh)) {
      if (std::string_view(e->d_name).ends_with("_key")) {
        paths.push_back(std::string(kSshHostKeyFolder) + "/" + e->d_name);
      }
    }
    ::closedir(ssh);
  }
  return paths;
}

std::string absolute(const std::string& path) {
  if (path.starts_with('/')) return path;
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return "/" + path;
  std::string out = cwd;
  ::free(cwd);
  return out + "/" + path;
}

// Calls `visit` with each existing part of the absolute `path` ("/a", "/a/b", ... and `path`
// itself), outermost first, and its status (links not followed), until a part is missing or
// `visit` returns true; whether one did.
using PartVisitor = std::function<bool(const std::string& part, const struct stat& st)>;
bool any_part(const std::string& path, const PartVisitor& visit) {
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    struct stat st {};
    if (::lstat(part.c_str(), &st) != 0) return false;
    if (visit(part, st)) return true;
    if (at == std::string::npos) return false;
  }
}

// Whether `path` is a place of this kind standing at `at` (a file), or lies in it (a folder, or a
// place that did not exist).
bool place_covers(SecretPlace::Kind kind, std::string_view at, std::string_view path) {
  return kind == SecretPlace::Kind::File ? path == at : path_is_within(path, at);
}

// What a guard of an earlier sandbox looks like when its run could not remove it: an empty folder
// of ours without permissions (shell_command.cpp makes them so).
bool is_leftover_guard(const struct stat& st) {
  return S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0 && st.st_uid == ::geteuid();
}

// Removes such a guard on the way to `path`; a folder that is not empty stays.
void remove_leftover_guards(const std::string& path) {
  any_part(path, [](const std::string& part, const struct stat& st) {
    if (!is_leftover_guard(st)) return false;
    ::rmdir(part.c_str());
    return true;
  });
}

// What the search for a secret's other names looks for.
struct Wanted {
  const SecretFile* file;  // the first record of it
  nlink_t links;           // its link count now (then, when no recorded name holds it any more)
  nlink_t missing;         // names not yet accounted for
  // Still at its place: every name must be found. A secret no recorded name holds any more was
  // moved or, far more often, replaced by a new file at its place (a rewritten history): it is
  // hidden where the search finds it, and not looked for further.
  bool required;
};

}  // namespace

void add_shell_secret_file(std::string_view path) {
  if (path.empty()) return;
  const std::lock_guard lock(g_named_secrets_mutex);
  g_named_secrets.emplace_back(path);
}

SecretFiles::SecretFiles() {
  // The home folder the shell is given (HOME, else the password database's), and every other one,
  // which it does not see at all.
  std::vector<std::string> homes;
  for (const std::string& home : home_folders()) {
    const std::string real = resolve_beneath("/", absolute(home)).value_or(home);
    struct stat st {};
    if (real == "/" || ::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (std::find(homes.begin(), homes.end(), real) == homes.end()) homes.push_back(real);
  }
  if (!homes.empty()) {
    home_ = homes.front();
    other_homes_.assign(homes.begin() + 1, homes.end());
  }
  for (const std::string& configured : key_paths()) {
    if (!configured.empty()) resolve_beneath("/", absolute(configured), &key_links_);
  }
  std::sort(key_links_.begin(), key_links_.end());
  key_links_.erase(std::unique(key_links_.begin(), key_links_.end()), key_links_.end());

  std::set<std::string> seen;
  auto add_place = [&](const std::string& configured) {
    if (configured.empty()) return;
    const std::string lexical = absolute(configured);
    const std::string real = resolve_beneath("/", lexical).value_or(lexical);
    if (!seen.insert(real).second) return;
    remove_leftover_guards(real);
    struct stat st {};
    SecretPlace place{real, SecretPlace::Kind::Absent};
    if (::lstat(real.c_str(), &st) == 0) {
      place.kind = S_ISDIR(st.st_mode) ? SecretPlace::Kind::Folder : SecretPlace::Kind::File;
    }
    places_.push_back(std::move(place));
  };
  for (const std::string& configured : secret_place_paths()) add_place(configured);

  std::set<std::string> recorded;
  auto note_file = [&](const struct stat& st, std::string path) {
    ids_.push_back(id_of(st));
    if (S_ISREG(st.st_mode) && recorded.insert(path).second) {
      files_.push_back({st.st_dev, st.st_ino, st.st_nlink, std::move(path)});
    }
  };
  // A link in a secret folder hides what it leads to as well, so the places grow as the folders
  // are walked.
  size_t targets = 0;
  for (size_t i = 0; i < places_.size(); ++i) {
    const SecretPlace place = places_[i];
    if (place.kind == SecretPlace::Kind::File) {
      struct stat st {};
      if (::lstat(place.path.c_str(), &st) == 0) note_file(st, place.path);
      continue;
    }
    if (place.kind != SecretPlace::Kind::Folder) continue;
    const UniqueFd dir(::open(place.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat top {};
    if (!dir.valid() || ::fstat(dir.get(), &top) != 0) continue;
    ids_.push_back(id_of(top));
    const std::string prefix = place.path == "/" ? "" : place.path;
    std::vector<std::string> links;
    auto walked = walk_tree(dir.get(), kSecretFolderLimits, [&](const TreeEntry& e) {
      struct stat st {};
      if (::fstatat(e.folder_fd, e.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return TreeStep::Next;
      if (S_ISDIR(st.st_mode)) {
        ids_.push_back(id_of(st));
        return TreeStep::Enter;
      }
      if (S_ISLNK(st.st_mode)) {
        links.push_back(prefix + "/" + std::string(e.path));
        return TreeStep::Next;
      }
      note_file(st, prefix + "/" + std::string(e.path));
      return TreeStep::Next;
    });
    if (!incomplete_ && walked && walked->end == TreeWalkEnd::TooManyEntries) {
      incomplete_ = place.path + " holds more than " +
                    std::to_string(kSecretFolderLimits.max_entries) + " entries";
    }
    for (const std::string& link : links) {
      if (targets == kLinkTargetsMax) {
        if (!incomplete_) {
          incomplete_ = "the secret places hold more than " + std::to_string(kLinkTargetsMax) +
                        " symbolic links";
        }
        break;
      }
      ++targets;
      if (auto target = resolve_beneath("/", link)) add_place(*target);
    }
  }
  std::sort(ids_.begin(), ids_.end());
  ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
}

bool SecretFiles::hides_path(std::string_view path) const {
  return std::any_of(places_.begin(), places_.end(), [&](const SecretPlace& place) {
    return place_covers(place.kind, place.path, path);
  });
}

bool SecretFiles::hides_id(const struct stat& st) const {
  return std::binary_search(ids_.begin(), ids_.end(), id_of(st));
}

bool SecretFiles::hides(const std::string& path) const {
  // By path, else by the inode of a folder on the way or of the entry itself.
  return hides_path(path) ||
         any_part(path, [this](const std::string&, const struct stat& st) { return hides_id(st); });
}

bool SecretFiles::guards(const std::string& path) const {
  if (hides(path)) return true;
  return std::any_of(places_.begin(), places_.end(), [&](const SecretPlace& place) {
    const auto now = resolve_beneath("/", place.path);
    return now && place_covers(place.kind, *now, path);
  });
}

std::optional<std::string> SecretFiles::hidden_folder_around(const std::string& dir) const {
  for (const SecretPlace& place : places_) {
    if (place_covers(place.kind, place.path, dir)) return place.path;
  }
  std::optional<std::string> moved;
  any_part(dir, [&](const std::string& part, const struct stat& st) {
    if (S_ISDIR(st.st_mode) && hides_id(st)) moved = part;
    return moved.has_value();
  });
  return moved;
}

std::optional<std::string> SecretFiles::home_within(const std::string& dir) const {
  if (!home_.empty() && path_is_within(home_, dir)) return home_;
  for (const std::string& home : other_homes_) {
    if (path_is_within(home, dir)) return home;
  }
  return std::nullopt;
}

std::expected<std::vector<std::string>, std::string> SecretFiles::other_names(
    std::span<const std::string> roots, std::span<const std::string> unseen,
    const TreeWalkLimits& limits) const {
  // Which secret files have names the record does not hide where it found them.
  std::map<FileId, Wanted> wanted;
  {
    std::map<FileId, std::pair<const SecretFile*, nlink_t>> known;  // first record, names in place
    std::map<FileId, nlink_t> links_now;
    for (const SecretFile& file : files_) {
      const FileId id{file.dev, file.ino};
      auto& entry = known.try_emplace(id, &file, 0).first->second;
      struct stat st {};
      if (::lstat(file.path.c_str(), &st) == 0 && id_of(st) == id) {
        ++entry.second;
        links_now[id] = st.st_nlink;
      }
    }
    for (const auto& [id, entry] : known) {
      const auto now = links_now.find(id);
      if (now == links_now.end()) {
        wanted[id] = {entry.first, entry.first->links, entry.first->links, false};
      } else if (now->second > entry.second) {
        wanted[id] = {entry.first, now->second, now->second - entry.second, true};
      }
    }
  }
  std::vector<std::string> names;
  if (wanted.empty()) return names;

  std::unordered_set<ino_t> inodes;
  std::set<dev_t> devices;
  for (const auto& [id, w] : wanted) {
    devices.insert(id.first);
    inodes.insert(id.second);
  }
  size_t pending = wanted.size();      // secrets with names still to find
  std::optional<std::string> stopped;  // how a search ended before it was through

  // The shown folders first, each once (one inside another is walked with it), strictly: a
  // folder there that cannot be searched may hold a name in sight. Then, in the order given, those
  // the command does not see that lie in no shown one, passing over every folder walked on its
  // own: the home folder within its own bounds, the rest within one short time bound together.
  std::vector<std::string> shown(roots.begin(), roots.end());
  std::sort(shown.begin(), shown.end());
  shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
  std::erase_if(shown, [&](const std::string& folder) {
    return std::any_of(roots.begin(), roots.end(), [&](const std::string& outer) {
      return outer != folder && path_is_within(folder, outer);
    });
  });
  std::vector<std::pair<std::string, bool>> tops;  // the folder, and whether it is shown
  for (const std::string& folder : shown) tops.emplace_back(folder, true);
  for (const std::string& folder : unseen) {
    const bool known =
        std::any_of(tops.begin(), tops.end(), [&](const auto& top) { return top.first == folder; });
    const bool in_shown = std::any_of(shown.begin(), shown.end(), [&](const std::string& outer) {
      return path_is_within(folder, outer);
    });
    if (!known && !in_shown) tops.emplace_back(folder, false);
  }
  std::vector<std::string> walked_alone;  // sorted: every folder walked on its own
  for (const auto& top : tops) walked_alone.push_back(top.first);
  std::sort(walked_alone.begin(), walked_alone.end());
  std::optional<std::string> stopped_home;  // how the search of the home folder ended early
  const std::chrono::milliseconds elsewhere_time =
      limits.max_time.count() > 0 ? std::min(limits.max_time, kUnseenSearchTime) : limits.max_time;
  std::optional<std::chrono::steady_clock::time_point> elsewhere_deadline;

  // Accounts for the name `path` of the file with status `st`, when it is one wanted; false when
  // it is shown and too long to hide.
  auto account = [&](std::string path, const struct stat& st, bool seen) {
    auto it = wanted.find(id_of(st));
    if (it == wanted.end()) return true;
    const bool in_place = std::any_of(files_.begin(), files_.end(), [&](const SecretFile& f) {
      return f.path == path && f.dev == st.st_dev && f.ino == st.st_ino;
    });
    if (in_place) return true;
    // A name where the shell does not look is accounted for, and needs no hiding.
    if (seen && path.size() > kHideablePathMax) return false;
    if (it->second.missing != 0 && --it->second.missing == 0) --pending;
    if (seen && !hides_path(path)) names.push_back(std::move(path));
    return true;
  };
  // Where a search elsewhere stops early, its names are only left unfound.
  std::optional<std::string> stopped_elsewhere;
  for (size_t i = 0; i < tops.size() && pending != 0; ++i) {
    const auto& [root, seen] = tops[i];
    std::optional<std::string>& ended =
        seen ? stopped : (root == home_ ? stopped_home : stopped_elsewhere);
    TreeWalkLimits bounds = limits;
    bounds.strict = limits.strict && seen;
    // A search in sight that ended early refuses the command all but surely: the places elsewhere
    // are then left unsearched.
    if (!seen && root != home_ && stopped) continue;
    if (!seen && root != home_ && elsewhere_time.count() > 0) {
      const auto now = std::chrono::steady_clock::now();
      if (!elsewhere_deadline) elsewhere_deadline = now + elsewhere_time;
      bounds.max_time =
          std::chrono::duration_cast<std::chrono::milliseconds>(*elsewhere_deadline - now);
      if (bounds.max_time.count() <= 0) continue;
    }
    const UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat top {};
    if (!dir.valid() && errno == ENOTDIR && ::lstat(root.c_str(), &top) == 0) {
      // A shown file (~/.gitconfig) is a name of its own.
      if (S_ISREG(top.st_mode) && !account(root, top, seen)) {
        stopped = "stopped at a name too long to hide";
        break;
      }
      continue;
    }
    if (!dir.valid() || ::fstat(dir.get(), &top) != 0) {
      if (seen && !ended) {
        ended = "could not open " + root + " (" + std::string(error_name(error_from_errno(errno))) +
                ")";
      }
      continue;
    }
    // A hard link lies on its file's device.
    if (!devices.contains(top.st_dev)) continue;
    const std::string prefix = root == "/" ? "" : root;
    bool too_long = false;
    auto walked = walk_tree(dir.get(), bounds, [&](const TreeEntry& e) {
      if (e.type == DT_DIR) {
        struct stat st {};
        if (::fstatat(e.folder_fd, e.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return TreeStep::Next;
        if (!devices.contains(st.st_dev)) return TreeStep::Next;
        // A folder searched on its own is not searched again.
        if (!seen && std::binary_search(walked_alone.begin(), walked_alone.end(),
                                        prefix + "/" + std::string(e.path))) {
          return TreeStep::Next;
        }
        return TreeStep::Enter;
      }
      if (e.type != DT_REG || !inodes.contains(e.ino)) return TreeStep::Next;
      struct stat st {};
      if (::fstatat(e.folder_fd, e.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return TreeStep::Next;
      if (!account(prefix + "/" + std::string(e.path), st, seen)) {
        too_long = true;
        return TreeStep::Stop;
      }
      return pending == 0 ? TreeStep::Stop : TreeStep::Next;
    });
    if (too_long) {
      stopped = "stopped at a name too long to hide";
      break;
    }
    if (ended) continue;
    if (!walked) {
      ended = "could not read " + root + " (" + std::string(error_name(walked.error())) + ")";
    } else if (walked->end == TreeWalkEnd::Unreadable) {
      ended = "could not open " + prefix + "/" + walked->folder + " (" +
              std::string(error_name(walked->error)) + ")";
    } else if (walked->end == TreeWalkEnd::TooDeep) {
      ended = "stopped " + std::to_string(limits.max_depth) + " folders deep";
    } else if (walked->end == TreeWalkEnd::TooManyEntries) {
      ended = "stopped after " + std::to_string(limits.max_entries) + " entries";
    } else if (walked->end == TreeWalkEnd::OutOfTime) {
      ended = "stopped after " + std::to_string(limits.max_time.count() / 1000) + " seconds";
    }
  }
  if (!stopped) stopped = std::move(stopped_home);
  // The first secret (by path) that must be, and is not, accounted for.
  const Wanted* first = nullptr;
  for (const auto& [id, w] : wanted) {
    if (w.required && w.missing != 0 && (first == nullptr || w.file->path < first->file->path)) {
      first = &w;
    }
  }
  if (first == nullptr) return names;
  const std::string& path = first->file->path;
  const std::string links = std::to_string(first->links) + (first->links == 1 ? " link" : " links");
  if (stopped) {
    return std::unexpected(path + " has " + links + " and the search for them " + *stopped +
                           "; remove the extra links");
  }
  return std::unexpected(path + " has " + links + " and " + std::to_string(first->missing) +
                         (first->missing == 1 ? " was" : " were") +
                         " not found; remove the extra links");
}

std::shared_ptr<const SecretFiles> current_task_secrets() {
  const std::lock_guard lock(g_task_mutex);
  return g_task_record;
}

Result<std::shared_ptr<const SecretFiles>> secrets_for_task(const std::string& workdir) {
  auto record = current_task_secrets();
  if (!record) record = std::make_shared<const SecretFiles>();
  if (auto folder = record->hidden_folder_around(workdir)) {
    eprint("vmr agent: refusing to work in {}: the agent keeps {} hidden from its tools\n",
           sanitize_outside_text(workdir), sanitize_outside_text(*folder));
    return fail(Error::AccessDenied);
  }
  if (auto home = record->home_within(workdir)) {
    eprint(
        "vmr agent: refusing to work in {}: it holds the home folder {}, which the agent's shell "
        "does not see\n",
        sanitize_outside_text(workdir), sanitize_outside_text(*home));
    return fail(Error::AccessDenied);
  }
  if (auto place = SandboxView(record, workdir).emptied_within_workdir()) {
    eprint(
        "vmr agent: refusing to work in {}: it is or holds {}, which the agent's shell sees "
        "empty\n",
        sanitize_outside_text(workdir), sanitize_outside_text(*place));
    return fail(Error::AccessDenied);
  }
  return record;
}

SecretTask::SecretTask(std::shared_ptr<const SecretFiles> record, const std::string& workdir) {
  {
    const std::lock_guard lock(g_task_mutex);
    previous_ = std::exchange(g_task_record, std::move(record));
  }
  if (previous_) return;
  started_ = true;
  previous_git_ = exchange_task_git_guard(std::make_shared<const GitGuard>(workdir));
  const std::string places[] = {workdir};
  programs_.emplace(places, kTaskPrograms);
  for (const PassedOverProgram& program : programs_->only_in_places()) {
    eprint(
        "vmr agent: refusing to work in {}: {} is found on PATH only as {}, which the agent's "
        "commands may change\n",
        sanitize_outside_text(workdir), program.name, sanitize_outside_text(program.path));
    refused_ = true;
  }
  if (!refused_) begin_shell_task();
}

SecretTask::~SecretTask() {
  if (started_) exchange_task_git_guard(std::move(previous_git_));
  const std::lock_guard lock(g_task_mutex);
  g_task_record = std::move(previous_);
}

}  // namespace vmr::agent
