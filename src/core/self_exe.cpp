/*
 * Resolves the running program's path through /proc and loads a regular file into memory, each
 * refusing what exceeds its limit rather than returning a shortened result.
 */
#include "core/self_exe.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/regular_file.hpp"

namespace vmr {

namespace {
constexpr size_t kMaxPath = 4096;
}  // namespace

Result<std::string> running_executable_path() {
  // readlink cuts a long target without an error, so one spare byte reveals it: a count of 4,097
  // is too long, 4,096 still fits.
  std::string buf(kMaxPath + 1, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return fail(error_from_errno(errno));
  if (static_cast<size_t>(n) > kMaxPath) return fail(Error::NameTooLong);
  buf.resize(static_cast<size_t>(n));
  return buf;
}

Result<std::vector<uint8_t>> read_whole_file(const std::string& path, size_t max_size) {
  auto opened = open_regular_file(path);
  if (!opened) return fail(opened.error());
  const int fd = opened->get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(error_from_errno(errno));
  if (static_cast<uint64_t>(st.st_size) > max_size) return fail(Error::FileTooBig);
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(st.st_size));
  uint8_t chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(error_from_errno(errno));
    }
    if (n == 0) break;
    // The file may have grown since fstat, so the bound is checked again before each append.
    if (data.size() + static_cast<size_t>(n) > max_size) return fail(Error::FileTooBig);
    data.insert(data.end(), chunk, chunk + n);
  }
  return data;
}

}  // namespace vmr
