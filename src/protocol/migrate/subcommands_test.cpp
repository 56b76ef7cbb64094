#include "protocol/migrate/subcommands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_files.hpp"

namespace vmr {
namespace {

// The usage text assembled from the rows, byte for byte.
TEST(MigrateUsage, MatchesTheGoldenText) {
  const std::string golden =
      testing::read_file(VMR_SOURCE_DIR "/src/protocol/migrate/testdata/usage.txt");
  EXPECT_EQ(migrate_usage_text(), golden);
}

// Every word dispatches to a handler: none is left empty.
TEST(MigrateUsage, EveryRowHasAHandlerAndUsage) {
  for (const Subcommand& row : migrate_subcommands().rows) {
    EXPECT_FALSE(row.words[0].empty());
    EXPECT_NE(row.handler, nullptr) << row.words[0];
    EXPECT_TRUE(row.usage.find(row.words[0]) != std::string_view::npos) << row.words[0];
  }
}

}  // namespace
}  // namespace vmr
