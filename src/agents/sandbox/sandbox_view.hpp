// What the coding agent's sandboxed shell sees of the file system, and so what its file tools may
// touch: one description that the sandbox is built from (shell_command.cpp) and that every file
// tool asks (local_tools.hpp), so that the two cannot drift. The home folder is built, not
// filtered: an empty one with the work folder (read-write) and a short list of toolchain places
// (read-only; more with VELMOR_AGENT_SHELL_PLACES) in it; the user's other home folders, /tmp,
// /dev/shm, /run and XDG_RUNTIME_DIR are empty; the rest of the system is read-only. What the
// task's record (secret_files.hpp) keeps secret is hidden wherever it is shown, and inside the
// work folder the folders that hold a link on the way to a key file, or where a secret place that
// does not exist yet would be made, are read-only.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/sandbox/secret_files.hpp"

namespace vmr::agent {

// The toolchain places under the home folder that the shell sees read-only: installed toolchains
// and the caches of builds, each of which holds downloads and build products only. Not ~/.cache
// whole (git keeps its credential cache's socket there, Hugging Face its token), not ~/go whole
// (a GOPATH holds the user's projects), and not ~/.gitconfig (the sandbox writes one,
// shell_git_config.hpp).
inline constexpr std::string_view kShownHomePlaces[] = {
    ".rustup",
    ".cargo/bin",
    ".cargo/registry",
    ".npm",
    "go/pkg/mod",
    ".local/bin",
    ".local/lib",
    ".cache/pip",
    ".cache/uv",
    ".cache/pypoetry/cache",
    ".cache/pypoetry/artifacts",
    ".cache/go-build",
    ".cache/ccache",
    ".cache/sccache",
    ".cache/node-gyp",
    ".cache/node/corepack",
    ".cache/yarn",
    ".cache/pnpm",
    ".cache/deno/deps",
    ".cache/deno/npm",
    ".cache/deno/gen",
    ".cache/typescript",
    ".cache/ms-playwright",
    ".cache/puppeteer",
    ".cache/Cypress",
    ".cache/electron",
    ".cache/prisma",
    ".cache/zig",
    ".cache/bazelisk",
};

// A place bound into the sandbox's empty home folder.
struct ShownPlace {
  std::string source;  // where it really is (a link in the home folder followed)
  std::string path;    // where the shell sees it
};

class SandboxView {
 public:
  // The view of a command in `workdir` (a real path) for the task's record `secrets` (never
  // null); `read_only` are further folders shown read-only (a repository around the work folder).
  SandboxView(std::shared_ptr<const SecretFiles> secrets, std::string workdir,
              std::vector<std::string> read_only = {});

  const SecretFiles& secrets() const { return *secrets_; }
  const std::string& workdir() const { return workdir_; }
  const std::vector<std::string>& read_only() const { return read_only_; }
  // The toolchain places that exist, each once, and lead where the shell could look anyway: into
  // the home folder or outside every emptied folder, holding none, and to no secret.
  const std::vector<ShownPlace>& home_places() const { return home_places_; }
  // Folders the sandbox replaces by empty ones: the home folders, /tmp, /dev/shm, /run and
  // XDG_RUNTIME_DIR.
  const std::vector<std::string>& emptied() const { return emptied_; }

  // The real path `path` is in sight: it lies in the work folder, a read-only folder given, a
  // toolchain place, or outside every emptied folder.
  bool in_sight(const std::string& path) const;
  // The real path `path` is shown: it is in sight and no secret of the record.
  bool shows(const std::string& path) const;
  // The other path under which the shell sees the real path `path`, when it lies in a toolchain
  // place that is a link to elsewhere (its place in the home folder); none otherwise.
  std::optional<std::string> seen_in_home(const std::string& path) const;
  // The entry `name` of the open folder `folder_fd`, whose real path is `path`, is a secret by its
  // path or its inode: what the walks of the search tools pass over. `path` lies in a folder the
  // view shows.
  bool hides_entry(int folder_fd, const char* name, const std::string& path) const;
  // The real path `path`, reached through the symbolic links `links` (their places, as
  // resolve_beneath gives them), may be written: it is shown, no secret place leads to it, the
  // command could change it (changeable, as the file system stands now), and no link on the way to
  // a key file was followed.
  bool writable(const std::string& path, std::span<const std::string> links) const;

  // The folders in the work folder that the command may not change, as the file system stands
  // now: each folder holding a link on the way to a key file, and the folder where a secret place
  // that does not exist yet would be made. The work folder itself may be one.
  std::vector<std::string> read_only_folders() const;
  // The command may change what is at the real path `path`, given `folders`, those it may not
  // change (read_only_folders): `path` lies in the work folder and in none of them but the work
  // folder, and, when the work folder is one, in an entry now at its top that is no link (those
  // are bound back read-write; nothing new can be made at the top). The one rule of the sandbox's
  // mounts and of the tools that write.
  bool changeable(const std::string& path, std::span<const std::string> folders) const;

 private:
  std::shared_ptr<const SecretFiles> secrets_;
  std::string workdir_;
  std::vector<std::string> read_only_;
  std::vector<ShownPlace> home_places_;
  std::vector<std::string> emptied_;
};

}  // namespace vmr::agent
