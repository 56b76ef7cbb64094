// Paths in the per-user settings folder for the terminal application's settings file and the
// advisor's memory file. The folder is the one per-user folder of user_dirs.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vmr {

// The folder's path; none when no home is known. Nothing is created or checked.
std::optional<std::string> get_appdata_dir();

// The folder followed by "/" and `name`; none when no home is known. Nothing is created or
// checked.
std::optional<std::string> get_appdata_file_path(std::string_view name);

}  // namespace vmr
