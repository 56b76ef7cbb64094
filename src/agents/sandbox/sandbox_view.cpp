#include "agents/sandbox/sandbox_view.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "agents/sandbox/git_guard.hpp"
#include "agents/sandbox/tool_paths.hpp"
#include "core/settings.hpp"
#include "core/unique_fd.hpp"

namespace vmr::agent {
namespace {

bool within_any(const std::string& path, std::span<const std::string> folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return path_is_within(path, folder); });
}

// The length of the longest of `folders` that is `path` or holds it; 0 when none does.
size_t deepest_holder(const std::string& path, std::span<const std::string> folders) {
  size_t deepest = 0;
  for (const std::string& folder : folders) {
    if (path_is_within(path, folder)) deepest = std::max(deepest, folder.size());
  }
  return deepest;
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Others may read the file, or list and enter the folder.
bool open_to_others(const struct stat& st) {
  const mode_t wanted = S_ISDIR(st.st_mode) ? (S_IROTH | S_IXOTH) : S_IROTH;
  return (st.st_mode & wanted) == wanted;
}

// Walks `root` (a real path) for what the shell may not see, adding it to `out`: every socket,
// and with `modes` every file others may not read and every folder others may not list or enter
// (not walked further). Folders in `skip` are not entered. None, or why the walk could not finish.
std::optional<std::string> walk_for_hiding(const std::string& root, bool modes,
                                           std::span<const std::string> skip,
                                           const TreeWalkLimits& limits, ShownPlaceHiding& out) {
  struct stat top {};
  if (::lstat(root.c_str(), &top) != 0) return std::nullopt;
  if (!S_ISDIR(top.st_mode)) {
    // A place that is a file.
    if (S_ISSOCK(top.st_mode) || (modes && !open_to_others(top))) out.files.push_back(root);
    return std::nullopt;
  }
  const UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  // What the user cannot open, the shell (the same user) cannot list either.
  if (fd.get() < 0) return std::nullopt;
  bool too_deep = false;
  auto walked = walk_tree(fd.get(), limits, [&](const TreeEntry& entry) {
    std::string path = root + "/" + std::string(entry.path);
    if (entry.type == DT_SOCK) {
      out.files.push_back(std::move(path));
      return TreeStep::Next;
    }
    if (entry.type == DT_LNK) return TreeStep::Next;
    struct stat st {};
    const bool hidden = modes &&
                        ::fstatat(entry.folder_fd, entry.name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        !open_to_others(st);
    if (entry.type != DT_DIR) {
      if (hidden) out.files.push_back(std::move(path));
      return TreeStep::Next;
    }
    if (hidden) {
      out.folders.push_back(std::move(path));
      return TreeStep::Next;
    }
    if (std::find(skip.begin(), skip.end(), path) != skip.end()) return TreeStep::Next;
    if (entry.depth + 1 >= limits.max_depth) {
      too_deep = true;
      return TreeStep::Stop;
    }
    return TreeStep::Enter;
  });
  const std::string search = "the search of " + root + " for what the shell may not see ";
  if (!walked) return search + "could not start (" + std::string(error_name(walked.error())) + ")";
  if (too_deep) return search + "stopped " + std::to_string(limits.max_depth) + " folders deep";
  if (walked->end == TreeWalkEnd::TooManyEntries) {
    return search + "stopped after " + std::to_string(limits.max_entries) + " entries";
  }
  if (walked->end == TreeWalkEnd::OutOfTime) {
    return search + "stopped after " + std::to_string(limits.max_time.count() / 1000) + " seconds";
  }
  return std::nullopt;
}

// The walk through the system folders, kept for the task's record it was made for, the folders
// it walked and those it left out.
struct KeptSystemHiding {
  std::weak_ptr<const SecretFiles> record;
  std::chrono::steady_clock::time_point made;
  std::vector<std::string> folders;
  std::vector<std::string> skip;
  std::expected<ShownPlaceHiding, std::string> hiding;
};
// How long a walk through the system folders serves commands with records of their own (those run
// outside a task, one record each), as it serves its task's for the task's whole run.
constexpr std::chrono::seconds kSystemWalkKept{10};
std::mutex g_system_hiding_mutex;
std::optional<KeptSystemHiding> g_system_hiding;
// The tests' time bound of the walks through the shown places (the system folders', and the
// search for sockets), in place of their own.
std::optional<std::chrono::milliseconds> g_place_walks_time_for_testing;

bool same_record(const std::weak_ptr<const SecretFiles>& kept,
                 const std::shared_ptr<const SecretFiles>& record) {
  return !kept.expired() && !kept.owner_before(record) && !record.owner_before(kept);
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
    if (!place.empty() && (place.starts_with('/') || !home.empty())) {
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
        homes.begin(), homes.end(), [&](const std::string& h) { return path_is_within(h, folder); });
    if (!holds_home) read_only_.push_back(std::move(folder));
  }
  emptied_ = homes;
  for (std::string_view folder : kEmptiedSystemFolders) {
    const std::string real = resolve_beneath("/", folder).value_or(std::string(folder));
    if (real != "/" && std::find(emptied_.begin(), emptied_.end(), real) == emptied_.end()) {
      emptied_.push_back(real);
    }
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    const std::string real = resolve_beneath("/", runtime).value_or(runtime);
    if (real != "/" && !within_any(real, emptied_)) emptied_.push_back(real);
  }

  // The system folders, those that exist; a link among them is shown as the same link.
  std::vector<std::string> names(std::begin(kShownSystemFolders), std::end(kShownSystemFolders));
  if (DIR* root = ::opendir("/")) {
    while (const dirent* e = ::readdir(root)) {
      if (std::string_view(e->d_name).starts_with("lib"))
        names.push_back("/" + std::string(e->d_name));
    }
    ::closedir(root);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> links;
  for (const std::string& name : names) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) system_folders_.push_back(name);
    if (S_ISLNK(st.st_mode)) links.push_back(name);
  }
  for (const std::string& name : links) {
    const auto real = resolve_beneath("/", name);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(name.c_str(), target.data(), target.size());
    if (!real || n <= 0 || !is_folder(*real) || within_any(*real, emptied_)) continue;
    target.resize(static_cast<size_t>(n));
    if (!within_any(*real, system_folders_)) system_folders_.push_back(*real);
    system_links_.push_back({name, std::move(target)});
  }

  std::vector<std::string> wanted;
  if (!home.empty()) {
    for (std::string_view place : kShownHomePlaces) {
      wanted.push_back(home + "/" + std::string(place));
    }
  }
  for (std::string& place : user_places(home)) {
    const bool in_a_home = std::any_of(homes.begin(), homes.end(),
                                       [&](const std::string& h) { return path_is_within(place, h); });
    if (in_a_home) {
      wanted.push_back(std::move(place));
      continue;
    }
    // A place outside the home folders is shown as a system folder: read-only, less what others
    // may not read in it, and never one that would show an emptied folder or a secret.
    const auto real = resolve_beneath("/", place);
    struct stat st {};
    if (!real || *real == "/" || ::stat(real->c_str(), &st) != 0 || secrets_->hides(*real) ||
        within_any(*real, system_folders_)) {
      continue;
    }
    const bool holds_emptied =
        std::any_of(emptied_.begin(), emptied_.end(),
                    [&](const std::string& e) { return path_is_within(e, *real); });
    if (!holds_emptied) system_folders_.push_back(*real);
  }
  if (!home.empty()) {
    for (const std::string& path : wanted) {
      // Only places in the home folder, not the home folder itself.
      if (path == home || !path_is_within(path, home)) continue;
      const auto source = resolve_beneath("/", path);
      struct stat st {};
      if (!source || ::stat(source->c_str(), &st) != 0) continue;
      // What a place leads to is shown only where the shell could see it anyway: in the home
      // folder or outside every emptied folder, holding none of them, and no secret.
      const bool holds_emptied =
          std::any_of(emptied_.begin(), emptied_.end(),
                      [&](const std::string& e) { return path_is_within(e, *source); });
      if (holds_emptied || secrets_->hides(*source)) continue;
      if (!path_is_within(*source, home) && within_any(*source, emptied_)) continue;
      const bool known = std::any_of(home_places_.begin(), home_places_.end(),
                                     [&](const ShownPlace& p) { return p.path == path; });
      if (!known) home_places_.push_back({*source, path});
    }
  }
}

bool SandboxView::in_sight(const std::string& path) const {
  if (path_is_within(path, workdir_) || within_any(path, read_only_)) return true;
  const bool placed = std::any_of(home_places_.begin(), home_places_.end(),
                                  [&](const ShownPlace& p) { return path_is_within(path, p.source); });
  if (placed) return true;
  // The innermost of the system folders and the emptied folders that holds it decides.
  const size_t shown = deepest_holder(path, system_folders_);
  return shown != 0 && shown > deepest_holder(path, emptied_);
}

std::optional<std::string> SandboxView::emptied_within_workdir() const {
  for (const std::string& folder : emptied_) {
    if (path_is_within(folder, workdir_)) return folder;
  }
  return std::nullopt;
}

std::expected<ShownPlaceHiding, std::string> SandboxView::system_hiding() const {
  // Shown as they are, or empty (a home folder in /opt). A toolchain place that leads out of the
  // home folder shows what is there: it is walked as that, within a system folder or on its own.
  std::vector<std::string> skip = read_only_;
  skip.push_back(workdir_);
  std::vector<std::string> folders = system_folders_;
  const std::string& home = secrets_->home();
  for (const ShownPlace& place : home_places_) {
    if (path_is_within(place.source, home)) {
      skip.push_back(place.source);
    } else if (!within_any(place.source, folders)) {
      folders.push_back(place.source);
    }
  }
  skip.insert(skip.end(), emptied_.begin(), emptied_.end());
  const std::lock_guard lock(g_system_hiding_mutex);
  const auto now = std::chrono::steady_clock::now();
  if (g_system_hiding && g_system_hiding->folders == folders && g_system_hiding->skip == skip &&
      (same_record(g_system_hiding->record, secrets_) ||
       now - g_system_hiding->made < kSystemWalkKept)) {
    return g_system_hiding->hiding;
  }
  ShownPlaceHiding hiding;
  std::expected<ShownPlaceHiding, std::string> outcome;
  TreeWalkLimits limits = kSystemWalkLimits;
  if (g_place_walks_time_for_testing) limits.max_time = *g_place_walks_time_for_testing;
  for (const std::string& folder : folders) {
    if (auto why = walk_for_hiding(folder, true, skip, limits, hiding)) {
      outcome = std::unexpected(std::move(*why));
      break;
    }
  }
  if (outcome) outcome = std::move(hiding);
  g_system_hiding = KeptSystemHiding{secrets_, now, std::move(folders), std::move(skip), outcome};
  return outcome;
}

void set_place_walks_time_for_testing(std::optional<std::chrono::milliseconds> max_time) {
  g_place_walks_time_for_testing = max_time;
}

std::expected<std::vector<std::string>, std::string> SandboxView::hidden_sockets() const {
  std::vector<std::string> roots = read_only_;
  roots.push_back(workdir_);
  for (const ShownPlace& place : home_places_) roots.push_back(place.source);
  TreeWalkLimits limits = kLinkWalkLimits;
  if (g_place_walks_time_for_testing) limits.max_time = *g_place_walks_time_for_testing;
  // A folder the user cannot open, the shell cannot look into either.
  limits.strict = false;
  ShownPlaceHiding hiding;
  for (const std::string& root : roots) {
    if (auto why = walk_for_hiding(root, false, {}, limits, hiding)) {
      return std::unexpected(std::move(*why));
    }
  }
  std::sort(hiding.files.begin(), hiding.files.end());
  hiding.files.erase(std::unique(hiding.files.begin(), hiding.files.end()), hiding.files.end());
  return std::move(hiding.files);
}

bool SandboxView::shows(const std::string& path) const {
  return in_sight(path) && !secrets_->hides(path);
}

std::optional<std::string> SandboxView::seen_in_home(const std::string& path) const {
  for (const ShownPlace& p : home_places_) {
    if (p.source != p.path && path_is_within(path, p.source)) {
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

SandboxView::WriteBlock SandboxView::write_block(const std::string& path,
                                                 std::span<const std::string> links) const {
  if (!path_is_within(path, workdir_) || !shows(path) || secrets_->guards(path)) {
    return WriteBlock::Secret;
  }
  const std::vector<std::string>& pinned = secrets_->key_links();
  for (const std::string& link : links) {
    if (std::binary_search(pinned.begin(), pinned.end(), link)) return WriteBlock::Secret;
  }
  return changeable(path, read_only_folders()) ? WriteBlock::None : WriteBlock::ReadOnly;
}

const SandboxView::GitKept& SandboxView::git_kept() const {
  if (!git_kept_) {
    const std::shared_ptr<const GitGuard> git = git_guard_for(workdir_);
    git_kept_ = GitKept{git->kept(), git->incomplete()};
  }
  return *git_kept_;
}

const std::vector<std::string>& SandboxView::kept() const { return git_kept().places; }

const std::optional<std::string>& SandboxView::git_incomplete() const {
  return git_kept().incomplete;
}

bool SandboxView::changeable(const std::string& path, std::span<const std::string> folders) const {
  if (!path_is_within(path, workdir_) || within_any(path, kept())) return false;
  bool top_kept = false;
  for (const std::string& folder : folders) {
    if (folder == workdir_) {
      top_kept = true;
    } else if (path_is_within(path, folder)) {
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
    if (path_is_within(folder, workdir_)) folders.push_back(folder);
  }
  for (const SecretPlace& place : secrets_->places()) {
    if (place.path == workdir_ || !path_is_within(place.path, workdir_)) continue;
    struct stat st {};
    if (::lstat(place.path.c_str(), &st) == 0) continue;
    // A place inside another hidden whole needs nothing of its own.
    const bool covered = std::any_of(
        secrets_->places().begin(), secrets_->places().end(), [&](const SecretPlace& outer) {
          return outer.path != place.path && outer.kind != SecretPlace::Kind::File &&
                 path_is_within(place.path, outer.path) && ::lstat(outer.path.c_str(), &st) == 0;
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
