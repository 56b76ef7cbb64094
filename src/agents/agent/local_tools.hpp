// The coding agent's seven local tools: read, write, edit, bash, list, glob and grep. Each call
// comes as a tool name and the JSON text of its arguments and gives a ToolResult; texts that reach
// the model are passed on as they came (what reaches the terminal is the caller's to sanitize).
// Paths are relative to the working directory and may not lead out of it, also through symbolic
// links; shell commands pass the operator policy (bash_policy.hpp) and run as shell_command.hpp
// says. The tools see what the shell sees (sandbox_view.hpp): no tool hands out, finds or changes
// a secret of the task's record (secret_files.hpp), by path or by inode, or a path the sandbox
// does not show: `read`, `write` and `edit` refuse it (`write` and `edit` also a secret place that
// does not exist yet, a folder the sandbox keeps read-only, and a path through a link on the way
// to a key file), `list`, `glob` and `grep` pass over it. `write` and `edit` replace a
// file whole (core/atomic_file.hpp), so a failed write leaves the old file as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent/tool_result.hpp"
#include "agents/sandbox/sandbox.hpp"
#include "core/error.hpp"
#include "core/json_util.hpp"
#include "core/settings.hpp"

namespace vmr::agent {

// The JSON text of the seven tools' schemas (2,721 bytes), as the model is offered them.
extern const std::string_view kLocalToolSchemas;

// Where and how the tools run.
struct LocalToolContext {
  std::string workdir;  // real path of the working directory
  BashPolicy policy;
  uint32_t command_time_limit_s = 300;
  ShellConfinement confinement = ShellConfinement::Sandbox;
  std::shared_ptr<const SecretFiles> secrets;  // the task's record; never null
};

// The context for `workdir` (the process's working directory when absent), with the policy of the
// settings, the time limit VELMOR_AGENT_COMMAND_TIMEOUT (seconds, default 300) and the task's
// record of secrets (secrets_for_task). Errors: the folder's, when its real path cannot be found;
// AccessDenied for a folder in a hidden folder (the line printed names both).
Result<LocalToolContext> local_tool_context(const Settings& settings,
                                            std::optional<std::string> workdir = std::nullopt);

// Runs the tool `name` with the JSON text `arguments`.
ToolResult agent_exec_tool(std::string_view name, std::string_view arguments,
                           const LocalToolContext& context);

// The member's text when `arguments` is an object and the member is a string; none otherwise.
std::optional<std::string_view> tool_arg_string(const Json& arguments, std::string_view key);

// An integer member, a number member truncated toward zero, or a string member holding a decimal
// integer; none otherwise.
std::optional<int64_t> tool_arg_int(const Json& arguments, std::string_view key);

// "<tool>: missing required argument '<name>'", not ok.
ToolResult missing_argument(std::string_view tool, std::string_view name);

// A path argument and the real path it leads to.
struct ToolPath {
  std::string given;  // as the model wrote it; the results name it so
  std::string real;
  std::vector<std::string> links;  // the symbolic links followed on the way (resolve_beneath)
};

// The "path" argument of `tool` (`fallback` when it is absent and one is given) and where it
// leads; otherwise the tool's failure: missing_argument, or, for a path that is unsafe or leads
// out of the working directory, "<tool>: REFUSED — '<path>' " + `refusal`.
std::expected<ToolPath, ToolResult> tool_path_arg(
    const Json& args, const LocalToolContext& context, std::string_view tool,
    std::string_view refusal, std::optional<std::string_view> fallback = std::nullopt);

// "<tool>: cannot <verb> '<path>': Permission denied: a secret file", not ok: what a file tool
// answers for a path the sandbox would not show (sandbox_view.hpp).
ToolResult secret_file_refusal(std::string_view tool, std::string_view verb, std::string_view path);

// What a tool that writes answers for `path` that it may not write (SandboxView::write_block):
// secret_file_refusal for a secret, "<tool>: cannot <verb> '<path>': Permission denied: a read-only
// place of the work folder" for a place the shell may not change either.
ToolResult write_refusal(std::string_view tool, std::string_view verb, std::string_view path,
                         SandboxView::WriteBlock block);

// "edit: cannot write '<path>': <error name>".
std::string edit_write_error(std::string_view path, Error error);

// The tools, each with its parsed arguments.
ToolResult tool_read(const Json& args, const LocalToolContext& context);
ToolResult tool_write(const Json& args, const LocalToolContext& context);
ToolResult tool_edit(const Json& args, const LocalToolContext& context);
ToolResult tool_bash(const Json& args, const LocalToolContext& context);
ToolResult tool_list(const Json& args, const LocalToolContext& context);
ToolResult tool_glob(const Json& args, const LocalToolContext& context);
ToolResult tool_grep(const Json& args, const LocalToolContext& context);

}  // namespace vmr::agent
