#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>

#include "core/crypto.hpp"
#include "core/unique_fd.hpp"

namespace vmr {
namespace {

constexpr std::string_view kNameChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Attempts at a free temporary name before giving up; a clash of six random characters is rare.
constexpr int kNameAttempts = 100;

std::optional<size_t> g_interrupt_after;

// The folder that holds `path`: "." for a bare name, "/" for a file at the root.
std::string parent_folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

Result<void> write_all_fd(int fd, std::span<const uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(error_from_errno(errno));
    done += static_cast<size_t>(n);
  }
  return {};
}

// Creates a new temporary file beside `path` with `create_mode` (less the umask) and names it in
// `tmp`.
Result<int> create_temp(const std::string& path, mode_t create_mode, std::string& tmp) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::array<uint8_t, kAtomicTempRandomLen> noise{};
    if (auto r = random_bytes(noise); !r) return fail(r.error());
    tmp = path;
    tmp += kAtomicTempSuffix;
    for (uint8_t b : noise) tmp += kNameChars[b % kNameChars.size()];
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return fail(error_from_errno(errno));
  }
  return fail(Error::PathAlreadyExists);
}

}  // namespace

Result<void> write_file_atomically(const std::string& path, std::span<const uint8_t> bytes,
                                   std::optional<uint32_t> mode, AtomicWriteStep* failed_step) {
  auto failed = [&](AtomicWriteStep step, Error e) -> Result<void> {
    if (failed_step != nullptr) *failed_step = step;
    return fail(e);
  };
  std::optional<mode_t> final_mode;
  if (mode) final_mode = static_cast<mode_t>(*mode & 07777);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return failed(AtomicWriteStep::Create, Error::IsDir);
    if (!final_mode && S_ISREG(st.st_mode)) final_mode = st.st_mode & 07777;
  }

  // A file whose mode is known stays private until it is complete; a new one is made with the
  // bits the umask gives any new file.
  std::string tmp;
  auto raw = create_temp(path, final_mode ? 0600 : 0666, tmp);
  if (!raw) return failed(AtomicWriteStep::Create, raw.error());
  UniqueFd fd(*raw);
  auto discard = [&](Error e) -> Result<void> {
    ::unlink(tmp.c_str());
    return failed(AtomicWriteStep::Write, e);
  };
  if (g_interrupt_after) {
    // A crash in the middle of the write: part of the contents in the temporary file, no rename.
    (void)write_all_fd(fd.get(), bytes.first(std::min(*g_interrupt_after, bytes.size())));
    return failed(AtomicWriteStep::Write, Error::InputOutput);
  }
  if (auto w = write_all_fd(fd.get(), bytes); !w) return discard(w.error());
  if (final_mode && ::fchmod(fd.get(), *final_mode) != 0) return discard(error_from_errno(errno));
  if (::fsync(fd.get()) != 0) return discard(error_from_errno(errno));
  if (!fd.close_checked()) return discard(error_from_errno(errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return discard(error_from_errno(errno));
  const std::string dir = parent_folder(path);
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());  // best effort: the new file is in place already
  return {};
}

Result<void> write_file_atomically(const std::string& path, std::string_view bytes,
                                   std::optional<uint32_t> mode, AtomicWriteStep* failed_step) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  return write_file_atomically(path, std::span(data, bytes.size()), mode, failed_step);
}

Result<std::string> symlink_target_path(const std::string& path) {
  // The kernel's own limit on the links of one path name.
  constexpr int kMaxLinks = 40;
  std::string at = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return at;  // a file yet to be made
      return fail(error_from_errno(errno));
    }
    if (!S_ISLNK(st.st_mode)) return at;
    std::string text(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), text.data(), text.size());
    if (n < 0) return fail(error_from_errno(errno));
    if (static_cast<size_t>(n) >= text.size()) return fail(Error::NameTooLong);
    text.resize(static_cast<size_t>(n));
    if (text.empty()) return fail(Error::FileNotFound);
    at = text.front() == '/' ? text : parent_folder(at) + "/" + text;
  }
  return fail(Error::SymLinkLoop);
}

Result<void> create_file_exclusively(const std::string& path, std::string_view bytes,
                                     uint32_t mode) {
  std::string tmp;
  auto raw = create_temp(path, static_cast<mode_t>(mode & 0777), tmp);
  if (!raw) return fail(raw.error());
  UniqueFd fd(*raw);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  Result<void> done = write_all_fd(fd.get(), std::span(data, bytes.size()));
  // The umask may have taken bits away at creation; the caller's mode is the file's.
  if (done && ::fchmod(fd.get(), static_cast<mode_t>(mode & 0777)) != 0) {
    done = fail(error_from_errno(errno));
  }
  if (done && ::fsync(fd.get()) != 0) done = fail(error_from_errno(errno));
  if (done && !fd.close_checked()) done = fail(error_from_errno(errno));
  // link() never replaces: an existing name makes it fail with EEXIST.
  if (done && ::link(tmp.c_str(), path.c_str()) != 0) done = fail(error_from_errno(errno));
  ::unlink(tmp.c_str());
  if (!done) return done;
  UniqueFd dir_fd(::open(parent_folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());  // best effort: the file is in place already
  return {};
}

void set_atomic_write_interruption_for_testing(std::optional<size_t> after_bytes) {
  g_interrupt_after = after_bytes;
}

}  // namespace vmr
