#include "tui/app/stderr_to_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/output.hpp"
#include "support/captured_stderr.hpp"

namespace vmr::tui {
namespace {

using StderrLogLines = std::vector<std::pair<uint8_t, std::string>>;

TEST(StderrToEventLog, LinesGoToTheLogWhileItLivesThenStandardErrorAgain) {
  testing::CapturedStderr outer;
  StderrLogLines logged;
  {
    StderrToEventLog redirect(
        [&](uint8_t level, std::string_view line) { logged.emplace_back(level, line); });
    std::thread writer([] {
      stderr_write("Note: vmrchan relay not available\nerror: Unexpected\n");
      stderr_write("Error: half ");
    });
    writer.join();
    redirect.drain();
    EXPECT_EQ(logged,
              (StderrLogLines{{1, "Note: vmrchan relay not available"}, {2, "error: Unexpected"}}));
    stderr_write("a line\n");
  }
  // The unfinished line is handed over at the end; nothing reached the outer capture.
  EXPECT_EQ(logged, (StderrLogLines{{1, "Note: vmrchan relay not available"},
                                    {2, "error: Unexpected"},
                                    {2, "Error: half a line"}}));
  EXPECT_EQ(outer.text, "");
  stderr_write("after\n");
  EXPECT_EQ(outer.text, "after\n");
}

}  // namespace
}  // namespace vmr::tui
