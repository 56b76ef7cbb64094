// The secrets the coding agent never hands to the model, whichever tool asks: the per-user folder
// and its files (the wallet store, api_key, identity.json, config.ini), the signer's key pair
// files, the user's ssh, GnuPG, Solana and cloud credentials and the usual credential files of
// common tools. A task records them once when it starts: the real path of every secret place
// (also of one that does not exist yet), and the device and inode of every secret file and folder.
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

#include "agents/agent/tree_walk.hpp"
#include "core/error.hpp"

namespace vmr::agent {

// What a file tool answers for a secret file, after "<tool>: cannot <verb> '<path>': ".
inline constexpr std::string_view kSecretFileRefusal = "Permission denied: a secret file";

// Adds a key pair file named on the command line (the global --keypair, the agent's own -k) to
// the secret places of the records taken after it. Safe from several threads.
void add_shell_secret_file(std::string_view path);

// `inner` is `outer` or lies under it.
bool path_within(std::string_view inner, std::string_view outer);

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

// The record of one task's secrets, taken when it is made.
class SecretFiles {
 public:
  // Resolves every secret place: the per-user folder; VELMOR_KEYPAIR's file, the Solana default
  // key file and the files given to add_shell_secret_file; the wallet store, api_key,
  // identity.json and config.ini; under HOME and under the user's home in the password database,
  // ~/.ssh, ~/.gnupg, ~/.config/solana, ~/.aws, ~/.azure, ~/.config/gcloud, ~/.kube, ~/.oci,
  // ~/.docker, ~/.config/gh, ~/.netrc, ~/.git-credentials, ~/.npmrc, ~/.pypirc,
  // ~/.cargo/credentials, ~/.cargo/credentials.toml, ~/.pgpass, ~/.my.cnf, ~/.bash_history and
  // ~/.zsh_history; and the places GNUPGHOME, AWS_SHARED_CREDENTIALS_FILE, AWS_CONFIG_FILE,
  // AZURE_CONFIG_DIR, CLOUDSDK_CONFIG, KUBECONFIG and DOCKER_CONFIG name. Walks every secret
  // folder for its files and folders. A leftover guard of an earlier run (an empty folder with no
  // permissions where a place does not exist) is removed first.
  SecretFiles();

  const std::vector<SecretPlace>& places() const { return places_; }
  const std::vector<SecretFile>& files() const { return files_; }
  // Why some secret file may be missing from the record (a secret folder with more entries than
  // it reads), or none.
  const std::optional<std::string>& incomplete() const { return incomplete_; }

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

  // Every name under the folders `roots` (real paths) of a secret file that the record does not
  // already hide by path: its hard links, and the secret itself when it was moved there. These are
  // the names a sandboxed command would otherwise see. Fails with one line, naming the secret and
  // why, when a secret still at its place has more links than names accounted for: a folder that
  // could not be searched, a bound of `limits`, or fewer names found than its link count says
  // (links outside `roots` included). Searches only when some secret file has a name the record
  // does not hold at its place.
  std::expected<std::vector<std::string>, std::string> other_names(
      std::span<const std::string> roots, const TreeWalkLimits& limits = kLinkWalkLimits) const;

 private:
  std::vector<SecretPlace> places_;
  std::vector<SecretFile> files_;
  std::vector<std::pair<dev_t, ino_t>> ids_;  // sorted: every secret file and folder
  std::optional<std::string> incomplete_;
};

// The record of the task under way; none outside a task.
std::shared_ptr<const SecretFiles> current_task_secrets();

// The record for a task in the work folder `workdir` (a real path): the current task's, else one
// taken now. Refuses a work folder that is or lies in a hidden folder, printing one line that names
// both: AccessDenied.
Result<std::shared_ptr<const SecretFiles>> secrets_for_task(const std::string& workdir);

// Makes `record` the current task's record for its lifetime (a task's tools and commands then
// share it), and the one before again after.
class SecretTask {
 public:
  explicit SecretTask(std::shared_ptr<const SecretFiles> record);
  ~SecretTask();
  SecretTask(const SecretTask&) = delete;
  SecretTask& operator=(const SecretTask&) = delete;

 private:
  std::shared_ptr<const SecretFiles> previous_;
};

}  // namespace vmr::agent
