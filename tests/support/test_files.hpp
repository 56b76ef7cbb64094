// Small file helpers for tests: read a whole file, write an executable stand-in script, make and
// remove trees deeper than a path can name.
#pragma once

#include <string>
#include <string_view>

namespace vmr::testing {

std::string read_file(const std::string& path);

// Makes the file `path` holding `text`, and the folders on its way.
void make_file(const std::string& path, std::string_view text);

// Writes "#!/bin/sh\n" + body to `path` and makes it executable.
void write_script(const std::string& path, const std::string& body);

// Makes `root` and `levels` folders named "d" below it, one inside the other, and in the deepest
// one the file "k.txt": a hard link of `link_target`, or an empty file when that is empty. Works
// below PATH_MAX (each level is made from the one above). False when a step failed.
bool make_folder_chain(const std::string& root, int levels, const std::string& link_target);

// The levels of the chain that LentFolderChain lends.
inline constexpr int kLentChainLevels = 2000;

// A chain of kLentChainLevels folders (make_folder_chain's) made once per test binary in
// scratch_root() and lent to one test at a time: moved to `root` (in scratch_root() too, its
// parent there, itself not) with "k.txt" at its bottom as make_folder_chain makes it, and moved
// back by give_back (or the destructor), which must come before `root`'s tree is removed.
class LentFolderChain {
 public:
  LentFolderChain(std::string root, const std::string& link_target);
  ~LentFolderChain() { give_back(); }
  LentFolderChain(const LentFolderChain&) = delete;
  LentFolderChain& operator=(const LentFolderChain&) = delete;

  // Whether the chain stands at `root` with its file.
  bool ok() const { return ok_; }
  void give_back();

 private:
  std::string root_;
  bool ok_ = false;
};

// Where a test makes a tree of thousands of folders: /dev/shm when it is a writable folder (a
// memory file system, where such a tree costs no disk writes), else /var/tmp.
std::string scratch_root();

// Removes `path` and everything under it, however deep (`rm -rf`).
void remove_tree(const std::string& path);

// Makes `path` and everything under it owned by `uid` and `gid`, however deep (`chown -R`).
void change_tree_owner(const std::string& path, unsigned uid, unsigned gid);

}  // namespace vmr::testing
