// The per-user folder that holds every per-user file (wallet store, api_key, identity.json,
// tui.conf, advisor memories, model weights): $XDG_CONFIG_HOME/velmor when that is set, else
// $HOME/.config/velmor.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vmr {

// The names, in the per-user folder, of the key file and of the identity that signs up for a key.
inline constexpr std::string_view kApiKeyFileName = "api_key";
inline constexpr std::string_view kIdentityFileName = "identity.json";

// The folder's path; NoHome when neither XDG_CONFIG_HOME nor HOME is set. Nothing is created.
Result<std::string> user_config_dir();

// The path of a file in the folder. Nothing is created.
Result<std::string> user_config_file(std::string_view name);

// Creates the folder (and its parents) when missing; the folder itself gets mode 0700.
Result<std::string> ensure_user_config_dir();

// The same folder and files for callers that only want a path or nothing (the terminal
// application's settings file, the advisor's memory file): none when no home is known.
std::optional<std::string> get_appdata_dir();
std::optional<std::string> get_appdata_file_path(std::string_view name);

}  // namespace vmr
