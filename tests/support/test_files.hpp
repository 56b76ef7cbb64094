// Small file helpers for tests: read a whole file, write an executable stand-in script, make and
// remove trees deeper than a path can name.
#pragma once

#include <string>

namespace vmr::testing {

std::string read_file(const std::string& path);

// Writes "#!/bin/sh\n" + body to `path` and makes it executable.
void write_script(const std::string& path, const std::string& body);

// Makes `root` and `levels` folders named "d" below it, one inside the other, and in the deepest
// one the file "k.txt": a hard link of `link_target`, or an empty file when that is empty. Works
// below PATH_MAX (each level is made from the one above). False when a step failed.
bool make_folder_chain(const std::string& root, int levels, const std::string& link_target);

// Where a test makes a tree of thousands of folders: /dev/shm when it is a writable folder (a
// memory file system, where such a tree costs no disk writes), else /var/tmp.
std::string scratch_root();

// Removes `path` and everything under it, however deep (`rm -rf`).
void remove_tree(const std::string& path);

// Makes `path` and everything under it owned by `uid` and `gid`, however deep (`chown -R`).
void change_tree_owner(const std::string& path, unsigned uid, unsigned gid);

}  // namespace vmr::testing
