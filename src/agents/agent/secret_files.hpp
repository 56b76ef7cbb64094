// The secrets the coding agent never hands to the model, whichever tool asks: the places its
// shell's sandbox hides (the per-user folder, the signer's key pair files, the wallet store,
// api_key, identity.json, the user's ssh, GnuPG, Solana and cloud credentials), each by its real
// path, and every other name of a secret file (a hard link), by device and inode. The file tools
// refuse such a file, the search tools pass over it, and the sandbox hides its links in the
// working directory.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vmr::agent {

// What a file tool answers for a secret file, after "<tool>: cannot <verb> '<path>': ".
inline constexpr std::string_view kSecretFileRefusal = "Permission denied: a secret file";

// Adds a key pair file named on the command line (the global --keypair, the agent's own -k) to
// the secret files. Safe from several threads.
void add_shell_secret_file(std::string_view path);

// A place to hide: the real path of an existing file or folder.
struct SecretPlace {
  std::string path;
  bool folder = false;
};

// Every secret place that exists, each once: the per-user folder; VELMOR_KEYPAIR's file, the
// Solana default key file and the files given to add_shell_secret_file; the wallet store, api_key
// and identity.json; ~/.ssh, ~/.gnupg, ~/.config/solana, ~/.aws, ~/.azure, ~/.config/gcloud,
// ~/.kube, ~/.oci and ~/.docker, under HOME and under the user's home in the password database;
// and the places GNUPGHOME, AWS_SHARED_CREDENTIALS_FILE, AWS_CONFIG_FILE, AZURE_CONFIG_DIR,
// CLOUDSDK_CONFIG, KUBECONFIG and DOCKER_CONFIG name.
std::vector<SecretPlace> secret_places();

// `inner` is `outer` or lies under it.
bool path_within(std::string_view inner, std::string_view outer);

// The secrets as seen from one working directory, taken when made: a later secret is not known.
class SecretFiles {
 public:
  // `workdir` is the working directory's real path. A working directory inside a hidden folder
  // stays reachable, less the secrets inside it, as in the sandbox.
  explicit SecretFiles(std::string workdir);

  const std::vector<SecretPlace>& places() const { return places_; }

  // Whether the real path `path` (existing or not) is hidden: a secret file, or something in a
  // hidden folder.
  bool hides_path(std::string_view path) const;

  // Whether a file with this status is another name of a secret file (a hard link).
  bool is_secret_link(const struct stat& st) const;

  // hides_path, or, when `path` exists, is_secret_link of what it leads to.
  bool hides(const std::string& path) const;

  // The real paths under `dir` (a real path; the working directory) that are hard links of a
  // secret file and not hidden by their path. Walks `dir` only when a secret file has more than
  // one link, and only on that file's device.
  std::vector<std::string> links_under(const std::string& dir) const;

 private:
  std::string workdir_;
  std::vector<SecretPlace> places_;
  // Device and inode of each secret file with more than one link.
  std::vector<std::pair<dev_t, ino_t>> linked_;
};

}  // namespace vmr::agent
