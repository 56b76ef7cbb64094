/*
 * Turns a tool name and the JSON text of its arguments into a ToolResult. agent_exec_tool parses
 * the text, finds the name in a fixed table and calls the handler with the parsed arguments and a
 * context that local_tool_context must have built first. The context is passed by const reference,
 * so one can serve many calls. The helpers for reading arguments, confining paths and wording
 * refusals give a failure as text with ok false. The shell tool is implemented here and shows the
 * usual order: read the argument, check the policy, run, then describe the outcome.
 */
#include "agents/agent/local_tools.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "agents/sandbox/sandbox.hpp"
#include "core/numbers.hpp"
#include "core/settings.hpp"

namespace vmr::agent {
namespace {

// Each tool object on a line of its own.
constexpr std::string_view kSchemas =
    R"j([)j"
    "\n"
    R"j({"type":"function","function":{"name":"read","description":"Read a file. Returns numbered lines. Large files are truncated and the result says so explicitly.","parameters":{"type":"object","properties":{"path":{"type":"string","description":"file path"},"offset":{"type":"integer","description":"skip this many lines"},"limit":{"type":"integer","description":"max lines to return"}},"required":["path"]}}},)j"
    "\n"
    R"j({"type":"function","function":{"name":"write","description":"Write a whole file, creating parent directories. Overwrites without warning - prefer edit for files that already exist.","parameters":{"type":"object","properties":{"path":{"type":"string"},"content":{"type":"string"}},"required":["path","content"]}}},)j"
    "\n"
    R"j({"type":"function","function":{"name":"edit","description":"Replace an EXACT string in a file. Fails if old_string is absent, and REFUSES if it appears more than once - include surrounding context to make it unique, or set replace_all=true.","parameters":{"type":"object","properties":{"path":{"type":"string"},"old_string":{"type":"string","description":"exact text to find, including indentation"},"new_string":{"type":"string"},"replace_all":{"type":"boolean"}},"required":["path","old_string","new_string"]}}},)j"
    "\n"
    R"j({"type":"function","function":{"name":"bash","description":"Run a shell command and return its exit code, stdout and stderr. Destructive commands (rm, git checkout, git reset --hard, output redirection with >) are refused by policy and the error explains what to use instead. Commands have no network (loopback only) unless the user has set VELMOR_AGENT_NETWORK=1.","parameters":{"type":"object","properties":{"cmd":{"type":"string"}},"required":["cmd"]}}},)j"
    "\n"
    R"j({"type":"function","function":{"name":"list","description":"List the entries of a directory.","parameters":{"type":"object","properties":{"path":{"type":"string"}},"required":[]}}},)j"
    "\n"
    R"j({"type":"function","function":{"name":"glob","description":"Find files by path pattern. Supports * ** and ?. Skips .git, .zig-cache, zig-out and node_modules.","parameters":{"type":"object","properties":{"pattern":{"type":"string","description":"e.g. **/*.zig"},"path":{"type":"string","description":"root directory, default ."}},"required":["pattern"]}}},)j"
    "\n"
    R"j({"type":"function","function":{"name":"grep","description":"Search file contents for a LITERAL substring (this is not a regex - use bash with grep for regex). Returns path:line: text.","parameters":{"type":"object","properties":{"pattern":{"type":"string"},"path":{"type":"string","description":"a FILE to search, or a directory to search under. Default ."},"glob":{"type":"string","description":"restrict to files matching this glob (directory mode only)"}},"required":["pattern"]}}})j"
    "\n"
    R"j(])j";

// Starts with the quote that closes the tool's name. The list is written by hand, so a new tool
// has to be added here, in kSchemas and in kTools.
constexpr std::string_view kUnknownToolTail =
    "'. Available: read, write, edit, bash, list, glob, grep";

using Handler = ToolResult (*)(const Json&, const LocalToolContext&);

struct LocalTool {
  std::string_view name;
  Handler run;
};

// The names are compared exactly, case included, and must equal those in kSchemas, because the
// model calls a tool by the name it was offered.
constexpr LocalTool kTools[] = {
    {"read", tool_read}, {"write", tool_write}, {"edit", tool_edit}, {"bash", tool_bash},
    {"list", tool_list}, {"glob", tool_glob},   {"grep", tool_grep},
};

// Given a null buffer, realpath allocates the result, which has to be freed here. On failure errno
// is left as realpath set it, for the caller to read.
std::optional<std::string> real_path(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string out = real;
  ::free(real);
  return out;
}

}  // namespace

// A const at namespace scope is private to its source file by default; the extern declaration in
// the header is what makes this one visible to others.
const std::string_view kLocalToolSchemas = kSchemas;

Result<LocalToolContext> local_tool_context(const Settings& settings,
                                            std::optional<std::string> workdir) {
  if (!workdir) {
    // With a null buffer and size 0, getcwd allocates as much as the path needs, so no length
    // limit is chosen here and the buffer must be freed.
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return fail(error_from_errno(errno));
    workdir = cwd;
    ::free(cwd);
  }
  auto real = real_path(*workdir);
  // errno still comes from realpath, so no call that could change it may be put between real_path
  // and this line.
  if (!real) return fail(error_from_errno(errno));
  // Looks the secrets up by the resolved path, and before that path is moved into the context
  // below.
  auto secrets = secrets_for_task(*real);
  if (!secrets) return fail(secrets.error());
  LocalToolContext context;
  context.workdir = std::move(*real);
  context.secrets = std::move(*secrets);
  context.policy = bash_policy_from_settings(settings);
  context.command_time_limit_s = settings.seconds(Setting::AgentCommandTimeout);
  return context;
}

ToolResult agent_exec_tool(std::string_view name, std::string_view arguments,
                           const LocalToolContext& context) {
  // Only running out of memory is turned into a result; other exceptions pass through to the
  // caller.
  try {
    // Parsing comes before the name lookup, so an unknown tool with broken arguments is answered
    // with the JSON complaint.
    auto args = json_parse(arguments);
    if (!args) {
      return {std::string(name) +
                  ": arguments were not valid JSON. Received: " + std::string(arguments),
              false};
    }
    for (const LocalTool& tool : kTools) {
      if (tool.name == name) return tool.run(*args, context);
    }
    return {"unknown tool '" + std::string(name) + std::string(kUnknownToolTail), false};
  } catch (const std::bad_alloc&) {
    return {name == "edit" ? "edit: out of memory" : "out of memory", false};
  }
}

// The view points into the string held by `arguments`, so it is valid only while that object lives
// unchanged. A member of the wrong type counts as absent: {"path": 5} gives none.
std::optional<std::string_view> tool_arg_string(const Json& arguments, std::string_view key) {
  if (!arguments.is_object()) return std::nullopt;
  auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

// For example 1.9 gives 1, -4.7 gives -4 and "12" gives 12, while true, null and "abc" give none.
std::optional<int64_t> tool_arg_int(const Json& arguments, std::string_view key) {
  if (!arguments.is_object()) return std::nullopt;
  auto it = arguments.find(key);
  if (it == arguments.end()) return std::nullopt;
  // is_number_integer is also true for unsigned values, so these are excluded here and get the
  // range check of the next branch.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_unsigned()) {
    const uint64_t v = it->get<uint64_t>();
    // 9223372036854775808 fits the unsigned type but not the signed one; it gives none rather than
    // wrapping to a negative number.
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (it->is_number_float()) {
    const double v = std::trunc(it->get<double>());
    // The range a 64-bit integer holds, both ends exact in a double.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (it->is_string()) {
    // Text that is not a decimal integer falls through to the final none.
    if (auto v = parse_decimal<int64_t>(it->get_ref<const std::string&>())) return *v;
  }
  return std::nullopt;
}

ToolResult missing_argument(std::string_view tool, std::string_view name) {
  return {std::string(tool) + ": missing required argument '" + std::string(name) + "'", false};
}

// The path is taken as text, replaced by the fallback if need be, and then resolved under the
// working directory. The caller gets both the written form, for messages, and the real one, for
// file access.
std::expected<ToolPath, ToolResult> tool_path_arg(const Json& args, const LocalToolContext& context,
                                                  std::string_view tool, std::string_view refusal,
                                                  std::optional<std::string_view> fallback) {
  auto given = tool_arg_string(args, "path");
  // The fallback also stands in for a "path" that is not a string, since tool_arg_string gives
  // none for both.
  if (!given) given = fallback;
  if (!given) return std::unexpected(missing_argument(tool, "path"));
  std::vector<std::string> links;
  auto real = confined_path(context.workdir, *given, &links);
  // Whatever the reason confined_path fails, the model gets the same refusal text; the error
  // itself is not passed on.
  if (!real) {
    return std::unexpected(ToolResult{
        std::string(tool) + ": REFUSED — '" + std::string(*given) + "' " + std::string(refusal),
        false});
  }
  return ToolPath{std::string(*given), std::move(*real), std::move(links)};
}

ToolResult secret_file_refusal(std::string_view tool, std::string_view verb,
                               std::string_view path) {
  return write_refusal(tool, verb, path, SandboxView::WriteBlock::Secret);
}

// Every block other than ReadOnly is worded as a secret file.
ToolResult write_refusal(std::string_view tool, std::string_view verb, std::string_view path,
                         SandboxView::WriteBlock block) {
  const std::string_view why =
      block == SandboxView::WriteBlock::ReadOnly ? kReadOnlyPlaceRefusal : kSecretFileRefusal;
  return tool_failure(std::string(tool) + ": cannot " + std::string(verb) + " '" +
                      std::string(path) + "': " + std::string(why));
}

std::string edit_write_error(std::string_view path, Error error) {
  return "edit: cannot write '" + std::string(path) + "': " + std::string(error_name(error));
}

ToolResult tool_bash(const Json& args, const LocalToolContext& context) {
  auto cmd = tool_arg_string(args, "cmd");
  // "command" is accepted although the schema offers "cmd"; when both are strings, "cmd" wins.
  if (!cmd) cmd = tool_arg_string(args, "command");
  if (!cmd) return missing_argument("bash", "cmd");
  // The policy is asked before anything is started, and its text goes to the model unchanged.
  if (auto refused = bash_policy_check(*cmd, context.policy)) return {std::move(*refused), false};

  ShellOptions options;
  options.workdir = context.workdir;
  options.time_limit_s = context.command_time_limit_s;
  options.confinement = context.confinement;
  options.secrets = context.secrets;
  auto run = run_shell_command(*cmd, options);
  if (!run) return {"bash: cannot spawn: " + std::string(error_name(run.error())), false};
  if (run->refused) return {"bash: REFUSED — " + *run->refused, false};

  std::string text = "exit " + std::to_string(run->code) + "\n";
  if (run->timed_out) {
    text += "[timed out after " + std::to_string(context.command_time_limit_s) +
            (run->descendants_ended
                 ? " s: the command and everything it started were killed]\n"
                 : " s: the command was killed, but processes it started outside its process "
                   "group may still run]\n");
  }
  // A final line feed is added when missing, so that the next section's heading starts on its own
  // line.
  if (!run->out.empty()) {
    text += "--- stdout ---\n";
    text += run->out;
    if (!run->out.ends_with('\n')) text += '\n';
  }
  if (!run->err.empty()) {
    text += "--- stderr ---\n";
    text += run->err;
  }
  // "(no output)" is said only when capture succeeded; after a capture error, empty text may just
  // mean that the output was lost.
  if (run->capture_error) {
    text += "[output capture incomplete: " + std::string(error_name(*run->capture_error)) +
            " (cap " + std::to_string(kShellOutputCap) + " bytes) — anything above is partial]\n";
  } else if (run->out.empty() && run->err.empty()) {
    text += "(no output)\n";
  }
  if (!run->sandboxed) {
    text +=
        "[not sandboxed: bubblewrap is not available, so the command ran with the user's "
        "full access]\n";
  }
  // A command that ends with a nonzero code is not ok, yet its full output is still returned. A
  // timeout is not ok even if the code is 0.
  return {std::move(text), run->code == 0 && !run->timed_out};
}

}  // namespace vmr::agent
