#include "support/test_files.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

void make_file(const std::string& path, std::string_view text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void write_script(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

namespace {

// Makes "k.txt" in the open folder `fd`: a hard link of `link_target`, or an empty file when that
// is empty.
bool make_chain_file(int fd, const std::string& link_target) {
  if (link_target.empty()) {
    const int file = ::openat(fd, "k.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    return file >= 0 && ::close(file) == 0;
  }
  return ::linkat(AT_FDCWD, link_target.c_str(), fd, "k.txt", 0) == 0;
}

}  // namespace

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
  const bool ok = make_chain_file(fd, link_target);
  ::close(fd);
  return ok;
}

namespace {

// The chain between loans, removed when the test binary ends.
class SharedChain {
 public:
  ~SharedChain() {
    if (!folder_.empty()) remove_tree(folder_);
  }
  // Where the chain rests between loans; empty when no folder could be made for it.
  std::string resting_place() {
    if (folder_.empty()) {
      std::string folder = scratch_root() + "/vmr-chain-XXXXXX";
      if (::mkdtemp(folder.data()) == nullptr) return {};
      folder_ = folder;
    }
    return folder_ + "/deep";
  }
  // The chain at its resting place, made when it is missing (a loan not given back); empty on
  // failure.
  std::string resting() {
    const std::string chain = resting_place();
    if (chain.empty() ||
        (::access(chain.c_str(), F_OK) != 0 && !make_folder_chain(chain, kLentChainLevels, ""))) {
      return {};
    }
    return chain;
  }

 private:
  std::string folder_;
};

SharedChain g_chain;

// The deepest folder of the chain at `root`, open; -1 on failure.
int open_chain_bottom(const std::string& root) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < kLentChainLevels && fd >= 0; ++i) {
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

}  // namespace

LentFolderChain::LentFolderChain(std::string root, const std::string& link_target)
    : root_(std::move(root)) {
  const std::string chain = g_chain.resting();
  if (chain.empty() || ::rename(chain.c_str(), root_.c_str()) != 0) return;
  const int bottom = open_chain_bottom(root_);
  if (bottom < 0) return;
  ::unlinkat(bottom, "k.txt", 0);
  ok_ = make_chain_file(bottom, link_target);
  ::close(bottom);
}

void LentFolderChain::give_back() {
  if (root_.empty()) return;
  if (const int bottom = open_chain_bottom(root_); bottom >= 0) {
    // No other name of a test's file stays behind.
    ::unlinkat(bottom, "k.txt", 0);
    ::close(bottom);
    if (const std::string rest = g_chain.resting_place(); !rest.empty()) {
      (void)::rename(root_.c_str(), rest.c_str());
    }
  }
  root_.clear();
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
