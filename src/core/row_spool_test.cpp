/*
 * Fills spools with rows computed from their index and checks that the same rows come back in
 * order, whether they stayed in memory, went to the file or both. Since a row can be rebuilt from
 * its index, the checks need no second copy of the data. Further cases cover reuse after a clear,
 * a TMPDIR that cannot be used, no descriptor to open a file with, and a file cut short.
 */
#include "core/row_spool.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vmr {
namespace {

// Holds a view to static text, so the spool's byte copy stays valid. With 8-byte pointers a row
// takes 8 + 32 + 16 = 56 bytes.
struct RowSpoolTestRow {
  uint64_t index = 0;
  uint8_t key[32] = {};
  std::string_view label;  // static text
};

RowSpoolTestRow row_spool_test_row(uint64_t i) {
  RowSpoolTestRow row;
  row.index = i;
  // The cast keeps the low byte, so row 10 starts at 310 - 256 = 54; neighbouring rows get
  // different keys.
  for (size_t b = 0; b < sizeof row.key; ++b) row.key[b] = static_cast<uint8_t>(i * 31 + b);
  row.label = i % 2 ? "odd" : "even";
  return row;
}

// The rows read back, checked one by one against what went in.
void expect_row_spool_rows(const RowSpool<RowSpoolTestRow>& spool, uint64_t first, uint64_t count) {
  uint64_t next = first;
  const bool whole = spool.for_each([&](const RowSpoolTestRow& row) {
    const RowSpoolTestRow want = row_spool_test_row(next);
    // A failed ASSERT leaves only this lambda call, so next stays behind and the count check below
    // fails too.
    ASSERT_EQ(row.index, want.index);
    ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(row.key), sizeof row.key),
              std::string_view(reinterpret_cast<const char*>(want.key), sizeof want.key));
    ASSERT_EQ(row.label, want.label);
    ++next;
  });
  EXPECT_TRUE(whole);
  EXPECT_EQ(next, first + count);
  EXPECT_EQ(spool.size(), count);
}

TEST(RowSpool, GivesBackEveryRowInOrderInMemoryAndPastTheBlock) {
  const size_t per_block = RecordSpool::kBlockBytes / sizeof(RowSpoolTestRow);
  // The counts sit around the spill: per_block rows stay in memory, one more sends the first block
  // to the file, and 3 * per_block leaves two blocks there and a full one in memory.
  for (const uint64_t count : {uint64_t{0}, uint64_t{1}, uint64_t{per_block},
                               uint64_t{per_block + 1}, uint64_t{3 * per_block}, uint64_t{50000}}) {
    SCOPED_TRACE(count);
    RowSpool<RowSpoolTestRow> spool;
    for (uint64_t i = 0; i < count; ++i) spool.push_back(row_spool_test_row(i));
    EXPECT_EQ(spool.empty(), count == 0);
    expect_row_spool_rows(spool, 0, count);
    // Reading does not use the rows up.
    expect_row_spool_rows(spool, 0, count);
  }
}

TEST(RowSpool, ClearStartsOverAfterRowsWentToTheFile) {
  const size_t per_block = RecordSpool::kBlockBytes / sizeof(RowSpoolTestRow);
  RowSpool<RowSpoolTestRow> spool;
  for (uint64_t i = 0; i < 2 * per_block + 5; ++i) spool.push_back(row_spool_test_row(i));
  spool.clear();
  EXPECT_TRUE(spool.empty());
  expect_row_spool_rows(spool, 0, 0);
  // Enough rows to spill again, so the emptied file is written from offset 0 and must not give
  // back rows from before the clear.
  for (uint64_t i = 100; i < 100 + per_block + 7; ++i) spool.push_back(row_spool_test_row(i));
  expect_row_spool_rows(spool, 100, per_block + 7);
}

TEST(RowSpool, TmpIsTheFallbackOfAnUnusableTmpdir) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  // This path is a file, not a folder, so opening an unnamed file in it fails and /tmp is tried.
  ASSERT_EQ(setenv("TMPDIR", "/proc/self/status", 1), 0);
  const size_t per_block = RecordSpool::kBlockBytes / sizeof(RowSpoolTestRow);
  RowSpool<RowSpoolTestRow> spool;
  for (uint64_t i = 0; i < 2 * per_block + 3; ++i) spool.push_back(row_spool_test_row(i));
  if (old) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  expect_row_spool_rows(spool, 0, 2 * per_block + 3);
}

TEST(RowSpool, KeepsTheRowsInMemoryWhenNoFileCanBeOpened) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = 0;  // every open fails with EMFILE
  const size_t per_block = RecordSpool::kBlockBytes / sizeof(RowSpoolTestRow);
  RowSpool<RowSpoolTestRow> spool;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  for (uint64_t i = 0; i < 2 * per_block + 3; ++i) spool.push_back(row_spool_test_row(i));
  // The limit is restored before the checks, as the rows are by then all in memory.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  expect_row_spool_rows(spool, 0, 2 * per_block + 3);
}

// A spool file that lost its rows (cut short under the listing) is reported, not read as the end.
TEST(RowSpool, SaysSoWhenTheFileGivesBackLessThanWasWritten) {
  const size_t per_block = RecordSpool::kBlockBytes / sizeof(RowSpoolTestRow);
  RowSpool<RowSpoolTestRow> spool;
  for (uint64_t i = 0; i < 2 * per_block + 3; ++i) spool.push_back(row_spool_test_row(i));
  // The spool's unnamed file: an open descriptor of a deleted file holding the two blocks. The
  // descriptors are listed whole before any is looked at (the listing has one of its own).
  std::vector<std::filesystem::path> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    fds.push_back(entry.path());
  }
  // Of 2 * per_block + 3 rows, two blocks are in the file and three rows in memory.
  const off_t spilled_bytes = static_cast<off_t>(2 * per_block * sizeof(RowSpoolTestRow));
  int spilled = -1;
  for (const auto& path : fds) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(path, error).string();
    const int fd = std::stoi(path.filename().string());
    // Moving the offset with lseek does not disturb the spool, which reads and writes at explicit
    // offsets.
    if (!error && target.ends_with("(deleted)") && ::lseek(fd, 0, SEEK_END) == spilled_bytes) {
      spilled = fd;
    }
  }
  ASSERT_GE(spilled, 0) << "no spool file";
  // Half of kBlockBytes is less than the first block, so reading it comes up short before any row
  // is visited.
  ASSERT_EQ(::ftruncate(spilled, RecordSpool::kBlockBytes / 2), 0);
  uint64_t visited = 0;
  EXPECT_FALSE(spool.for_each([&](const RowSpoolTestRow&) { ++visited; }));
  EXPECT_LT(visited, 2 * per_block + 3);
}

}  // namespace
}  // namespace vmr
