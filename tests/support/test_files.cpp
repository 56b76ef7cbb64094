#include "support/test_files.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace vmr::testing {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  // Read straight into one string of the file's size: a string stream doubles and copies its
  // buffer, then copies it once more, which for the 60 MB sanitizer build of vmr costs seconds.
  std::ifstream in(path, std::ios::binary);
  std::string out;
  std::error_code size_error;
  const auto size = fs::file_size(path, size_error);
  if (!size_error) out.reserve(size);
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    out.append(chunk, static_cast<size_t>(in.gcount()));
  }
  return out;
}

void write_script(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

}  // namespace vmr::testing
