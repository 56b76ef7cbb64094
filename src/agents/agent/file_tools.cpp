// The file tools: read, write and edit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "agents/agent/local_tools.hpp"
#include "agents/sandbox/sandbox.hpp"
#include "core/atomic_file.hpp"
#include "core/unique_fd.hpp"

namespace vmr::agent {
namespace {

constexpr size_t kMaxFileRead = 64 * 1024 * 1024;
constexpr int64_t kMaxReadLines = 2000;
// The listing stops before a line once it holds more than this.
constexpr size_t kMaxReadOutput = 262143;

// Opened without blocking, so that a named pipe in the tree cannot hold the tool.
int open_for_reading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

std::string errno_name() { return std::string(error_name(error_from_errno(errno))); }

// Whether the file open at `fd` is a secret by its inode (another name of one, or one moved).
bool open_file_is_secret(int fd, const SecretFiles& secrets) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && secrets.hides_id(st);
}

// How the file tools refuse a path that leads out of the working directory, after its quoted text.
std::string refusal(std::string_view verb, std::string_view why = {}) {
  return "is absolute or escapes the working directory with '..'; the agent may only " +
         std::string(verb) + " within its cwd" + std::string(why) + ".";
}

// The occurrences of `needle` in `text`, counted left to right without overlaps; 0 for an empty
// needle.
size_t count_matches(std::string_view text, std::string_view needle) {
  if (needle.empty()) return 0;
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

std::string replace_occurrences(std::string_view text, std::string_view from, std::string_view to,
                                bool all) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
    if (!all) break;
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

ToolResult tool_read(const Json& args, const LocalToolContext& context) {
  auto path =
      tool_path_arg(args, context, "read",
                    refusal("read", " (prevents exfiltrating files outside the workspace)"));
  if (!path) return std::move(path.error());
  const std::string& shown = path->given;
  const std::string& real = path->real;
  const SecretFiles& secrets = *context.secrets;
  if (!SandboxView(context.secrets, context.workdir).shows(real)) {
    return secret_file_refusal("read", "open", shown);
  }
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return tool_failure("read: '" + shown +
                        "' is a directory. Use `list` to see its entries, or `glob` to find files "
                        "under it.");
  }
  UniqueFd fd(open_for_reading(real));
  if (fd.get() < 0) return tool_failure("read: cannot open '" + shown + "': " + errno_name());
  if (open_file_is_secret(fd.get(), secrets)) return secret_file_refusal("read", "open", shown);
  auto content = read_capped(fd.get(), kMaxFileRead);
  if (!content) {
    return tool_failure("read: cannot read '" + shown +
                        "': " + std::string(error_name(content.error())));
  }

  const int64_t offset_arg = tool_arg_int(args, "offset").value_or(0);
  const uint64_t offset = offset_arg > 0 ? static_cast<uint64_t>(offset_arg) : 0;
  const int64_t limit_arg = tool_arg_int(args, "limit").value_or(0);
  const uint64_t limit =
      static_cast<uint64_t>(limit_arg > 0 ? std::min(limit_arg, kMaxReadLines) : kMaxReadLines);

  // One final line feed ends the last line rather than starting another.
  std::string_view body = *content;
  uint64_t total = 0;
  if (!body.empty()) {
    if (body.ends_with('\n')) body.remove_suffix(1);
    total = static_cast<uint64_t>(std::count(body.begin(), body.end(), '\n')) + 1;
  }
  std::string out;
  uint64_t shown_lines = 0;
  bool cut = false;
  uint64_t index = 0;
  size_t start = 0;
  while (index < total) {
    const size_t end = std::min(body.find('\n', start), body.size());
    if (index >= offset) {
      if (shown_lines == limit) break;
      if (out.size() > kMaxReadOutput) {
        cut = true;
        break;
      }
      out += std::to_string(index + 1);
      out += '\t';
      out.append(body.substr(start, end - start));
      out += '\n';
      ++shown_lines;
    }
    ++index;
    start = end + 1;
  }
  if (cut || offset + shown_lines < total) {
    out += "\n[read truncated: showed lines " + std::to_string(offset + 1) + "-" +
           std::to_string(offset + shown_lines) + " of " + std::to_string(total) +
           ". Call read again with offset=" + std::to_string(offset + shown_lines) +
           " for more.]\n";
  }
  return {std::move(out), true};
}

ToolResult tool_write(const Json& args, const LocalToolContext& context) {
  auto path = tool_path_arg(args, context, "write", refusal("write"));
  if (!path) return std::move(path.error());
  const std::string& shown = path->given;
  const std::string& real = path->real;
  const auto content = tool_arg_string(args, "content");
  if (!content) return missing_argument("write", "content");
  const auto block = SandboxView(context.secrets, context.workdir).write_block(real, path->links);
  if (block != SandboxView::WriteBlock::None) return write_refusal("write", "write", shown, block);

  const bool existed = UniqueFd(open_for_reading(real)).get() >= 0;
  if (shown.find('/') != std::string::npos) {
    std::error_code ignored;  // a folder that cannot be made shows up when the file is made
    std::filesystem::create_directories(std::filesystem::path(real).parent_path(), ignored);
  }
  AtomicWriteStep step = AtomicWriteStep::Create;
  if (auto written = write_file_atomically(real, *content, std::nullopt, &step); !written) {
    const char* what = step == AtomicWriteStep::Create ? "create" : "write";
    return tool_failure(std::string("write: cannot ") + what + " '" + shown +
                        "': " + std::string(error_name(written.error())));
  }
  return {std::string(existed ? "Overwrote " : "Created ") + shown + " (" +
              std::to_string(content->size()) + " bytes)",
          true};
}

ToolResult tool_edit(const Json& args, const LocalToolContext& context) {
  auto path = tool_path_arg(args, context, "edit", refusal("edit"));
  if (!path) return std::move(path.error());
  const std::string& shown = path->given;
  const std::string& real = path->real;
  const auto old_string = tool_arg_string(args, "old_string");
  if (!old_string) return missing_argument("edit", "old_string");
  const auto new_string = tool_arg_string(args, "new_string");
  if (!new_string) return missing_argument("edit", "new_string");
  bool replace_all = false;
  if (auto it = args.find("replace_all"); it != args.end()) {
    replace_all = (it->is_boolean() && it->get<bool>()) ||
                  (it->is_string() && it->get_ref<const std::string&>() == "true");
  }
  if (*old_string == *new_string) {
    return tool_failure("edit: old_string and new_string are identical — nothing to do");
  }

  const SecretFiles& secrets = *context.secrets;
  const auto block = SandboxView(context.secrets, context.workdir).write_block(real, path->links);
  if (block != SandboxView::WriteBlock::None) return write_refusal("edit", "open", shown, block);
  UniqueFd fd(open_for_reading(real));
  if (fd.get() < 0) return tool_failure("edit: cannot open '" + shown + "': " + errno_name());
  if (open_file_is_secret(fd.get(), secrets)) return secret_file_refusal("edit", "open", shown);
  auto content = read_capped(fd.get(), kMaxFileRead);
  if (!content) {
    return tool_failure("edit: cannot read '" + shown +
                        "': " + std::string(error_name(content.error())));
  }
  const size_t count = count_matches(*content, *old_string);
  if (count == 0) {
    return tool_failure(
        "edit: old_string NOT FOUND in " + shown +
        " — nothing was changed.\nThe file may differ from what you expect: read it "
        "again and copy the exact text, including indentation and line endings.");
  }
  if (count > 1 && !replace_all) {
    const std::string n = std::to_string(count);
    return tool_failure(
        "edit: old_string appears " + n + " times in " + shown +
        " — REFUSED, nothing was changed.\nEditing one of several identical anchors "
        "would be a guess. Include more surrounding context so the anchor is unique, "
        "or pass replace_all=true if you genuinely mean all " +
        n + ".");
  }
  const std::string updated = replace_occurrences(*content, *old_string, *new_string, replace_all);
  if (auto written = write_file_atomically(real, updated); !written) {
    return tool_failure(edit_write_error(shown, written.error()));
  }
  const size_t replaced = replace_all ? count : 1;
  return {"Edited " + shown + " (" + std::to_string(replaced) + " replacement" +
              (replaced == 1 ? "" : "s") + ")",
          true};
}

}  // namespace vmr::agent
