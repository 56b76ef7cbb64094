/*
 * Walks a folder tree with a stack of open folders in place of recursion. Each turn reads one
 * entry from the folder on top, checks the bounds, shows the entry to the visitor and, when told
 * to enter, pushes that folder so that its entries come next. A folder read to its end is closed
 * and popped, and an early end leaves the loop with the rest still open for the last step to
 * close.
 */
#include "agents/sandbox/tree_walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vmr::agent {
namespace {

unsigned char type_of(mode_t mode) {
  if (S_ISREG(mode)) return DT_REG;
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISLNK(mode)) return DT_LNK;
  if (S_ISFIFO(mode)) return DT_FIFO;
  if (S_ISSOCK(mode)) return DT_SOCK;
  if (S_ISCHR(mode)) return DT_CHR;
  if (S_ISBLK(mode)) return DT_BLK;
  return DT_UNKNOWN;
}

// An open folder of the walk and the length of its path (the prefix of its entries' paths).
struct Level {
  DIR* dir;
  size_t path_size;
};

DIR* open_folder_at(int parent_fd, const char* name) {
  // An entry replaced by a link after it was listed fails to open here and is not followed.
  const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // close may change errno, which walk_tree reads to decide whether the failure matters.
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return dir;
}

}  // namespace

Result<TreeWalkOutcome> walk_tree(int root_fd, const TreeWalkLimits& limits,
                                  const TreeVisitor& visit) {
  // closedir also closes the descriptor under it, so the walk works on a duplicate and the
  // caller's stays open.
  const int fd = ::fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(error_from_errno(errno));
  DIR* top = ::fdopendir(fd);
  if (top == nullptr) {
    const int saved = errno;
    ::close(fd);
    return fail(error_from_errno(saved));
  }
  ::rewinddir(top);  // a duplicated descriptor shares its position

  const auto start = std::chrono::steady_clock::now();
  std::vector<Level> stack = {{top, 0}};
  std::string path;
  uint64_t entries = 0;
  TreeWalkOutcome outcome;
  while (!stack.empty()) {
    DIR* dir = stack.back().dir;
    const size_t prefix = stack.back().path_size;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      ::closedir(dir);
      stack.pop_back();
      continue;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // With a bound of 1000, the 1001st entry ends the walk before the visitor sees it.
    if (limits.max_entries != 0 && ++entries > limits.max_entries) {
      outcome.end = TreeWalkEnd::TooManyEntries;
      break;
    }
    if (limits.max_time.count() != 0 &&
        std::chrono::steady_clock::now() - start > limits.max_time) {
      outcome.end = TreeWalkEnd::OutOfTime;
      break;
    }
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = type_of(st.st_mode);
    }
    // Cuts off whatever the last entry left: after "src/a.c", a prefix of 3 leaves "src", ready
    // for "/b.c".
    path.resize(prefix);
    if (prefix != 0) path += '/';
    path += name;
    const size_t depth = stack.size() - 1;
    const TreeStep step = visit({path, ::dirfd(dir), e->d_name, type, e->d_ino, depth});
    if (step == TreeStep::Stop) {
      outcome.end = TreeWalkEnd::Stopped;
      break;
    }
    if (step != TreeStep::Enter || type != DT_DIR) continue;
    // With max_depth 1, a folder among the root's entries has depth 0 and is entered; one inside
    // it has depth 1 and is not.
    if (depth + 1 > limits.max_depth) {
      if (!limits.strict) continue;
      outcome = {TreeWalkEnd::TooDeep, path, Error::Unexpected};
      break;
    }
    DIR* sub = open_folder_at(::dirfd(dir), e->d_name);
    if (sub == nullptr) {
      // Gone, or no folder any more, since it was listed: nothing of it to walk.
      if (!limits.strict || errno == ENOENT || errno == ENOTDIR || errno == ELOOP) continue;
      outcome = {TreeWalkEnd::Unreadable, path, error_from_errno(errno)};
      break;
    }
    stack.push_back({sub, path.size()});
  }
  for (const Level& level : stack) ::closedir(level.dir);
  return outcome;
}

}  // namespace vmr::agent
