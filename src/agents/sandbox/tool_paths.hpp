// Paths of the coding agent's local tools: which paths a tool may take, where they really lead,
// the walk over a tree that the search tools share, and their glob patterns. Every path a tool
// is given is relative to the working directory and must stay inside it, also after every
// symbolic link on the way is followed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vmr::agent {

// True when `path` is empty, absolute, or has a component ".." (components are separated by "/"
// or "\", empty ones ignored).
bool tool_path_unsafe(std::string_view path);

// True when a path relative to a walk's root lies under a folder the walks skip: it contains
// ".git/", ".zig-cache/", "zig-out/" or "node_modules/" anywhere.
bool walk_path_skipped(std::string_view relative_path);

// Whether `path` matches `pattern`, byte by byte: "?" matches any one byte, "*" any run of bytes
// without "/", "**" any run at all; a "/" right after "**" belongs to it, so "**/x" also matches
// "x" at the top.
bool glob_match(std::string_view pattern, std::string_view path);

// The real path of `path` taken from `root` (itself a real path, "/" at no end), every symbolic
// link on the way followed, also the last one, and "." and ".." components applied; a missing
// part ends the following, the rest is taken as written. None when the result lies outside
// `root`, or a link cannot be read or there are more than 40 of them.
// When `links` is given, the place of every symbolic link followed (the real path of its folder
// and its name) is added to it.
std::optional<std::string> resolve_beneath(const std::string& root, std::string_view path,
                                           std::vector<std::string>* links = nullptr);

// The real path a tool may work on for `path` (relative to `root`, a real path): none when
// tool_path_unsafe holds for it or resolve_beneath finds it outside `root`. `links` as there.
std::optional<std::string> confined_path(const std::string& root, std::string_view path,
                                         std::vector<std::string>* links = nullptr);

// Walks the tree under the open folder `dir_fd` (tree_walk.hpp) and calls `on_file` with each
// regular file's path relative to the walk's root (symbolic links are neither followed nor
// reported), the descriptor of its folder and its name. Folders whose paths walk_path_skipped
// refuses, folders that `enter_folder` (when given) turns down, folders that cannot be opened and
// folders more than kTreeWalkDepthMax levels down are left out. The walk stops when `on_file`
// returns false. Errors: the file system's when the walk cannot start.
using WalkVisitor =
    std::function<bool(std::string_view relative_path, int folder_fd, const char* name)>;
using FolderFilter = WalkVisitor;
Result<void> walk_regular_files(int dir_fd, const WalkVisitor& on_file,
                                const FolderFilter& enter_folder = {});

// Reads the open file `fd` whole. FileTooBig past `cap` bytes; the file system's errors.
Result<std::string> read_capped(int fd, size_t cap);

}  // namespace vmr::agent
