// Replacing a file whole: a reader, and the file after a crash, shows either the old contents or
// the new ones, never a mixture, and a write that fails leaves the old file as it was. The new
// contents go to a temporary file beside the target ("<name>.tmp-" and six random letters or
// digits), which is flushed to disk and then renamed over the target; the folder is flushed last
// so that the rename itself survives a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vmr {

// The temporary file of a write to "x" is "x.tmp-" and kAtomicTempRandomLen characters. A write
// that was killed before its rename leaves it behind; an owner that knows no write is under way
// may remove such files.
inline constexpr std::string_view kAtomicTempSuffix = ".tmp-";
inline constexpr size_t kAtomicTempRandomLen = 6;

// The step of write_file_atomically that failed.
enum class AtomicWriteStep {
  Create,  // the temporary file could not be made beside the target
  Write,   // writing, flushing or renaming it failed
};

// Replaces the file at `path` (created when missing) with `bytes`. Its permission bits become
// `mode` when given; otherwise an existing file keeps its own and a new one gets 0666 less the
// umask. The folder must exist. The target is replaced as a name: a symbolic link at `path` is
// replaced by the file, not followed, and other hard links keep the old contents. On failure the
// temporary file is removed and, when `failed_step` is given, it says which step failed. Errors:
// the file system's (AccessDenied, NotDir, IsDir when `path` is a folder, NoSpaceLeft,
// FileTooBig, ...).
Result<void> write_file_atomically(const std::string& path, std::span<const uint8_t> bytes,
                                   std::optional<uint32_t> mode = std::nullopt,
                                   AtomicWriteStep* failed_step = nullptr);
Result<void> write_file_atomically(const std::string& path, std::string_view bytes,
                                   std::optional<uint32_t> mode = std::nullopt,
                                   AtomicWriteStep* failed_step = nullptr);

// The path that a chain of symbolic links at `path` leads to; `path` itself when no link is
// there. A relative link is read from its own folder; the last name need not exist (a link to a
// file yet to be made). For a writer that replaces a linked file's target rather than the link
// (write_file_atomically of the result, beside the target). Errors: SymLinkLoop after 40 links;
// the file system's when a link cannot be read.
Result<std::string> symlink_target_path(const std::string& path);

// Creates the file at `path` holding `bytes` with the permission bits `mode`, only when nothing
// is there yet: the contents are written to a temporary file of that mode beside it, flushed, and
// linked in under the name, so the file appears whole or not at all and an existing one (a link
// included) is never replaced. Errors: PathAlreadyExists when something is at `path`; the file
// system's otherwise (FileNotFound for a missing folder, AccessDenied, NoSpaceLeft, ...).
Result<void> create_file_exclusively(const std::string& path, std::string_view bytes,
                                     uint32_t mode);

// Test hook: when set, the next writes stop after writing this many bytes of the temporary file
// and fail with InputOutput at the Write step, leaving the temporary file behind as a crash
// would. nullopt restores normal writing.
void set_atomic_write_interruption_for_testing(std::optional<size_t> after_bytes);

}  // namespace vmr
