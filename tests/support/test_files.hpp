// Small file helpers for tests: read a whole file, write an executable stand-in script.
#pragma once

#include <string>

namespace vmr::testing {

std::string read_file(const std::string& path);

// Writes "#!/bin/sh\n" + body to `path` and makes it executable.
void write_script(const std::string& path, const std::string& body);

}  // namespace vmr::testing
