// The tools that look around the tree: list, glob and grep.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "agents/agent/local_tools.hpp"
#include "agents/sandbox/sandbox.hpp"
#include "core/unique_fd.hpp"

namespace vmr::agent {
namespace {

constexpr size_t kMaxListEntries = 1000;
constexpr size_t kMaxGlobMatches = 500;
constexpr size_t kMaxGrepHits = 200;
constexpr size_t kMaxGrepFile = 64 * 1024 * 1024;     // the one file of file mode
constexpr size_t kMaxGrepTreeFile = 8 * 1024 * 1024;  // each file of a folder's search

std::string error_text(Error e) { return std::string(error_name(e)); }

// How the search tools refuse a path that leads out of the working directory.
constexpr std::string_view kRefusal = "is absolute or escapes the cwd with '..'.";

UniqueFd open_folder(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The real path of a walk's entry: the walk follows no link, so its root's real path and the
// entry's path under it.
std::string walked_path(const std::string& root, std::string_view relative_path) {
  return (root == "/" ? "" : root) + "/" + std::string(relative_path);
}

// The walk's filter of folders: none that the sandbox hides.
FolderFilter open_folders(const SandboxView& view, const std::string& root) {
  return [&view, &root](std::string_view rel, int folder_fd, const char* name) {
    return !view.hides_entry(folder_fd, name, walked_path(root, rel));
  };
}

void append_grep_truncated_note(std::string& out) {
  out += "[grep truncated at " + std::to_string(kMaxGrepHits) + " hits]\n";
}

// The hits of one file's text, each "<label>:<line number>: <line>\n". False once the cap is
// reached (the note is then written).
bool grep_text(std::string_view text, std::string_view pattern, std::string_view label,
               size_t& hits, std::string& out) {
  size_t start = 0;
  size_t number = 1;
  while (true) {
    const size_t end = text.find('\n', start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.find(pattern) != std::string_view::npos) {
      if (hits == kMaxGrepHits) {
        append_grep_truncated_note(out);
        return false;
      }
      out.append(label);
      out += ':';
      out += std::to_string(number);
      out += ": ";
      out.append(line);
      out += '\n';
      ++hits;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
    ++number;
  }
}

}  // namespace

ToolResult tool_list(const Json& args, const LocalToolContext& context) {
  auto where = tool_path_arg(args, context, "list", kRefusal, ".");
  if (!where) return std::move(where.error());
  const std::string& path = where->given;
  const std::string& real = where->real;
  DIR* dir = ::opendir(real.c_str());
  if (dir == nullptr) {
    return tool_failure("list: cannot open '" + path + "': " + error_text(error_from_errno(errno)));
  }
  const SandboxView view(context.secrets, context.workdir);
  // A hidden folder shows empty, as it does in the sandbox.
  const bool hidden = !view.shows(real);
  std::string out;
  size_t count = 0;
  while (const dirent* e = hidden ? nullptr : ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (view.hides_entry(::dirfd(dir), e->d_name, walked_path(real, name))) continue;
    if (count == kMaxListEntries) {
      out += "[list truncated at " + std::to_string(kMaxListEntries) + " entries]\n";
      break;
    }
    bool folder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      folder =
          ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.append(name);
    if (folder) out += '/';
    out += '\n';
    ++count;
  }
  ::closedir(dir);
  if (count == 0) return {"(empty directory: " + path + ")", true};
  return {std::move(out), true};
}

ToolResult tool_glob(const Json& args, const LocalToolContext& context) {
  const auto pattern = tool_arg_string(args, "pattern");
  if (!pattern) return missing_argument("glob", "pattern");
  auto where = tool_path_arg(args, context, "glob", kRefusal, ".");
  if (!where) return std::move(where.error());
  const std::string& path = where->given;
  const std::string& real = where->real;
  UniqueFd dir = open_folder(real);
  if (!dir.valid()) {
    return tool_failure("glob: cannot open '" + path + "': " + error_text(error_from_errno(errno)));
  }
  const SandboxView view(context.secrets, context.workdir);
  std::string out;
  size_t matches = 0;
  auto visit = [&](std::string_view rel, int folder, const char* name) {
    if (!glob_match(*pattern, rel)) return true;
    if (view.hides_entry(folder, name, walked_path(real, rel))) return true;
    if (matches == kMaxGlobMatches) {
      out += "[glob truncated at " + std::to_string(kMaxGlobMatches) + " matches]\n";
      return false;
    }
    out.append(rel);
    out += '\n';
    ++matches;
    return true;
  };
  // A hidden folder holds nothing to find, as in the sandbox.
  Result<void> walked;
  if (view.shows(real)) walked = walk_regular_files(dir.get(), visit, open_folders(view, real));
  if (!walked) return tool_failure("glob: cannot walk '" + path + "'");
  if (matches == 0) {
    return {"(no files match '" + std::string(*pattern) + "' under " + path + ")", true};
  }
  return {std::move(out), true};
}

ToolResult tool_grep(const Json& args, const LocalToolContext& context) {
  const auto pattern = tool_arg_string(args, "pattern");
  if (!pattern) return missing_argument("grep", "pattern");
  auto where = tool_path_arg(args, context, "grep", kRefusal, ".");
  if (!where) return std::move(where.error());
  const std::string& path = where->given;
  const std::string& real = where->real;
  const auto glob = tool_arg_string(args, "glob");
  const SandboxView view(context.secrets, context.workdir);
  const SecretFiles& secrets = view.secrets();
  std::string out;
  size_t hits = 0;

  struct stat st {};
  if (::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    UniqueFd fd(::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
      return tool_failure("grep: cannot open '" + path +
                          "': " + error_text(error_from_errno(errno)));
    }
    // A secret file holds no match.
    const bool secret = !view.shows(real) || (::fstat(fd.get(), &st) == 0 && secrets.hides_id(st));
    auto text = secret ? Result<std::string>(std::string()) : read_capped(fd.get(), kMaxGrepFile);
    if (!text) return tool_failure("grep: cannot read '" + path + "': " + error_text(text.error()));
    grep_text(*text, *pattern, path, hits, out);
    if (hits == 0) {
      return {"(no matches for '" + std::string(*pattern) + "' in " + path + ")", true};
    }
    return {std::move(out), true};
  }

  UniqueFd dir = open_folder(real);
  if (!dir.valid()) {
    return tool_failure("grep: cannot open '" + path + "': " + error_text(error_from_errno(errno)) +
                        "\n  'path' takes a file or a directory to search under.");
  }
  auto visit = [&](std::string_view rel, int folder, const char* name) {
    if (glob && !glob_match(*glob, rel)) return true;
    if (secrets.hides_path(walked_path(real, rel))) return true;
    UniqueFd fd(::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid()) return true;
    if (struct stat file{}; ::fstat(fd.get(), &file) != 0 || secrets.hides_id(file)) return true;
    auto text = read_capped(fd.get(), kMaxGrepTreeFile);
    if (!text || text->find('\0') != std::string::npos) return true;  // unreadable or binary
    return grep_text(*text, *pattern, rel, hits, out);
  };
  // A hidden folder holds nothing to find, as in the sandbox.
  Result<void> walked;
  if (view.shows(real)) walked = walk_regular_files(dir.get(), visit, open_folders(view, real));
  if (!walked) return tool_failure("grep: cannot walk '" + path + "'");
  if (hits == 0) {
    return {"(no matches for '" + std::string(*pattern) + "' under " + path + ")", true};
  }
  return {std::move(out), true};
}

}  // namespace vmr::agent
