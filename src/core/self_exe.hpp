// The running program's own executable file, which `install` copies and `servebin` hands out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace vmr {

// The absolute path of the running executable (at most 4,096 bytes). Errors: the failure of the
// lookup, NameTooLong for a longer path.
Result<std::string> running_executable_path();

// Reads a whole regular file of at most `max_size` bytes, opened as open_regular_file opens it
// (never waiting on a FIFO or a device). Errors: the open or read failure, IsDir for a folder,
// NotRegularFile for a FIFO, a device or a socket, FileTooBig.
Result<std::vector<uint8_t>> read_whole_file(const std::string& path, size_t max_size);

}  // namespace vmr
