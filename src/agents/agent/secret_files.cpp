#include "agents/agent/secret_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>

#include "agents/agent/api_key.hpp"
#include "core/keypair_file.hpp"
#include "core/settings.hpp"
#include "core/user_dirs.hpp"
#include "core/wallet_store.hpp"

namespace vmr::agent {
namespace {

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

// Credential folders are small; a folder past this many entries is not looked through further for
// links (its own path stays hidden all the same).
constexpr size_t kSecretFolderEntriesMax = 100000;

std::mutex g_named_secrets_mutex;
std::vector<std::string> g_named_secrets;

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

// Calls `on_entry` with the real path and status of everything under the folder `path` (symbolic
// links not followed), depth first. `on_entry` returns whether to go into a folder; the walk ends
// after `budget` entries.
using SecretWalkVisitor = std::function<bool(const std::string& path, const struct stat& st)>;

void walk_secret_tree(int dir_fd, const std::string& path, const SecretWalkVisitor& on_entry,
                      size_t& budget) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return;
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (budget == 0) break;
    --budget;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string child = (path == "/" ? "" : path) + "/" + std::string(name);
    if (!on_entry(child, st) || !S_ISDIR(st.st_mode)) continue;
    const int sub =
        ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) walk_secret_tree(sub, child, on_entry, budget);
  }
  ::closedir(dir);
}

void walk_secret_folder(const std::string& path, const SecretWalkVisitor& on_entry, size_t budget) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) walk_secret_tree(fd, path, on_entry, budget);
}

bool is_multiply_linked_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink > 1;
}

}  // namespace

void add_shell_secret_file(std::string_view path) {
  if (path.empty()) return;
  const std::lock_guard lock(g_named_secrets_mutex);
  g_named_secrets.emplace_back(path);
}

bool path_within(std::string_view inner, std::string_view outer) {
  return inner == outer ||
         (inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/');
}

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

SecretFiles::SecretFiles(std::string workdir)
    : workdir_(std::move(workdir)), places_(secret_places()) {
  auto note = [&](const struct stat& st) {
    if (is_multiply_linked_file(st)) linked_.emplace_back(st.st_dev, st.st_ino);
  };
  for (const SecretPlace& place : places_) {
    if (!place.folder) {
      struct stat st {};
      if (::stat(place.path.c_str(), &st) == 0) note(st);
      continue;
    }
    // What the working directory brings back is not a secret of this folder.
    walk_secret_folder(
        place.path,
        [&](const std::string& path, const struct stat& st) {
          if (!hides_path(path)) return false;
          note(st);
          return true;
        },
        kSecretFolderEntriesMax);
  }
}

bool SecretFiles::hides_path(std::string_view path) const {
  return std::any_of(places_.begin(), places_.end(), [&](const SecretPlace& place) {
    if (!place.folder) return path == place.path;
    if (!path_within(path, place.path)) return false;
    // A working directory inside a hidden folder stays reachable; the secrets inside it do not
    // (each is a place of its own).
    return !(path_within(workdir_, place.path) && path_within(path, workdir_));
  });
}

bool SecretFiles::is_secret_link(const struct stat& st) const {
  if (!is_multiply_linked_file(st)) return false;
  return std::find(linked_.begin(), linked_.end(), std::pair(st.st_dev, st.st_ino)) !=
         linked_.end();
}

bool SecretFiles::hides(const std::string& path) const {
  if (hides_path(path)) return true;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && is_secret_link(st);
}

std::vector<std::string> SecretFiles::links_under(const std::string& dir) const {
  std::vector<std::string> links;
  if (linked_.empty()) return links;
  // A hard link lies on its file's device; other devices are not walked.
  auto on_secret_device = [&](const struct stat& st) {
    return std::any_of(linked_.begin(), linked_.end(),
                       [&](const auto& id) { return id.first == st.st_dev; });
  };
  struct stat top {};
  if (::stat(dir.c_str(), &top) != 0 || !on_secret_device(top)) return links;
  walk_secret_folder(
      dir,
      [&](const std::string& path, const struct stat& st) {
        if (hides_path(path)) return false;
        if (is_secret_link(st)) links.push_back(path);
        return S_ISDIR(st.st_mode) && on_secret_device(st);
      },
      static_cast<size_t>(-1));
  return links;
}

}  // namespace vmr::agent
