// Git's own files that make it run programs: the configuration files, the hooks folder and the
// pointers that say where a repository's folders are (a .git file, a worktree's commondir). Git
// runs what they name with the rights of whoever runs it, so the model must not write them in the
// repositories the user had: a task records those repositories as it starts (the one that holds
// its work folder and each whose .git lies in it, with their worktrees and submodules), the sandbox
// binds their git places in the work folder read-only and pins them (shell_command.hpp), the file
// tools do not write them (sandbox_view.hpp), and when the task ends the review names what
// differs from the start, and, in a repository made during the task, what git init does not
// write, with each setting that makes git run a program.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vmr::agent {

// A repository as its .git entry describes it.
struct GitRepository {
  std::string dot_git;     // the .git entry: a folder, or a file "gitdir: <path>"
  std::string git_dir;     // its git folder, a real path
  std::string common_dir;  // the folder its worktrees share (commondir), else git_dir
};

// The repository whose .git entry lies in `top` (a real path); none when there is no such entry
// or a .git file does not name a folder.
std::optional<GitRepository> repository_at(const std::string& top);

// The places of `repository` that decide which programs git runs, by real path, those that exist
// now: the .git file, the config, config.worktree and commondir files and the hooks folder of its
// git folder, its common folder, each of its worktrees' folders and each of its submodules' git
// folders (in modules/ of the common folder), and the hooks folder its configuration names
// (core.hooksPath, relative to the top of its work tree).
struct GitPlaces {
  std::vector<std::string> files;
  std::vector<std::string> folders;  // hooks folders
};
GitPlaces git_places(const GitRepository& repository);

// Whether git runs a program named by the setting `name` (its full name in lower case, as
// git_config_settings gives it) with the value `value`: an editor, a pager, an ssh command, a
// hook folder, a file system monitor, a filter, diff or merge driver, a credential helper, a
// shell alias ("!..."), a tool's command, an include that may hold any of these, and the like.
bool git_setting_runs_program(const std::string& name, const std::optional<std::string>& value);

// One thing the review names: a place and what changed there.
struct GitChange {
  std::string path;
  // "a hook", "removed", "changed", or the settings that changed, each followed by " (runs a
  // program)" where git_setting_runs_program holds for it.
  std::string what;
};

// The repositories of a work folder as they were when the guard was made.
class GitGuard {
 public:
  // Records the repositories of `workdir` (a real path): the one that holds it (its own or the
  // nearest above) and every one whose .git lies in it, with the state of their git places.
  explicit GitGuard(std::string workdir);

  const std::string& workdir() const { return workdir_; }
  // Why a repository in the work folder may have been missed (the walk through it stopped); none
  // when every one was found.
  const std::optional<std::string>& incomplete() const { return incomplete_; }
  // The git places of the recorded repositories that lie in the work folder and exist now, by
  // real path: what the model's commands may not change.
  std::vector<std::string> kept() const;
  // What differs now from the record: in a recorded repository, each git place whose contents or
  // hooks changed, appeared or went; in a repository made since in the work folder or above it,
  // each setting beyond what git init writes and each hook that is not a "*.sample".
  std::vector<GitChange> changes() const;

 private:
  struct Place {
    std::string path;
    bool folder = false;
    std::optional<std::string> state;                        // none: missing
    std::vector<std::pair<std::string, std::string>> hooks;  // a folder's entries and states
  };
  struct Recorded {
    std::string dot_git;
    std::vector<Place> places;
  };
  std::string workdir_;
  std::optional<std::string> incomplete_;
  std::vector<Recorded> recorded_;
};

// The guard of the task under way when its work folder is `workdir`, else one made now for it.
std::shared_ptr<const GitGuard> git_guard_for(const std::string& workdir);

// Makes `guard` the task's (none: no task's) and gives back the one before; for SecretTask.
std::shared_ptr<const GitGuard> exchange_task_git_guard(std::shared_ptr<const GitGuard> guard);

// The guard of the task under way; none outside a task.
std::shared_ptr<const GitGuard> current_task_git_guard();

}  // namespace vmr::agent
