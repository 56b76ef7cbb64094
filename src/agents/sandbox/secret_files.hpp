// The secrets the coding agent never hands to the model, whichever tool asks: the per-user folder
// and its files (the wallet store, api_key, identity.json, config.ini), the signer's key pair
// files, the user's ssh, GnuPG, Solana and cloud credentials, the usual credential files of
// common tools, what links in those places lead to, and the system's root-only files. A task
// records them once when it starts: the real path of every secret place (also of one that does
// not exist yet), the device and inode of every secret file and folder, the home folders (which
// the shell does not see, sandbox_view.hpp) and every link on the way to a key file.
// Every tool checks that record, by path and by inode, so a secret that is renamed, moved or given
// another name (a hard link) stays one, and a secret place that does not exist yet is not made.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/sandbox/tree_walk.hpp"
#include "core/error.hpp"
#include "core/place_set.hpp"
#include "core/program_choice.hpp"

namespace vmr::agent {

// What a file tool answers for a secret file, after "<tool>: cannot <verb> '<path>': ".
inline constexpr std::string_view kSecretFileRefusal = "Permission denied: a secret file";
// What a tool that writes answers there for a place of the work folder that the shell may not
// change either (sandbox_view.hpp), which is no secret.
inline constexpr std::string_view kReadOnlyPlaceRefusal =
    "Permission denied: a read-only place of the work folder";

// Adds a key pair file named on the command line (the global --keypair, the agent's own -k) to
// the secret places of the records taken after it. Safe from several threads.
void add_shell_secret_file(std::string_view path);

// A secret place as the record found it.
struct SecretPlace {
  enum class Kind { File, Folder, Absent };
  // The real path; for a place that did not exist, the real path of its nearest existing folder
  // followed by the rest as written.
  std::string path;
  Kind kind = Kind::File;
};

// A secret file as the record found it: the place itself or a file in a secret folder.
struct SecretFile {
  dev_t dev = 0;
  ino_t ino = 0;
  nlink_t links = 0;  // its link count then
  std::string path;   // its real path then
};

// Bounds of the search for other names of a secret file before a sandboxed command.
inline constexpr TreeWalkLimits kLinkWalkLimits = {.max_depth = kTreeWalkDepthMax,
                                                   .max_entries = 1000000,
                                                   .max_time = std::chrono::milliseconds(5000),
                                                   .strict = true};

// How long the search for other names of a secret file looks, together, through the places a
// sandboxed command does not see besides the home folder (/tmp, /run, the other home folders).
inline constexpr std::chrono::milliseconds kUnseenSearchTime{1000};

// The record of one task's secrets, taken when it is made.
class SecretFiles {
 public:
  // Resolves every secret place: the per-user folder; VELMOR_KEYPAIR's file, the Solana default
  // key file, the key pair the Solana command line's config.yml names and the files given to
  // add_shell_secret_file; the wallet store, api_key, identity.json and config.ini; under HOME and
  // under the user's home in the password database, the credential places of secret_files.cpp
  // (~/.ssh, ~/.gnupg, ~/.aws, ... the shells' histories); the places that tools' variables move
  // them to (GNUPGHOME, XDG_CONFIG_HOME, GH_CONFIG_DIR, CARGO_HOME's credentials, HISTFILE, ...);
  // the system's shadow files, ssh host keys and TLS private keys. Walks every secret folder for
  // its files and folders, and makes what each symbolic link in one leads to a secret place too
  // (at most 1000 links). A leftover guard of an earlier version (an empty folder with no
  // permissions where a place does not exist) is removed first.
  SecretFiles();

  const std::vector<SecretPlace>& places() const { return places_; }
  const std::vector<SecretFile>& files() const { return files_; }
  // Why some secret file may be missing from the record (a secret folder with more entries than
  // it reads), or none.
  const std::optional<std::string>& incomplete() const { return incomplete_; }
  // The real path of the home folder the shell is given an empty one of (HOME, else the password
  // database's); empty when there is none.
  const std::string& home() const { return home_; }
  // The user's other home folders (the password database's, when HOME is elsewhere), which the
  // shell does not see at all.
  const std::vector<std::string>& other_homes() const { return other_homes_; }
  // The place (real path of its folder, and its name) of every symbolic link on the way from a
  // key path the program is configured with (key pair files, the wallet store, api_key,
  // identity.json, config.ini) to its file, sorted.
  const std::vector<std::string>& key_links() const { return key_links_; }

  // By path: the real path `path` (existing or not) is a secret file's, or lies in a secret
  // folder or in a place that did not exist.
  bool hides_path(std::string_view path) const;
  // By inode: a file or folder with this status is a secret file or folder.
  bool hides_id(const struct stat& st) const;
  // hides_path, or `path` or a folder on its way is a secret by inode (a moved secret).
  bool hides(const std::string& path) const;
  // hides, or a secret place leads to `path` now, through links made since the record: what a
  // tool may not write.
  bool guards(const std::string& path) const;

  // The hidden folder (a secret folder, or a place that did not exist) that is `dir` or holds it,
  // by path or by inode; none when there is none.
  std::optional<std::string> hidden_folder_around(const std::string& dir) const;
  // A home folder that is `dir` or lies in it (which no work folder may hold); none when there is
  // none.
  std::optional<std::string> home_within(const std::string& dir) const;

  // Every name under the folders `roots` (real paths: what a sandboxed command sees) of a secret
  // file that the record does not already hide by path: its hard links, and the secret itself
  // when it was moved there. These are the names a sandboxed command would otherwise see. Names
  // under the folders `unseen` (the home folders, /tmp, /run, ...: what the command does not see)
  // outside `roots` are searched too, in their order, and count as accounted for: the home folder
  // within `limits`, the others within kUnseenSearchTime together and only when the search in
  // `roots` went through; a folder there that cannot be opened is passed over. Fails with one line,
  // naming the secret and why, when a secret still at its place has more links than names accounted
  // for: a folder in `roots` that could not be searched, a bound of `limits` in `roots` or the home
  // folder, or fewer names found than its link count says (links elsewhere included). Searches only
  // when some secret file has a name the record does not hold at its place.
  std::expected<std::vector<std::string>, std::string> other_names(
      std::span<const std::string> roots, std::span<const std::string> unseen = {},
      const TreeWalkLimits& limits = kLinkWalkLimits) const;

 private:
  std::vector<SecretPlace> places_;
  std::vector<SecretFile> files_;
  std::vector<std::pair<dev_t, ino_t>> ids_;  // sorted: every secret file and folder
  std::optional<std::string> incomplete_;
  std::string home_;
  std::vector<std::string> other_homes_;
  std::vector<std::string> key_links_;
};

// The record of the task under way; none outside a task.
std::shared_ptr<const SecretFiles> current_task_secrets();

// The record for a task in the work folder `workdir` (a real path): the current task's, else one
// taken now. Refuses a work folder that is or lies in a hidden folder, or that is or holds a home
// folder, printing one line that names both: AccessDenied.
Result<std::shared_ptr<const SecretFiles>> secrets_for_task(const std::string& workdir);

// The programs a task starts outside its sandbox, or runs it in (bubblewrap, the shell, curl for
// the model, git for the review), found once when it starts.
inline constexpr std::string_view kTaskPrograms[] = {"bwrap", "bash", "curl", "git"};

class GitGuard;

// Makes `record` the current task's record for its lifetime (a task's tools and commands then
// share it), and the one before again after. A task that starts here (none was current) records
// the git repositories of its work folder `workdir` (a real path; git_guard.hpp) and has the
// programs vmr starts chosen outside it for its lifetime
// (core/program_choice.hpp), and then begins (begin_shell_task); unless a program of
// kTaskPrograms is found on PATH only in a place its commands may change: it then says so in one
// line and is refused.
class SecretTask {
 public:
  SecretTask(std::shared_ptr<const SecretFiles> record, const std::string& workdir);
  ~SecretTask();
  SecretTask(const SecretTask&) = delete;
  SecretTask& operator=(const SecretTask&) = delete;

  // The task may not run (nothing of it may): it said why.
  bool refused() const { return refused_; }

 private:
  std::shared_ptr<const SecretFiles> previous_;
  bool started_ = false;  // the task starts here (none was current)
  std::shared_ptr<const GitGuard> previous_git_;
  std::optional<ProgramChoice> programs_;
  bool refused_ = false;
};

}  // namespace vmr::agent
