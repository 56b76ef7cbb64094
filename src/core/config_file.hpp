// The saved configuration: config.ini in the per-user folder (core/user_dirs.hpp), written by
// `vmr config network` and `vmr config set rpc_url` and read by load_config below the global flags
// and the environment. One setting per line, "key = value", for the keys network and rpc_url;
// blank lines and lines starting with '#' or ';' are comments. The file may name an endpoint with
// a key in it, so it is written with mode 0600.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vmr {

inline constexpr std::string_view kConfigFileName = "config.ini";

// The file's keys.
inline constexpr std::string_view kConfigKeyNetwork = "network";
inline constexpr std::string_view kConfigKeyRpcUrl = "rpc_url";

// The network names load_config knows, in the order they are compared.
inline constexpr std::array<std::string_view, 6> kNetworkNames = {
    "mainnet", "mainnet-beta", "devnet", "testnet", "localhost", "localnet"};

// What the file holds; a key that is absent or has an empty value is none.
struct SavedConfig {
  std::optional<std::string> network;
  std::optional<std::string> rpc_url;
  // The number of the network line that names no network load_config knows, when no later line
  // names one: the file's network is then none that may be read. read_saved_config keeps it only
  // when the network was wanted from the file.
  std::optional<size_t> refused_network_line;
};

// A line that is not a setting of the file, with why.
struct ConfigFileProblem {
  size_t line = 0;  // from 1
  std::string reason;
};

// Reads the text of a config file. A line that is not blank, not a comment and not "key = value"
// for a known key (and, for network, a known name) is left out and reported in `problems` by its
// number and, for a known key, the key; no reason quotes the line. When a key appears twice, the
// later line wins.
SavedConfig parse_config_text(std::string_view text, std::vector<ConfigFileProblem>* problems);

// The text of a config file with `key` set to `value`: its first line is replaced (later lines of
// the key are dropped), or a line is added at the end; an empty value removes the key's lines.
// Every other line stays as it was.
std::string config_text_with(std::string_view text, std::string_view key, std::string_view value);

// The saved configuration of this user: none of its keys when nothing is at the file's path or no
// home is known. Each malformed line is reported, "Warning: <path> line <n>: <reason>; the line is
// ignored\n", and a file that cannot be read, "Warning: could not read <path>: <cause>; it is
// ignored\n" (file_failure_cause: a link loop, a link to a missing file, a FIFO or a folder, no
// permission, ...): appended to `warnings` when given, else written to standard error. When
// `network_wanted` (no flag or variable names the network), a refused network line is not ignored
// but refused, since the network it would leave is one the user did not name: "Error: <path> line
// <n>: <reason>\n  'vmr config network <name>' replaces it\n", and refused_network_line says so.
// Only a regular file is read, and the read never waits (core/regular_file.hpp).
SavedConfig read_saved_config(std::string* warnings = nullptr, bool network_wanted = false);

// Sets `key` to `value` in the file (an empty value removes it), creating the folder (0700) and the
// file when missing; the file is replaced whole (core/atomic_file.hpp) with mode 0600. A link at
// the file's path is followed once: the file it leads to is read and replaced, and the link stays.
// Returns the file's path. Errors: InvalidArgument for a value holding a line break or a NUL byte,
// NoHome when neither XDG_CONFIG_HOME nor HOME is set; after "Error: cannot read <path>: <cause>\n"
// or "Error: cannot write <path>: <cause>\n", FileTooBig for an existing file past 64 KiB,
// NotRegularFile or IsDir for one that is not a regular file, the file system's otherwise.
Result<std::string> save_config_value(std::string_view key, std::string_view value);

}  // namespace vmr
