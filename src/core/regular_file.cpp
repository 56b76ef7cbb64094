#include "core/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/atomic_file.hpp"
#include "core/sanitize.hpp"

namespace vmr {
namespace {

// What is at a path that is not a regular file, in words.
std::string_view file_kind_words(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

// The names that some readers give to any failure to open or read, whatever its cause.
bool hides_the_cause(Error e) { return e == Error::FileNotFound || e == Error::ReadError; }

}  // namespace

Result<UniqueFd> open_regular_file(const std::string& path, int flags, mode_t mode) {
  // A NUL inside the path would silently name a different file.
  if (path.find('\0') != std::string::npos) return fail(Error::FileNotFound);
  // O_NONBLOCK keeps a FIFO without a writer from holding the open; the check below refuses it
  // before anything could wait on a read.
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode));
  if (!fd.valid()) return fail(error_from_errno(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(error_from_errno(errno));
  if (S_ISDIR(st.st_mode)) return fail(Error::IsDir);
  if (!S_ISREG(st.st_mode)) return fail(Error::NotRegularFile);
  return fd;
}

Result<size_t> read_fd_into(int fd, std::span<uint8_t> buffer) {
  size_t len = 0;
  while (len < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + len, buffer.size() - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(error_from_errno(errno));
    }
    if (n == 0) break;
    len += static_cast<size_t>(n);
  }
  return len;
}

std::string file_failure_cause(const std::string& path, Error error) {
  struct stat st {};
  const bool is_link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  auto target = [&] { return sanitize_outside_text(symlink_target_path(path).value_or("?")); };
  if (::stat(path.c_str(), &st) != 0) {
    const Error at = error_from_errno(errno);
    if (at == Error::FileNotFound && is_link) {
      return "a symbolic link to " + target() + ", which does not exist";
    }
    return std::string(
        error_cause(at == Error::SymLinkLoop || hides_the_cause(error) ? at : error));
  }
  if (!S_ISREG(st.st_mode)) {
    return std::string(file_kind_words(st.st_mode)) + ", not a regular file";
  }
  // The file is there: an open that failed was refused it, and the process's own rights say so.
  Error cause = error;
  if (hides_the_cause(error) && ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
    cause = error_from_errno(errno);
  }
  std::string words(error_cause(cause));
  if (is_link) words += " (the link leads to " + target() + ")";
  return words;
}

}  // namespace vmr
