// What the coding agent's sandboxed shell sees of the file system, and so what its file tools may
// touch: one description that the sandbox is built from (shell_command.cpp) and that every file
// tool asks (local_tools.hpp), so that the two cannot drift. The view is built from lists, not
// filtered: an empty home folder with the work folder (read-write) and a short list of toolchain
// places (read-only; more with VELMOR_AGENT_SHELL_PLACES) in it; the system folders a build needs
// read-only, less what others may not read there; the user's other home folders, /tmp, /var,
// /dev/shm, /run, XDG_RUNTIME_DIR and the like empty; nothing else; no socket of a process outside.
// What the task's record (secret_files.hpp) keeps secret is hidden wherever it is shown, and inside
// the work folder the folders that hold a link on the way to a key file, or where a secret place
// that does not exist yet would be made, are read-only.
#pragma once

#include <expected>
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

// The system folders the shell sees read-only, those that exist: what a build needs (and every
// folder of "/" whose name starts with "lib"). One that is a link to another stays a link.
inline constexpr std::string_view kShownSystemFolders[] = {"/usr", "/bin", "/sbin", "/etc", "/opt"};
// Folders outside the home folders that the shell sees empty, those that exist, besides
// XDG_RUNTIME_DIR: shared scratch, sockets, other users' and services' data.
inline constexpr std::string_view kEmptiedSystemFolders[] = {
    "/tmp", "/var",   "/var/tmp", "/run",  "/dev/shm", "/srv",
    "/mnt", "/media", "/home",    "/root", "/boot"};

// Bounds of the walk through the shown system folders for what the shell may not see, once a task.
inline constexpr TreeWalkLimits kSystemWalkLimits = {.max_depth = kTreeWalkDepthMax,
                                                     .max_entries = 2000000,
                                                     .max_time = std::chrono::milliseconds(20000),
                                                     .strict = false};

// Replaces the time bound of the walks through the shown places, kSystemWalkLimits' and that of
// hidden_sockets (none: their own again), for the tests: they cover the machine's whole /usr and
// the toolchains of its home folder, which a busy test machine under the sanitizers may walk
// slower than any user's. Not while a command is being planned.
void set_place_walks_time_for_testing(std::optional<std::chrono::milliseconds> max_time);

// What the walks through the shown places find to hide besides the record's secrets.
struct ShownPlaceHiding {
  // Behind /dev/null: in a system folder, a file others may not read; anywhere, a socket.
  std::vector<std::string> files;
  // Behind an empty folder: in a system folder, a folder others may not list or enter.
  std::vector<std::string> folders;
};

// A link among the system folders, shown as the same link.
struct ShownLink {
  std::string path;    // where it is, e.g. /bin
  std::string target;  // what it holds, e.g. usr/bin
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
  // Folders the sandbox replaces by empty ones: the home folders, kEmptiedSystemFolders and
  // XDG_RUNTIME_DIR, those that exist.
  const std::vector<std::string>& emptied() const { return emptied_; }
  // The system folders shown read-only, by real path: kShownSystemFolders, the lib* folders of
  // "/", and the absolute places of VELMOR_AGENT_SHELL_PLACES outside the home folders (each
  // holding no emptied folder and no secret).
  const std::vector<std::string>& system_folders() const { return system_folders_; }
  // The links among kShownSystemFolders and the lib* folders whose targets are shown.
  const std::vector<ShownLink>& system_links() const { return system_links_; }
  // The git places of the task's repositories (git_guard.hpp) in the work folder as they stand
  // now: files and folders the command may not change.
  const std::vector<std::string>& kept() const;
  // Why a repository in the work folder may have been missed; none when all were found.
  const std::optional<std::string>& git_incomplete() const;
  // The emptied folder that is the work folder or lies in it; none when there is none.
  std::optional<std::string> emptied_within_workdir() const;

  // What the shell may not see in the system folders and in the toolchain places that lead out of
  // the home folder (by their real paths; seen_in_home gives the others): every file that others
  // may not read, every folder that others may not list or enter (not walked further), every
  // socket; the work folder, the read-only folders and the toolchain places in the home folder are
  // left to hidden_sockets, and the emptied folders are not walked. Walked
  // within kSystemWalkLimits once for a task's record and kept for its run (and for 10 seconds for
  // other records: the commands run outside a task, one record each). Fails with one line why
  // when the walk could not finish.
  std::expected<ShownPlaceHiding, std::string> system_hiding() const;
  // Every socket in the work folder, the read-only folders and the toolchain places, as the file
  // system stands now: a socket of a process outside. Within kLinkWalkLimits; fails with one line
  // why when the walk could not finish.
  std::expected<std::vector<std::string>, std::string> hidden_sockets() const;

  // The real path `path` is in sight: it lies in the work folder, a read-only folder given, a
  // toolchain place, or a system folder, and not in an emptied folder that lies in that one.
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
  // Why a tool may not write the real path `path`, reached through the symbolic links `links`
  // (their places, as resolve_beneath gives them): Secret when it is not shown, a secret place
  // leads to it or a link on the way to a key file was followed; ReadOnly when it is none of that
  // but the command could not change it either (changeable, as the file system stands now).
  enum class WriteBlock { None, Secret, ReadOnly };
  WriteBlock write_block(const std::string& path, std::span<const std::string> links) const;
  bool writable(const std::string& path, std::span<const std::string> links) const {
    return write_block(path, links) == WriteBlock::None;
  }

  // The folders in the work folder that the command may not change, as the file system stands
  // now: each folder holding a link on the way to a key file, and the folder where a secret place
  // that does not exist yet would be made. The work folder itself may be one.
  std::vector<std::string> read_only_folders() const;
  // The command may change what is at the real path `path`, given `folders`, those it may not
  // change (read_only_folders): `path` lies in the work folder, in no git place (kept) and in none
  // of them but the work folder, and, when the work folder is one, in an entry now at its top that
  // is no link (those
  // are bound back read-write; nothing new can be made at the top). The one rule of the sandbox's
  // mounts and of the tools that write.
  bool changeable(const std::string& path, std::span<const std::string> folders) const;

 private:
  std::shared_ptr<const SecretFiles> secrets_;
  std::string workdir_;
  std::vector<std::string> read_only_;
  std::vector<ShownPlace> home_places_;
  std::vector<std::string> emptied_;
  std::vector<std::string> system_folders_;
  std::vector<ShownLink> system_links_;
  // The git places, found when first asked (the file tools that only read never ask).
  struct GitKept {
    std::vector<std::string> places;
    std::optional<std::string> incomplete;
  };
  const GitKept& git_kept() const;
  mutable std::optional<GitKept> git_kept_;
};

}  // namespace vmr::agent
