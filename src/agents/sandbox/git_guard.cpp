#include "agents/sandbox/git_guard.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <string_view>

#include "agents/sandbox/secret_files.hpp"
#include "agents/sandbox/shell_git_config.hpp"
#include "agents/sandbox/tool_paths.hpp"
#include "agents/sandbox/tree_walk.hpp"
#include "core/strings.hpp"
#include "core/unique_fd.hpp"

namespace vmr::agent {
namespace {

// What git init writes in a new repository's configuration (some only on some file systems).
constexpr std::string_view kGitInitSettings[] = {"core.repositoryformatversion",
                                                 "core.filemode",
                                                 "core.bare",
                                                 "core.logallrefupdates",
                                                 "core.ignorecase",
                                                 "core.precomposeunicode",
                                                 "core.symlinks",
                                                 "extensions.objectformat"};

// ConfigSettings that make git run a program: section, subsection ("*" any, "" none), name ("*"
// any), and whether only a value that starts with "!" does (an alias or an update command run by
// the shell).
struct ProgramSetting {
  std::string_view section;
  std::string_view subsection;
  std::string_view name;
  bool bang = false;
};
constexpr ProgramSetting kProgramSettings[] = {
    {"core", "", "fsmonitor"},
    {"core", "", "hookspath"},
    {"core", "", "pager"},
    {"core", "", "editor"},
    {"core", "", "sshcommand"},
    {"core", "", "askpass"},
    {"core", "", "gitproxy"},
    {"core", "", "alternaterefscommand"},
    {"sequence", "", "editor"},
    {"diff", "", "external"},
    {"diff", "*", "textconv"},
    {"diff", "*", "command"},
    {"filter", "*", "clean"},
    {"filter", "*", "smudge"},
    {"filter", "*", "process"},
    {"merge", "*", "driver"},
    {"credential", "", "helper"},
    {"credential", "*", "helper"},
    {"gpg", "", "program"},
    {"gpg", "*", "program"},
    {"gpg", "ssh", "defaultkeycommand"},
    {"pager", "", "*"},
    {"alias", "", "*", true},
    {"submodule", "*", "update", true},
    {"include", "", "path"},
    {"includeif", "*", "path"},
    {"init", "", "templatedir"},
    {"interactive", "", "difffilter"},
    {"remote", "*", "receivepack"},
    {"remote", "*", "uploadpack"},
    {"remote", "*", "vcs"},
    {"uploadpack", "", "packobjectshook"},
    {"difftool", "*", "cmd"},
    {"difftool", "*", "path"},
    {"mergetool", "*", "cmd"},
    {"mergetool", "*", "path"},
    {"man", "*", "cmd"},
    {"man", "*", "path"},
    {"web", "", "browser"},
    {"browser", "*", "cmd"},
    {"browser", "*", "path"},
    {"guitool", "*", "cmd"},
    {"instaweb", "", "httpd"},
    {"sendemail", "", "smtpserver"},
    {"sendemail", "", "sendmailcmd"},
    {"sendemail", "", "tocmd"},
    {"sendemail", "", "cccmd"},
    {"sendemail", "", "headercmd"},
    {"trailer", "*", "command"},
    {"trailer", "*", "cmd"},
    {"tar", "*", "command"},
};

// ConfigSettings named in one change at most; the rest are counted.
constexpr size_t kShownSettingsMax = 20;
// How deep submodules' git folders are looked for in modules/ (a submodule's name may hold "/").
constexpr int kModulesDepthMax = 8;

std::string joined(const std::string& folder, std::string_view name) {
  return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

std::string last_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool is_folder_at(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The real path of an existing folder `path`; none otherwise.
std::optional<std::string> real_folder(const std::string& path) {
  auto real = resolve_beneath("/", path);
  struct stat st {};
  if (!real || ::stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return real;
}

// The path a pointer file ("gitdir: <path>" in a .git file, "<path>" in commondir) names, from
// `folder` when it is relative; none when the file cannot be read or names nothing.
std::optional<std::string> pointed_folder(const std::string& file, const std::string& folder,
                                          std::string_view prefix) {
  const auto text = read_git_config_file(file);
  if (!text || !std::string_view(*text).starts_with(prefix)) return std::nullopt;
  std::string_view target = std::string_view(*text).substr(prefix.size());
  target = target.substr(0, target.find('\n'));
  target = trim(target, " \t\r");
  if (target.empty()) return std::nullopt;
  return real_folder(target.starts_with('/') ? std::string(target) : joined(folder, target));
}

// What is at `path` now, to compare with later: none when nothing is; a regular file by its
// contents (or, past what is read of a configuration file, by its size, time and inode), a link by
// its target, a folder or anything else by its kind.
std::optional<std::string> state_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISREG(st.st_mode)) {
    if (auto text = read_git_config_file(path)) return "f" + *text;
    return "m" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
  }
  if (S_ISLNK(st.st_mode)) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return "l" + target;
  }
  return S_ISDIR(st.st_mode) ? "d" : "o" + std::to_string(st.st_mode);
}

// The entries of the folder `path` with their states, by name.
std::vector<std::pair<std::string, std::string>> entries_of(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> entries;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.emplace_back(name, state_of(joined(path, name)).value_or(""));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The git places of the git folder `dir`, whether they exist or not.
void add_git_folder(const std::string& dir, std::vector<std::pair<std::string, bool>>& places) {
  for (std::string_view name : {"config", "config.worktree", "commondir"}) {
    places.emplace_back(joined(dir, name), false);
  }
  places.emplace_back(joined(dir, "hooks"), true);
}

// The submodules' git folders in `folder` (in modules/ of a git folder), with theirs.
void add_modules(const std::string& folder, int depth,
                 std::vector<std::pair<std::string, bool>>& places) {
  if (depth > kModulesDepthMax) return;
  for (const auto& [name, state] : entries_of(folder)) {
    if (state != "d") continue;
    const std::string path = joined(folder, name);
    if (::access(joined(path, "HEAD").c_str(), F_OK) == 0) {
      add_git_folder(path, places);
      add_modules(joined(path, "modules"), depth + 1, places);
    } else {
      add_modules(path, depth + 1, places);
    }
  }
}

// Every git place of `repository`, whether it exists or not, and whether it is a folder.
std::vector<std::pair<std::string, bool>> candidate_places(const GitRepository& repository) {
  std::vector<std::pair<std::string, bool>> places;
  if (!is_folder_at(repository.dot_git)) places.emplace_back(repository.dot_git, false);
  add_git_folder(repository.git_dir, places);
  if (repository.common_dir != repository.git_dir) add_git_folder(repository.common_dir, places);
  for (const auto& [name, state] : entries_of(joined(repository.common_dir, "worktrees"))) {
    if (state == "d") add_git_folder(joined(repository.common_dir, "worktrees/" + name), places);
  }
  add_modules(joined(repository.common_dir, "modules"), 0, places);
  // A hooks folder the repository's configuration names (core.hooksPath), relative to the top of
  // its work tree, as git runs hooks there (a husky project's .husky/_).
  const std::string top = repository.dot_git.substr(0, repository.dot_git.rfind('/'));
  for (const std::string& dir : {repository.common_dir, repository.git_dir}) {
    for (std::string_view name : {"config", "config.worktree"}) {
      const auto text = read_git_config_file(joined(dir, name));
      if (!text) continue;
      for (const auto& [setting, value] : git_config_settings(*text)) {
        if (setting != "core.hookspath" || !value || value->empty() || value->starts_with('~')) {
          continue;
        }
        const std::string path = value->starts_with('/') ? *value : joined(top, *value);
        if (auto real = real_folder(path)) places.emplace_back(*real, true);
      }
    }
  }
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  return places;
}

bool matches(std::string_view pattern, std::string_view word) {
  return pattern == "*" || pattern == word;
}

// The settings of a configuration file's state; none when it is no text.
using ConfigSettings = std::vector<std::pair<std::string, std::optional<std::string>>>;
ConfigSettings settings_of(const std::optional<std::string>& state) {
  if (!state || !state->starts_with('f')) return {};
  return git_config_settings(std::string_view(*state).substr(1));
}

// `names` as the review shows them: each marked when it runs a program, at most
// kShownSettingsMax.
std::string shown_settings(const std::vector<std::string>& names, const ConfigSettings& now) {
  std::string out;
  for (size_t i = 0; i < names.size() && i < kShownSettingsMax; ++i) {
    if (!out.empty()) out += ", ";
    out += names[i];
    const bool runs = std::any_of(now.begin(), now.end(), [&](const auto& setting) {
      return setting.first == names[i] && git_setting_runs_program(setting.first, setting.second);
    });
    if (runs) out += " (runs a program)";
  }
  if (names.size() > kShownSettingsMax) {
    out += " and " + std::to_string(names.size() - kShownSettingsMax) + " more";
  }
  return out;
}

// The settings whose values differ between `before` and `now`, in the order they come in `now`
// and then in `before`.
std::vector<std::string> changed_settings(const ConfigSettings& before, const ConfigSettings& now) {
  std::map<std::string, std::vector<std::optional<std::string>>> old_values, new_values;
  for (const auto& [name, value] : before) old_values[name].push_back(value);
  for (const auto& [name, value] : now) new_values[name].push_back(value);
  std::vector<std::string> names;
  for (const ConfigSettings* side : {&now, &before}) {
    for (const auto& [name, value] : *side) {
      if (old_values[name] == new_values[name]) continue;
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  return names;
}

bool is_config_file(const std::string& path) {
  const std::string name = last_name(path);
  return name == "config" || name == "config.worktree";
}

std::mutex g_task_guard_mutex;
std::shared_ptr<const GitGuard> g_task_guard;

}  // namespace

std::optional<GitRepository> repository_at(const std::string& top) {
  GitRepository repository;
  repository.dot_git = joined(top, ".git");
  struct stat st {};
  if (::stat(repository.dot_git.c_str(), &st) != 0) return std::nullopt;
  std::optional<std::string> git_dir;
  if (S_ISDIR(st.st_mode)) {
    git_dir = real_folder(repository.dot_git);
  } else if (S_ISREG(st.st_mode)) {
    git_dir = pointed_folder(repository.dot_git, top, "gitdir: ");
  }
  if (!git_dir) return std::nullopt;
  repository.git_dir = *git_dir;
  repository.common_dir =
      pointed_folder(joined(*git_dir, "commondir"), *git_dir, "").value_or(repository.git_dir);
  return repository;
}

GitPlaces git_places(const GitRepository& repository) {
  GitPlaces places;
  for (const auto& [path, folder] : candidate_places(repository)) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (folder && S_ISDIR(st.st_mode)) places.folders.push_back(path);
    if (!folder && S_ISREG(st.st_mode)) places.files.push_back(path);
  }
  return places;
}

bool git_setting_runs_program(const std::string& name, const std::optional<std::string>& value) {
  const size_t first = name.find('.');
  const size_t last = name.rfind('.');
  if (first == std::string::npos) return false;
  const std::string_view section = std::string_view(name).substr(0, first);
  const std::string_view subsection =
      first == last ? std::string_view()
                    : std::string_view(name).substr(first + 1, last - first - 1);
  const std::string_view key = std::string_view(name).substr(last + 1);
  return std::any_of(
      std::begin(kProgramSettings), std::end(kProgramSettings), [&](const ProgramSetting& row) {
        const bool sub = row.subsection.empty()
                             ? subsection.empty()
                             : matches(row.subsection, subsection) && !subsection.empty();
        return row.section == section && sub && matches(row.name, key) &&
               (!row.bang || (value && trim(*value, " \t").starts_with('!')));
      });
}

GitGuard::GitGuard(std::string workdir) : workdir_(std::move(workdir)) {
  std::vector<std::string> tops;
  // The repository that holds the work folder: git looks for it from there upward.
  for (std::string dir = workdir_;;) {
    struct stat st {};
    if (::lstat(joined(dir, ".git").c_str(), &st) == 0) {
      tops.push_back(dir);
      break;
    }
    if (dir == "/" || dir.empty()) break;
    const size_t slash = dir.rfind('/');
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
  // Those whose .git lies in it (a git folder's own insides are not walked).
  const UniqueFd root(::open(workdir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() >= 0) {
    TreeWalkLimits limits = kLinkWalkLimits;
    limits.strict = false;
    auto walked = walk_tree(root.get(), limits, [&](const TreeEntry& entry) {
      if (std::string_view(entry.name) == ".git") {
        if (entry.depth > 0) {
          const std::string_view rel = entry.path.substr(0, entry.path.size() - 5);
          tops.push_back(workdir_ + "/" + std::string(rel));
        }
        return TreeStep::Next;
      }
      return entry.type == DT_DIR ? TreeStep::Enter : TreeStep::Next;
    });
    const std::string search = "the search of " + workdir_ + " for git repositories ";
    if (!walked) {
      incomplete_ = search + "could not start (" + std::string(error_name(walked.error())) + ")";
    } else if (walked->end == TreeWalkEnd::TooManyEntries) {
      incomplete_ = search + "stopped after " + std::to_string(limits.max_entries) + " entries";
    } else if (walked->end == TreeWalkEnd::OutOfTime) {
      incomplete_ =
          search + "stopped after " + std::to_string(limits.max_time.count() / 1000) + " seconds";
    }
  }
  for (const std::string& top : tops) {
    const auto repository = repository_at(top);
    if (!repository) continue;
    const bool known = std::any_of(recorded_.begin(), recorded_.end(), [&](const Recorded& r) {
      return r.dot_git == repository->dot_git;
    });
    if (known) continue;
    Recorded recorded{repository->dot_git, {}};
    for (const auto& [path, folder] : candidate_places(*repository)) {
      Place place{path, folder, state_of(path), {}};
      if (folder && place.state == "d") place.hooks = entries_of(path);
      recorded.places.push_back(std::move(place));
    }
    recorded_.push_back(std::move(recorded));
  }
}

std::vector<std::string> GitGuard::kept() const {
  std::vector<std::string> kept;
  for (const Recorded& recorded : recorded_) {
    for (const Place& place : recorded.places) {
      if (!path_is_within(place.path, workdir_) || place.path == workdir_) continue;
      struct stat st {};
      if (::lstat(place.path.c_str(), &st) != 0) continue;
      if (place.folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) kept.push_back(place.path);
    }
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

std::vector<GitChange> GitGuard::changes() const {
  std::vector<GitChange> changes;
  const auto add = [&](const std::string& path, std::string what) {
    const bool told = std::any_of(changes.begin(), changes.end(),
                                  [&](const GitChange& c) { return c.path == path; });
    if (!told) changes.push_back({path, std::move(what)});
  };
  for (const Recorded& recorded : recorded_) {
    for (const Place& place : recorded.places) {
      const std::optional<std::string> now = state_of(place.path);
      if (place.folder) {
        const auto before = place.hooks;
        const auto after = now == "d" ? entries_of(place.path) : decltype(before){};
        for (const auto& [name, state] : after) {
          const bool same =
              std::find(before.begin(), before.end(), std::pair(name, state)) != before.end();
          if (!same) add(joined(place.path, name), "a hook");
        }
        for (const auto& [name, state] : before) {
          const bool kept = std::any_of(after.begin(), after.end(),
                                        [&](const auto& entry) { return entry.first == name; });
          if (!kept) add(joined(place.path, name), "removed");
        }
        if (now != place.state && now && now != "d") add(place.path, "changed");
        continue;
      }
      if (now == place.state) continue;
      if (!now) {
        add(place.path, "removed");
        continue;
      }
      const ConfigSettings after = settings_of(now);
      const std::vector<std::string> names = is_config_file(place.path)
                                                 ? changed_settings(settings_of(place.state), after)
                                                 : std::vector<std::string>{};
      add(place.path, names.empty() ? "changed" : shown_settings(names, after));
    }
  }
  // Repositories made since, and submodules or worktrees made since in a recorded one: what git
  // init does not write.
  const GitGuard since(workdir_);
  for (const Recorded& made : since.recorded_) {
    for (const Place& place : made.places) {
      const bool known = std::any_of(recorded_.begin(), recorded_.end(), [&](const Recorded& r) {
        return std::any_of(r.places.begin(), r.places.end(),
                           [&](const Place& p) { return p.path == place.path; });
      });
      if (known) continue;
      if (place.folder) {
        for (const auto& [name, state] : place.hooks) {
          if (!name.ends_with(".sample")) add(joined(place.path, name), "a hook");
        }
        continue;
      }
      if (!is_config_file(place.path) || !place.state) continue;
      const ConfigSettings settings = settings_of(place.state);
      std::vector<std::string> names;
      for (const auto& [name, value] : settings) {
        const bool init = std::find(std::begin(kGitInitSettings), std::end(kGitInitSettings),
                                    name) != std::end(kGitInitSettings);
        if (!init && std::find(names.begin(), names.end(), name) == names.end()) {
          names.push_back(name);
        }
      }
      if (!place.state->starts_with('f')) {
        add(place.path, "changed");
      } else if (!names.empty()) {
        add(place.path, shown_settings(names, settings));
      }
    }
  }
  return changes;
}

std::shared_ptr<const GitGuard> git_guard_for(const std::string& workdir) {
  if (auto guard = current_task_git_guard(); guard && guard->workdir() == workdir) return guard;
  return std::make_shared<const GitGuard>(workdir);
}

std::shared_ptr<const GitGuard> exchange_task_git_guard(std::shared_ptr<const GitGuard> guard) {
  const std::lock_guard lock(g_task_guard_mutex);
  return std::exchange(g_task_guard, std::move(guard));
}

std::shared_ptr<const GitGuard> current_task_git_guard() {
  const std::lock_guard lock(g_task_guard_mutex);
  return g_task_guard;
}

}  // namespace vmr::agent
