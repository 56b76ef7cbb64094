/*
 * Keeps fixed-size records in order: full blocks go to an unnamed file, the newest records stay in
 * memory. An append that finds the block full spills it first; reading back visits the file's
 * blocks, then the one in memory. file_bytes_ marks how much of the file counts as stored.
 */
#include "core/row_spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace vmr {
namespace {

// An unnamed file readable by this process alone, in TMPDIR or /tmp.
UniqueFd open_unnamed_file() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && std::string_view(dir) != "/tmp") {
    fd = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  }
  return UniqueFd(fd);
}

bool write_whole(int fd, const char* p, size_t n, size_t at) {
  while (n > 0) {
    const ssize_t put = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
    at += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

// Both floors are 1: a size of 0 would divide by zero, and a record larger than kBlockBytes would
// give blocks of no records. For 56-byte records a block holds 131072 / 56 = 2340.
RecordSpool::RecordSpool(size_t record_size)
    : record_size_(std::max<size_t>(record_size, 1)),
      block_records_(std::max<size_t>(kBlockBytes / record_size_, 1)) {}

void RecordSpool::clear() {
  block_.clear();
  file_bytes_ = 0;
  count_ = 0;
  if (file_.valid()) (void)::ftruncate(file_.get(), 0);
}

void RecordSpool::append(const void* record) {
  // The check comes before the append, so an exactly full block stays in memory until one more
  // record arrives.
  if (!file_failed_ && block_.size() >= block_records_ * record_size_ && !spill()) {
    file_failed_ = true;
  }
  block_.append(static_cast<const char*>(record), record_size_);
  ++count_;
}

bool RecordSpool::spill() {
  if (!file_.valid()) {
    file_ = open_unnamed_file();
    if (!file_.valid()) return false;
  }
  // A write that fails halfway leaves file_bytes_ unchanged: the block is still read from memory,
  // and the partial bytes are not.
  if (!write_whole(file_.get(), block_.data(), block_.size(), file_bytes_)) return false;
  file_bytes_ += block_.size();
  block_.clear();
  return true;
}

bool RecordSpool::for_each_block(
    const std::function<void(std::span<const std::byte>)>& visit) const {
  if (file_bytes_ > 0) {
    const size_t chunk = block_records_ * record_size_;
    auto buffer = std::make_unique_for_overwrite<char[]>(chunk);
    size_t at = 0;
    while (at < file_bytes_) {
      const size_t want = std::min(chunk, file_bytes_ - at);
      size_t got = 0;
      while (got < want) {
        const ssize_t n =
            ::pread(file_.get(), buffer.get() + got, want - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      // A file that gives back less than was written to it: the listing cannot be whole.
      if (got < want) return false;
      visit(std::as_bytes(std::span(buffer.get(), want)));
      at += want;
    }
  }
  // After a failed spill this one visit can cover far more than kBlockBytes.
  if (!block_.empty()) visit(std::as_bytes(std::span(block_.data(), block_.size())));
  return true;
}

}  // namespace vmr
