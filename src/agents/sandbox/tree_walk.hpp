// One walk over a folder tree for every part of the coding agent that looks through folders: the
// search tools, the record of a task's secrets and the search for other names of a secret file.
// It is iterative (no recursion, so a tree of any depth cannot exhaust the stack), holds one open
// folder per level below its depth bound, keeps one path that grows and shrinks with the walk (no
// copy per level), descends with openat relative to the open folder and never follows a symbolic
// link, and ends at its bounds on entries and time.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vmr::agent {

// Levels of folders below the root that a walk enters by default.
inline constexpr size_t kTreeWalkDepthMax = 256;

struct TreeWalkLimits {
  size_t max_depth = kTreeWalkDepthMax;   // levels of folders below the root that are entered
  uint64_t max_entries = 0;               // entries looked at; 0: no bound
  std::chrono::milliseconds max_time{0};  // 0: no bound
  // A folder that cannot be opened, or lies below max_depth, ends the walk (else it is left out).
  bool strict = false;
};

enum class TreeWalkEnd {
  Done,            // every folder was walked (less those left out)
  Stopped,         // the visitor asked to stop
  Unreadable,      // strict: a folder could not be opened (`folder`, `error`)
  TooDeep,         // strict: a folder lies below max_depth (`folder`)
  TooManyEntries,  // max_entries were looked at
  OutOfTime,       // max_time passed
};

struct TreeWalkOutcome {
  TreeWalkEnd end = TreeWalkEnd::Done;
  std::string folder;               // Unreadable, TooDeep: its path relative to the root
  Error error = Error::Unexpected;  // Unreadable: why
};

// One entry as the walk meets it.
struct TreeEntry {
  std::string_view path;  // relative to the root, "/" between the names; valid during the call
  int folder_fd;          // the open folder that holds it
  const char* name;       // its name in that folder
  unsigned char
      type;      // DT_REG, DT_DIR, DT_LNK, ...: the folder's word, or lstat's when it has none
  ino_t ino;     // the folder's word for its inode (for a mount point, the covered one)
  size_t depth;  // 0 for the root's own entries
};

enum class TreeStep {
  Next,   // go on with the next entry (a folder is not entered)
  Enter,  // a folder: walk it next
  Stop,   // end the walk
};

using TreeVisitor = std::function<TreeStep(const TreeEntry&)>;

// Walks the tree under the open folder `root_fd` (which stays open and is not moved), depth first,
// in the order the folders list their entries. Errors: the root cannot be read.
Result<TreeWalkOutcome> walk_tree(int root_fd, const TreeWalkLimits& limits,
                                  const TreeVisitor& visit);

}  // namespace vmr::agent
