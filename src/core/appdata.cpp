/*
 * Hands on the per-user folder and file paths, reducing a lookup that yields nothing to an empty
 * optional.
 */
#include "core/appdata.hpp"

#include "core/user_dirs.hpp"

namespace vmr {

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
