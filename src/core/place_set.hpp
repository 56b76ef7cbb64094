// Whether a path lies in one of a set of folders, each folder known by its device and inode rather
// than by one of its names: the folder reached through a symbolic link, a bind mount of it, of a
// folder above it or of a folder inside it, or another mount of its file system, is the same place.
// For the places an agent's task may change (program_choice.hpp), which no program vmr starts and
// no variable of its children may lead into.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vmr {

// `inner` is `outer` or lies under it (both absolute, without "." or ".." steps).
bool path_is_within(std::string_view inner, std::string_view outer);

// The real path of `path` (links and "." and ".." resolved); none when it cannot be resolved.
std::optional<std::string> real_path_of(const std::string& path);

// The real path of the longest part of the absolute `path` that exists, followed by the rest as
// written: where the path leads now, and where what is made there would be.
std::string real_as_far_as_it_exists(const std::string& path);

class PlaceSet {
 public:
  PlaceSet() = default;
  // `places`: absolute folders, each taken as it is now: its real path, its device and inode, and
  // where its file system holds it, together with every mount inside it.
  explicit PlaceSet(std::span<const std::string> places);

  bool empty() const { return places_.empty(); }
  // The absolute `path` names a place or something in one, whether or not it exists: as written,
  // where it leads now, by the device and inode of a folder on its way (a link or a bind mount of
  // a place or of a folder above one), or by where its file system holds it (a bind mount of a
  // folder inside a place). Without the mount table (no /proc), the last is not known.
  bool holds(const std::string& path) const;

 private:
  // A path inside one file system: the file system's device as the mount table names it
  // ("major:minor") and the path from that file system's own root.
  struct FileSystemPath {
    std::string device;
    std::string path;
  };
  // A line of the mount table (/proc/self/mountinfo).
  struct Mount {
    uint64_t id = 0;
    std::string device;  // "major:minor"
    std::string root;    // the folder of its file system it shows
    std::string point;   // where it shows it
  };

  // The name in its file system of the existing real path `real`; none without the mount table.
  std::optional<FileSystemPath> file_system_path(const std::string& real) const;

  std::vector<std::string> places_;  // as given and as real paths
  std::vector<std::pair<dev_t, ino_t>> ids_;
  std::vector<FileSystemPath> inside_;  // the places, and the mounts in them, in their file systems
  std::vector<Mount> mounts_;           // the mount table when the set was made, in its order
};

}  // namespace vmr
