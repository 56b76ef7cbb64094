// Files the program reads or keeps (the wallet store, config.ini, the store's lock, key files):
// opened without ever waiting on one, and used only when they are regular files, so that a FIFO
// or a device at their name is refused at once instead of holding the command; and, for the
// message that refuses one, why a path could not be opened, read or written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/unique_fd.hpp"

namespace vmr {

// Opens `path` with `flags` (O_RDONLY when none of the access modes is given; O_CREAT, O_NOFOLLOW
// and the like as the caller needs) without waiting: a FIFO without a writer or a terminal cannot
// hold the open. The file is kept only when it is a regular file. `mode` is for O_CREAT. Errors:
// the open's own (FileNotFound, AccessDenied, SymLinkLoop for a link refused by O_NOFOLLOW or a
// loop, ...), IsDir for a folder, NotRegularFile for a FIFO, a device or a socket.
Result<UniqueFd> open_regular_file(const std::string& path, int flags = 0, mode_t mode = 0);

// Reads `fd` until `buffer` is full or the file ends and returns how many bytes it holds. Errors:
// the read's. The caller wipes `buffer` when it holds a secret.
Result<size_t> read_fd_into(int fd, std::span<uint8_t> buffer);

// Why `path` could not be opened, read or written, in words for a message that names the path:
// what is at the path when that is the reason ("too many levels of symbolic links", "a symbolic
// link to <target>, which does not exist", "a folder, not a regular file", "a FIFO (named pipe),
// not a regular file", "a device, not a regular file"), else the words of `error` ("permission
// denied", "read-only file system", ...), with " (the link leads to <target>)" when `path` is a
// link to an existing file. FileNotFound and ReadError stand for any failure to open or read (the
// names some readers give whatever the cause): for them the path is looked at again, without
// waiting on it, to find the real cause. The target is given with its control bytes replaced.
std::string file_failure_cause(const std::string& path, Error error);

}  // namespace vmr
