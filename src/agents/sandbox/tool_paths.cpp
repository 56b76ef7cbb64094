/*
 * Settles where a tool's path leads and gives the search tools their matching, walking and
 * reading. confined_path judges the text of a path first, then resolve_beneath works through a
 * queue of components, putting each link's target back into that queue, and compares the end
 * result with the root. walk_regular_files turns the entries of walk_tree into calls for regular
 * files alone. None of these functions keeps state between calls.
 */
#include "agents/sandbox/tool_paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <deque>
#include <vector>

#include "agents/sandbox/tree_walk.hpp"

namespace vmr::agent {
namespace {

// Ends a link that leads to itself: the 41st link followed in one call gives no path.
constexpr int kMaxLinks = 40;
// The closing slash keeps ".gitignore" from counting as ".git/".
constexpr std::array<std::string_view, 4> kSkippedFolders = {".git/", ".zig-cache/", "zig-out/",
                                                             "node_modules/"};

// Matching with a record of the (pattern, path) positions already known to fail, so that a
// pattern of many stars costs at most one try per pair of positions.
class GlobMatcher {
 public:
  GlobMatcher(std::string_view pattern, std::string_view path) : pat_(pattern), path_(path) {}

  bool match(size_t pi, size_t si) {
    while (pi < pat_.size()) {
      const char c = pat_[pi];
      if (c == '*') return match_star(pi, si);
      if (si >= path_.size()) return false;
      if (c != '?' && c != path_[si]) return false;
      ++pi;
      ++si;
    }
    return si == path_.size();
  }

 private:
  bool match_star(size_t pi, size_t si) {
    const bool any_depth = pi + 1 < pat_.size() && pat_[pi + 1] == '*';
    size_t rest = pi + (any_depth ? 2 : 1);
    if (any_depth && rest < pat_.size() && pat_[rest] == '/') ++rest;
    for (size_t k = si;; ++k) {
      if (try_rest(rest, k)) return true;
      if (k == path_.size()) return false;
      // Checked after the try at k, so a single star may end right before a slash but not run over
      // it.
      if (!any_depth && path_[k] == '/') return false;
    }
  }

  bool try_rest(size_t pi, size_t si) {
    // One row per pattern position, each one wider than the path because si may stand at its end.
    // For "a*" and "abc", position (2, 3) is 2 * 4 + 3 = 11, the last of 12.
    const size_t at = pi * (path_.size() + 1) + si;
    if (failed_.empty()) failed_.resize((pat_.size() + 1) * (path_.size() + 1));
    if (failed_[at]) return false;
    if (match(pi, si)) return true;
    // Failures alone need a record, since a success ends the whole match.
    failed_[at] = true;
    return false;
  }

  std::string_view pat_;
  std::string_view path_;
  std::vector<bool> failed_;
};

// The components of `path` between "/" separators, empty ones included.
void push_components(std::deque<std::string>& todo, std::string_view path) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    parts.emplace_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // In front of what is left, so a link's target is resolved before the parts after the link:
  // "sub/deep" with "f" waiting gives sub, deep, f.
  todo.insert(todo.begin(), parts.begin(), parts.end());
}

std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

bool tool_path_unsafe(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

bool walk_path_skipped(std::string_view relative_path) {
  for (std::string_view folder : kSkippedFolders) {
    if (relative_path.find(folder) != std::string_view::npos) return true;
  }
  return false;
}

bool glob_match(std::string_view pattern, std::string_view path) {
  return GlobMatcher(pattern, path).match(0, 0);
}

std::optional<std::string> resolve_beneath(const std::string& root, std::string_view path,
                                           std::vector<std::string>* links_followed) {
  std::deque<std::string> todo;
  push_components(todo, path);
  std::string at = root;
  int links = 0;
  while (!todo.empty()) {
    const std::string part = std::move(todo.front());
    todo.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Links in `at` are already followed, so cutting the last name gives the parent of a link's
      // target, not of the link. This may leave the root for a while; only the final place is
      // judged.
      at = parent_of(at);
      continue;
    }
    std::string next = (at == "/" ? "" : at) + "/" + part;
    struct stat st {};
    if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return std::nullopt;
      if (links_followed != nullptr) links_followed->push_back(next);
      // One byte more than lstat reported, so a target that fills the buffer may have been cut
      // short and is refused below.
      std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
      const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
      if (n < 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
      target.resize(static_cast<size_t>(n));
      // A relative target goes on from `at`, which is still the folder holding the link.
      if (target.starts_with('/')) at.assign(1, '/');
      push_components(todo, target);
      continue;
    }
    // A missing part, or one that is no folder, is taken as written; the operation on the path
    // reports it.
    at = std::move(next);
  }
  // The slash after the root's length matters: "/work" must not take in "/workshop".
  const bool inside = root == "/" || at == root ||
                      (at.size() > root.size() && at.starts_with(root) && at[root.size()] == '/');
  if (!inside) return std::nullopt;
  return at;
}

std::optional<std::string> confined_path(const std::string& root, std::string_view path,
                                         std::vector<std::string>* links) {
  // resolve_beneath drops empty components and would read "/etc" as "etc" under the root, so
  // absolute paths have to be turned away here.
  if (tool_path_unsafe(path)) return std::nullopt;
  return resolve_beneath(root, path, links);
}

Result<void> walk_regular_files(int dir_fd, const WalkVisitor& on_file,
                                const FolderFilter& enter_folder) {
  std::string folder;
  auto walked = walk_tree(dir_fd, TreeWalkLimits{}, [&](const TreeEntry& e) {
    if (e.type == DT_REG) {
      if (walk_path_skipped(e.path)) return TreeStep::Next;
      return on_file(e.path, e.folder_fd, e.name) ? TreeStep::Next : TreeStep::Stop;
    }
    if (e.type != DT_DIR) return TreeStep::Next;
    folder.assign(e.path);
    // The skipped names end in a slash, so "node_modules" is recognised only with one added.
    folder += '/';
    if (walk_path_skipped(folder)) return TreeStep::Next;
    if (enter_folder && !enter_folder(e.path, e.folder_fd, e.name)) return TreeStep::Next;
    return TreeStep::Enter;
  });
  // A walk that on_file stopped is a success too; how it ended is not passed on.
  if (!walked) return fail(walked.error());
  return {};
}

Result<std::string> read_capped(int fd, size_t cap) {
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_size) > cap) return fail(Error::FileTooBig);
    data.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(error_from_errno(errno));
    if (n == 0) break;
    // The size check above does not cover a pipe or a file that grows while it is read. Exactly
    // `cap` bytes still pass.
    if (data.size() + static_cast<size_t>(n) > cap) return fail(Error::FileTooBig);
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

}  // namespace vmr::agent
