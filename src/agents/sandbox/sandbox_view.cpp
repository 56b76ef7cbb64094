#include "agents/sandbox/sandbox_view.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "agents/sandbox/tool_paths.hpp"
#include "core/settings.hpp"

namespace vmr::agent {
namespace {

// Folders every process on the machine shares sockets and scratch files in.
constexpr std::string_view kPrivateFolders[] = {"/tmp", "/dev/shm", "/run"};

bool within_any(const std::string& path, std::span<const std::string> folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return path_within(path, folder); });
}

// The places of VELMOR_AGENT_SHELL_PLACES, separated by ":", each relative to the home folder or
// absolute in it.
std::vector<std::string> user_places(const std::string& home) {
  std::vector<std::string> places;
  const std::string text = current_settings().value(Setting::AgentShellPlaces);
  std::string_view list = text;
  while (!list.empty()) {
    const size_t colon = list.find(':');
    std::string_view place = list.substr(0, colon);
    if (place.starts_with("~/")) place.remove_prefix(2);
    if (!place.empty()) {
      places.push_back(place.starts_with('/') ? std::string(place)
                                              : home + "/" + std::string(place));
    }
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return places;
}

}  // namespace

SandboxView::SandboxView(std::shared_ptr<const SecretFiles> secrets, std::string workdir,
                         std::vector<std::string> read_only)
    : secrets_(std::move(secrets)), workdir_(std::move(workdir)) {
  const std::string& home = secrets_->home();
  std::vector<std::string> homes = secrets_->other_homes();
  if (!home.empty()) homes.insert(homes.begin(), home);
  // A folder that would show a home folder whole is not shown at all.
  for (std::string& folder : read_only) {
    const bool holds_home = std::any_of(
        homes.begin(), homes.end(), [&](const std::string& h) { return path_within(h, folder); });
    if (!holds_home) read_only_.push_back(std::move(folder));
  }
  emptied_ = homes;
  for (std::string_view folder : kPrivateFolders) emptied_.emplace_back(folder);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    const std::string real = resolve_beneath("/", runtime).value_or(runtime);
    if (real != "/" && !within_any(real, emptied_)) emptied_.push_back(real);
  }
  if (!home.empty()) {
    std::vector<std::string> wanted;
    for (std::string_view place : kShownHomePlaces)
      wanted.push_back(home + "/" + std::string(place));
    for (std::string& place : user_places(home)) wanted.push_back(std::move(place));
    for (const std::string& path : wanted) {
      // Only places in the home folder, not the home folder itself.
      if (path == home || !path_within(path, home)) continue;
      const auto source = resolve_beneath("/", path);
      struct stat st {};
      if (!source || ::stat(source->c_str(), &st) != 0) continue;
      // What a place leads to is shown only where the shell could see it anyway: in the home
      // folder or outside every emptied folder, holding none of them, and no secret.
      const bool holds_emptied =
          std::any_of(emptied_.begin(), emptied_.end(),
                      [&](const std::string& e) { return path_within(e, *source); });
      if (holds_emptied || secrets_->hides(*source)) continue;
      if (!path_within(*source, home) && within_any(*source, emptied_)) continue;
      const bool known = std::any_of(home_places_.begin(), home_places_.end(),
                                     [&](const ShownPlace& p) { return p.path == path; });
      if (!known) home_places_.push_back({*source, path});
    }
  }
}

bool SandboxView::in_sight(const std::string& path) const {
  if (path_within(path, workdir_) || within_any(path, read_only_)) return true;
  const bool placed = std::any_of(home_places_.begin(), home_places_.end(),
                                  [&](const ShownPlace& p) { return path_within(path, p.source); });
  return placed || !within_any(path, emptied_);
}

bool SandboxView::shows(const std::string& path) const {
  return in_sight(path) && !secrets_->hides(path);
}

std::optional<std::string> SandboxView::seen_in_home(const std::string& path) const {
  for (const ShownPlace& p : home_places_) {
    if (p.source != p.path && path_within(path, p.source)) {
      return p.path + path.substr(p.source.size());
    }
  }
  return std::nullopt;
}

bool SandboxView::hides_entry(int folder_fd, const char* name, const std::string& path) const {
  if (secrets_->hides_path(path)) return true;
  struct stat st {};
  return ::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && secrets_->hides_id(st);
}

bool SandboxView::writable(const std::string& path, std::span<const std::string> links) const {
  if (!path_within(path, workdir_) || !shows(path) || secrets_->guards(path)) return false;
  const std::vector<std::string>& pinned = secrets_->key_links();
  for (const std::string& link : links) {
    if (std::binary_search(pinned.begin(), pinned.end(), link)) return false;
  }
  return changeable(path, read_only_folders());
}

bool SandboxView::changeable(const std::string& path, std::span<const std::string> folders) const {
  if (!path_within(path, workdir_)) return false;
  bool top_kept = false;
  for (const std::string& folder : folders) {
    if (folder == workdir_) {
      top_kept = true;
    } else if (path_within(path, folder)) {
      return false;
    }
  }
  if (!top_kept) return true;
  if (path == workdir_) return false;
  const std::string entry = path.substr(0, path.find('/', workdir_.size() + 1));
  struct stat st {};
  return ::lstat(entry.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
}

std::vector<std::string> SandboxView::read_only_folders() const {
  std::vector<std::string> folders;
  for (const std::string& link : secrets_->key_links()) {
    const std::string folder = link.substr(0, std::max<size_t>(link.rfind('/'), 1));
    if (path_within(folder, workdir_)) folders.push_back(folder);
  }
  for (const SecretPlace& place : secrets_->places()) {
    if (place.path == workdir_ || !path_within(place.path, workdir_)) continue;
    struct stat st {};
    if (::lstat(place.path.c_str(), &st) == 0) continue;
    // A place inside another hidden whole needs nothing of its own.
    const bool covered = std::any_of(
        secrets_->places().begin(), secrets_->places().end(), [&](const SecretPlace& outer) {
          return outer.path != place.path && outer.kind != SecretPlace::Kind::File &&
                 path_within(place.path, outer.path) && ::lstat(outer.path.c_str(), &st) == 0;
        });
    if (covered) continue;
    // The folder that holds the first part of it that is missing.
    std::string folder = workdir_;
    for (size_t at = place.path.find('/', workdir_.size() + 1);;
         at = place.path.find('/', at + 1)) {
      const std::string part = place.path.substr(0, at);
      if (::lstat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) break;
      folder = part;
      if (at == std::string::npos) break;
    }
    folders.push_back(std::move(folder));
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

}  // namespace vmr::agent
