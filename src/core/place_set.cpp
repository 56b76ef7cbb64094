#include "core/place_set.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vmr {
namespace {

// A field of the mount table with its escapes (\040 for a space, \011, \012, \134) undone.
std::string unescaped(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// `outer` followed by `rest`, a path inside it ("" or "/..."), as one absolute path.
std::string joined(std::string_view outer, std::string_view rest) {
  if (rest.empty()) return std::string(outer);
  if (outer == "/") return std::string(rest);
  return std::string(outer) + std::string(rest);
}

// The part of `inner` below `outer` ("" or "/..."); `inner` lies within `outer`.
std::string_view below(std::string_view inner, std::string_view outer) {
  if (outer == "/") return inner == "/" ? std::string_view() : inner;
  return inner.substr(outer.size());
}

// `path` with its "." and ".." steps taken as they read and no "/" at its end.
std::string normal_form(const std::string& path) {
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  return normal;
}

}  // namespace

bool path_is_within(std::string_view inner, std::string_view outer) {
  if (outer == "/") return inner.starts_with('/');
  return inner.starts_with(outer) && (inner.size() == outer.size() || inner[outer.size()] == '/');
}

std::optional<std::string> real_path_of(const std::string& path) {
  std::error_code failed;
  std::filesystem::path real = std::filesystem::canonical(path, failed);
  if (failed) return std::nullopt;
  return real.string();
}

std::string real_as_far_as_it_exists(const std::string& path) {
  for (size_t end = path.size(); end != std::string::npos && end > 0;
       end = path.rfind('/', end - 1)) {
    if (auto real = real_path_of(path.substr(0, end))) return joined(*real, path.substr(end));
  }
  return path;
}

// Names do not tell a place: a folder may be reached through a link or a bind mount, and a bind
// mount of a folder inside a place shows that folder under a name that nothing links to it. Two
// things do. A folder's device and inode are the same under every name, so a path on whose way
// lies a place's folder (or a mount of one, or of a folder above one: the mount's root is that
// folder) is found by the identities of the folders on its way. A bind mount of a folder inside a
// place has the identity of that folder, not of the place; for it, the mount table tells which
// folder of which file system each mount shows (its root), so every path has a second name that
// no mount changes: its file system's device and the path from that file system's own root. A
// place is known by that name too, and so is every mount inside it (which its file system's name
// would not cover), and a path whose name lies in one of those lies in the place.
PlaceSet::PlaceSet(std::span<const std::string> places) {
  if (places.empty()) return;
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    // "id parent major:minor root point options ... - type source super-options"
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    Mount mount;
    if (std::from_chars(id.data(), id.data() + id.size(), mount.id).ec != std::errc{}) continue;
    mount.device = device;
    mount.root = unescaped(root);
    mount.point = unescaped(point);
    if (!mount.root.starts_with('/') || !mount.point.starts_with('/')) continue;
    mounts_.push_back(std::move(mount));
  }
  for (const std::string& place : places) {
    places_.push_back(normal_form(place));
    const std::optional<std::string> real = real_path_of(place);
    if (!real) continue;
    if (*real != places_.back()) places_.push_back(*real);
    struct stat st {};
    if (::stat(real->c_str(), &st) == 0) ids_.emplace_back(st.st_dev, st.st_ino);
    if (auto name = file_system_path(*real)) inside_.push_back(std::move(*name));
    for (const Mount& mount : mounts_) {
      if (path_is_within(mount.point, *real) && mount.point != *real) {
        inside_.push_back({mount.device, mount.root});
      }
    }
  }
}

// The mount that shows the existing real path `real`: the one the kernel names for it, else the
// last one listed at the longest mount point on its way (a later mount hides an earlier one at
// the same point); then the path's name in that mount's file system.
std::optional<PlaceSet::FileSystemPath> PlaceSet::file_system_path(const std::string& real) const {
  const Mount* shown = nullptr;
  struct statx stx {};
  if (::statx(AT_FDCWD, real.c_str(), 0, STATX_MNT_ID, &stx) == 0 &&
      (stx.stx_mask & STATX_MNT_ID) != 0) {
    for (const Mount& mount : mounts_) {
      if (mount.id == stx.stx_mnt_id) shown = &mount;
    }
  }
  if (shown == nullptr) {
    for (const Mount& mount : mounts_) {
      if (path_is_within(real, mount.point) &&
          (shown == nullptr || mount.point.size() >= shown->point.size())) {
        shown = &mount;
      }
    }
  }
  if (shown == nullptr || !path_is_within(real, shown->point)) return std::nullopt;
  return FileSystemPath{shown->device, joined(shown->root, below(real, shown->point))};
}

bool PlaceSet::holds(const std::string& path) const {
  if (places_.empty()) return false;
  // By name, with its "." and ".." steps taken as they read (a path that climbs out through a link
  // is seen by where it leads, next).
  const auto named = [&](const std::string& p) {
    const std::string normal = normal_form(p);
    return std::any_of(places_.begin(), places_.end(),
                       [&](const std::string& place) { return path_is_within(normal, place); });
  };
  if (named(path)) return true;
  const std::string real = real_as_far_as_it_exists(path);
  if (named(real)) return true;
  // The folders on its way, from the deepest that exists up to the root.
  bool named_in_file_system = false;
  for (size_t end = real.size(); end != std::string::npos; end = real.rfind('/', end - 1)) {
    const std::string folder = end == 0 ? "/" : real.substr(0, end);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
      if (std::find(ids_.begin(), ids_.end(), std::pair(st.st_dev, st.st_ino)) != ids_.end()) {
        return true;
      }
      if (!named_in_file_system) {
        named_in_file_system = true;
        if (auto name = file_system_path(folder)) {
          const std::string whole = joined(name->path, below(real, folder));
          for (const FileSystemPath& place : inside_) {
            if (place.device == name->device && path_is_within(whole, place.path)) return true;
          }
        }
      }
    }
    if (end == 0) break;
  }
  return false;
}

}  // namespace vmr
