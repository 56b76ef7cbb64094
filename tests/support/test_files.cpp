#include "support/test_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/process.hpp"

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

bool make_folder_chain(const std::string& root, int levels, const std::string& link_target) {
  std::error_code made;
  fs::create_directories(root, made);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < levels && fd >= 0; ++i) {
    const int next =
        ::mkdirat(fd, "d", 0755) == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  bool ok = false;
  if (link_target.empty()) {
    const int file = ::openat(fd, "k.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ok = file >= 0 && ::close(file) == 0;
  } else {
    ok = ::linkat(AT_FDCWD, link_target.c_str(), fd, "k.txt", 0) == 0;
  }
  ::close(fd);
  return ok;
}

std::string scratch_root() {
  return ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/var/tmp";
}

void remove_tree(const std::string& path) {
  (void)run_child(std::vector<std::string>{"rm", "-rf", "--", path}, ChildOptions{});
}

void change_tree_owner(const std::string& path, unsigned uid, unsigned gid) {
  (void)run_child(
      std::vector<std::string>{"chown", "-R", std::to_string(uid) + ":" + std::to_string(gid), "--",
                               path},
      ChildOptions{});
}

}  // namespace vmr::testing
