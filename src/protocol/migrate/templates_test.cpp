/*
 * Runs the templates subcommand twice, comparing its standard error with the golden file, then
 * checks the shape of that file itself. The second half reads only the golden text, so it holds
 * for the command's output through the equality before it.
 */
#include "protocol/migrate/templates.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/test_files.hpp"

namespace vmr {
namespace {

TEST(MigrateTemplates, PrintsTheGoldenTextEveryTime) {
  const std::string golden =
      testing::read_file(VMR_SOURCE_DIR "/src/protocol/migrate/testdata/templates.txt");
  for (int run = 0; run < 2; ++run) {
    testing::CapturedStderr err;
    ASSERT_TRUE(migrate_templates(testing::command_context(), {}).has_value());
    EXPECT_EQ(err.text, golden);
  }
  // 33 lines, each ending in a newline; both rules are 95 dashes.
  size_t lines = 0, rules = 0, start = 0;
  for (size_t nl; (nl = golden.find('\n', start)) != std::string::npos; start = nl + 1) {
    ++lines;
    const std::string line = golden.substr(start, nl - start);
    if (line.find_first_not_of('-') == std::string::npos && !line.empty()) {
      EXPECT_EQ(line.size(), 95u);
      ++rules;
    }
  }
  // Holds only if the last byte is a newline, since start stops just past the last one found.
  EXPECT_EQ(start, golden.size());
  EXPECT_EQ(lines, 33u);
  EXPECT_EQ(rules, 2u);
}

}  // namespace
}  // namespace vmr
