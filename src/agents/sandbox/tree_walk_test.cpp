// The one walk over folder trees: how it ends at each of its bounds, strict or not, on a tree
// 2,000 folders deep and on a wide one, without recursion and without running out of descriptors.
#include "agents/sandbox/tree_walk.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/unique_fd.hpp"
#include "support/test_files.hpp"

namespace vmr::agent {
namespace {

namespace fs = std::filesystem;

TEST(TreeWalk, EndsAtItsBounds) {
  std::string base = testing::scratch_root() + "/vmr-tree-walk-XXXXXX";
  // mkdtemp writes the final name into `base`, so the paths below must be built after it.
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  testing::LentFolderChain chain(base + "/deep", "");
  ASSERT_TRUE(chain.ok());
  fs::create_directories(base + "/wide");
  // Each stream is a temporary that closes at once, so the loop holds no descriptors.
  for (int i = 0; i < 3000; ++i) std::ofstream(base + "/wide/f" + std::to_string(i));

  struct Row {
    const char* name;
    std::string root;
    TreeWalkLimits limits;
    bool slow = false;  // the visitor takes a millisecond an entry
    TreeWalkEnd end;
    size_t files;             // regular files met
    std::string folder = {};  // where it stopped
  };
  // The first three rows walk the same deep tree, whose one file is met only when the bound lets
  // the walk reach it. The default bound leaves it out and still ends as Done; strict reports the
  // first folder too deep.
  const Row rows[] = {
      {"deep, the folders below the bound left out",
       base + "/deep",
       {},
       false,
       TreeWalkEnd::Done,
       0},
      {"deep, strict",
       base + "/deep",
       {.strict = true},
       false,
       TreeWalkEnd::TooDeep,
       0,
       [] {
         // 257 names in all: the folder with 256 is the last one entered, and the next, at depth
         // 256, would be level 257.
         std::string at = "d";
         for (int i = 0; i < 256; ++i) at += "/d";
         return at;
       }()},
      {"deep, walked whole with a bound past it",
       base + "/deep",
       {.max_depth = 2001},
       false,
       TreeWalkEnd::Done,
       1},
      {"wide, walked whole", base + "/wide", {}, false, TreeWalkEnd::Done, 3000},
      {"wide, past its entries",
       base + "/wide",
       {.max_entries = 1000},
       false,
       TreeWalkEnd::TooManyEntries,
       1000},
      {"wide, past its time",
       base + "/wide",
       {.max_time = std::chrono::milliseconds(20)},
       true,
       TreeWalkEnd::OutOfTime,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const UniqueFd root(::open(row.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root.valid());
    size_t files = 0;
    size_t deepest = 0;
    const auto start = std::chrono::steady_clock::now();
    auto outcome = walk_tree(root.get(), row.limits, [&](const TreeEntry& e) {
      if (row.slow) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      deepest = std::max(deepest, e.depth);
      if (e.type == DT_REG) ++files;
      return e.type == DT_DIR ? TreeStep::Enter : TreeStep::Next;
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Reaching a bound is an outcome and not an error, so every row must give a value.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, row.end);
    EXPECT_EQ(outcome->folder, row.folder);
    // A millisecond per entry against a bound of 20 leaves the exact count to the scheduler, so
    // only a range is checked and the row's own count is not used.
    if (row.slow) {
      EXPECT_GT(files, 0u);
      EXPECT_LT(files, 200u);
    } else {
      EXPECT_EQ(files, row.files);
    }
    // Entries of the deepest folder entered have a depth equal to the bound, hence not strictly
    // less.
    EXPECT_LE(deepest, row.limits.max_depth);
  }
  // The root stays open and where it was.
  const UniqueFd root(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int stops = 0;
  // The base holds two folders, so a single call shows that Stop ended the walk at the first
  // entry.
  auto stopped = walk_tree(root.get(), {}, [&](const TreeEntry&) {
    ++stops;
    return TreeStep::Stop;
  });
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->end, TreeWalkEnd::Stopped);
  EXPECT_EQ(stops, 1);
  // A closed descriptor would give -1 here, so this also shows that the walk closed only its
  // duplicate.
  EXPECT_EQ(::fcntl(root.get(), F_GETFD), FD_CLOEXEC);
  chain.give_back();
  testing::remove_tree(base);
}

}  // namespace
}  // namespace vmr::agent
