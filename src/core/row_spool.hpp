// Rows of a listing kept until the listing has been read whole, in flat memory. A listing that
// prints its count before its rows cannot print a row as it arrives, and 50,000 rows of a few
// dozen bytes are megabytes: the spool holds one block of rows in memory and moves each full block
// to an unnamed temporary file, from which the rows are read back block by block. Where no
// temporary file can be made or written, the rows stay in memory: the listing still comes out
// whole.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <type_traits>

#include "core/unique_fd.hpp"

namespace vmr {

// Records of one fixed size, appended and read back in order.
class RecordSpool {
 public:
  // Rows held in memory before the first block goes to the file.
  static constexpr size_t kBlockBytes = 128 * 1024;

  explicit RecordSpool(size_t record_size);

  // Forgets every record (a listing that starts over).
  void clear();
  void append(const void* record);
  size_t size() const { return count_; }
  // Every record in order, `visit` getting the bytes of whole records, a block at a time. The
  // bytes live only for the call. False when the file gave back less than was written to it:
  // the records from there on were not visited.
  [[nodiscard]] bool for_each_block(
      const std::function<void(std::span<const std::byte>)>& visit) const;

 private:
  // Moves the block in memory to the file; false (and the block kept) when that fails.
  bool spill();

  const size_t record_size_;
  const size_t block_records_;
  std::string block_;         // the records not in the file, in order after those in it
  UniqueFd file_;             // the spilled records, unlinked; invalid until needed
  size_t file_bytes_ = 0;     // bytes of whole records in the file
  bool file_failed_ = false;  // no file could be made or written: keep everything in memory
  size_t count_ = 0;
};

// The records of a trivially copyable row type (their bytes are copied as they are, so a row may
// hold views of static text but nothing it owns).
template <class Row>
class RowSpool {
  static_assert(std::is_trivially_copyable_v<Row>);

 public:
  RowSpool() : spool_(sizeof(Row)) {}
  void clear() { spool_.clear(); }
  void push_back(const Row& row) { spool_.append(&row); }
  size_t size() const { return spool_.size(); }
  bool empty() const { return spool_.size() == 0; }
  // `visit(const Row&)` for every row, in order; false when the rows could not all be read back.
  template <class Visit>
  [[nodiscard]] bool for_each(Visit&& visit) const {
    return spool_.for_each_block([&](std::span<const std::byte> bytes) {
      for (size_t at = 0; at + sizeof(Row) <= bytes.size(); at += sizeof(Row)) {
        Row row;
        std::memcpy(&row, bytes.data() + at, sizeof(Row));
        visit(static_cast<const Row&>(row));
      }
    });
  }

 private:
  RecordSpool spool_;
};

}  // namespace vmr
