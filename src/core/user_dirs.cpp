/*
 * Builds the paths of the per-user folder and its files from the environment, and creates the
 * folder only through ensure_user_config_dir. The optional-returning functions wrap the others and
 * drop the error.
 */
#include "core/user_dirs.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace vmr {
namespace {

Result<void> make_dirs(const std::string& path, mode_t leaf_mode) {
  // Starting at 1 skips the leading slash: "/a/b" makes "/a", then "/a/b".
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    bool leaf = i == path.size();
    if (::mkdir(part.c_str(), leaf ? leaf_mode : 0755) != 0 && errno != EEXIST) {
      return fail(error_from_errno(errno));
    }
  }
  // EEXIST is also what a plain file at this path gives, so the result is checked to be a folder.
  // An existing folder keeps its mode.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(error_from_errno(errno));
  if (!S_ISDIR(st.st_mode)) return fail(Error::NotDir);
  return {};
}

}  // namespace

Result<std::string> user_config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An empty value counts as unset; otherwise the folder would become "/velmor".
  if (xdg != nullptr && *xdg != '\0') return std::string(xdg) + "/velmor";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config/velmor";
  return fail(Error::NoHome);
}

Result<std::string> user_config_file(std::string_view name) {
  auto dir = user_config_dir();
  if (!dir) return dir;
  return *dir + "/" + std::string(name);
}

Result<std::string> ensure_user_config_dir() {
  auto dir = user_config_dir();
  if (!dir) return dir;
  if (auto r = make_dirs(*dir, 0700); !r) return fail(r.error());
  return dir;
}

std::optional<std::string> get_appdata_dir() {
  auto dir = user_config_dir();
  if (!dir) return std::nullopt;
  return std::move(*dir);
}

std::optional<std::string> get_appdata_file_path(std::string_view name) {
  auto path = user_config_file(name);
  if (!path) return std::nullopt;
  return std::move(*path);
}

}  // namespace vmr
