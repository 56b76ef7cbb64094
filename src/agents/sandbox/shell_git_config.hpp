// The git configuration a sandboxed command is given in place of the user's: the sandbox writes
// it (shell_command.hpp binds it at ~/.gitconfig; nothing is made on the real file system) from
// the user's own, keeping only who the user is and the settings that change how git stores,
// compares and shows files. No credential helper, URL rewrite, HTTP header, password or include,
// and no program to run (an editor, a pager, an ssh command, a hook folder, a file system
// monitor, a proxy command), reaches the command: what is kept is a short list, not the user's
// configuration minus a list.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/sandbox/secret_files.hpp"

namespace vmr::agent {

// Gives the text of the configuration file at `path`, or none when it cannot be read.
using GitConfigFileReader = std::function<std::optional<std::string>(const std::string& path)>;

// The settings of the git configuration files `files` (absolute paths, read in order: a later
// value wins) that a sandboxed command may see, as configuration text: user.name, user.email,
// init.defaultBranch and the core settings that name no program and no file, each at its last
// value, in a fixed order; empty when there is none. Files are read through `read`, each once, and
// read as git reads them; what follows a line git would refuse is not read. Each `include.path`
// that can be read is read where it stands, as git does (a relative path from the folder of the
// file that names it, "~/" from `home`); a conditional include (includeIf) is not followed. An
// include more than 10 files deep (as in a cycle) stops the reading, as git refuses such a
// configuration: only the identity read before it is kept, and `refusal`, when given, says why.
std::string harmless_git_config(std::span<const std::string> files, const std::string& home,
                                const GitConfigFileReader& read, std::string* refusal = nullptr);

// Every setting of one configuration file's text, in order, by its full name (section and name in
// lower case, as git compares them) and its value (none for a name alone), read as git reads it:
// what follows a line git would refuse is not read. Includes are not followed.
std::vector<std::pair<std::string, std::optional<std::string>>> git_config_settings(
    std::string_view text);

// The text of the configuration file at `path`: a regular file of at most 1 MiB; none otherwise.
std::optional<std::string> read_git_config_file(const std::string& path);

// The global configuration of the user whose home folder is `home` (a real path), as git finds
// it: GIT_CONFIG_GLOBAL, else $XDG_CONFIG_HOME/git/config (~/.config/git/config) and then
// ~/.gitconfig; each file a regular file of at most 1 MiB. Reduced by harmless_git_config.
std::string shell_git_config(const std::string& home, std::string* refusal = nullptr);

// shell_git_config of the home folder of `record` (never null), read once for the record, that
// is once a task; when git's refusal stopped the reading, the terminal is told why then.
std::string task_git_config(const std::shared_ptr<const SecretFiles>& record);

}  // namespace vmr::agent
