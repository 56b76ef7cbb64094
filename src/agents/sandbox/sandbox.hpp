// The coding agent's sandbox: what the model's shell commands see, and so what the agent's file
// tools may touch. The shell sees a world built from lists, never the real one minus a list: an
// empty home folder with the work folder (read-write) and a few toolchain places (read-only) bound
// in, the rest of the system read-only, private /tmp, /dev/shm, /run and XDG_RUNTIME_DIR, its own
// processes only, no capabilities, and an environment from a list of names a build needs. The
// reason is that the model's commands are untrusted: the program's keys, the wallet store and the
// user's credentials must never reach it, under any name (a hard link, a moved folder, a link on
// the way), so the task records its secrets once (secret_files.hpp), and git's configuration and
// hooks of the user's repositories must not become the model's (git_guard.hpp); the view built from
// them (sandbox_view.hpp) is what bubblewrap shows and what every file tool asks, and the command
// runner (shell_command.hpp) refuses to run when it cannot be sure every secret stays hidden. The
// operator's policy over commands (bash_policy.hpp), the tools' path rules (tool_paths.hpp) and
// the one bounded walk over folder trees (tree_walk.hpp) belong to the same room. The rest of the
// agent includes the sandbox through this header only.
#pragma once

#include "agents/sandbox/bash_policy.hpp"
#include "agents/sandbox/git_guard.hpp"
#include "agents/sandbox/sandbox_view.hpp"
#include "agents/sandbox/secret_files.hpp"
#include "agents/sandbox/shell_command.hpp"
#include "agents/sandbox/tool_paths.hpp"
#include "agents/sandbox/tree_walk.hpp"
