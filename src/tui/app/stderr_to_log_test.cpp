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

// Start-up's kind: its lines reach both the terminal and the log, and a screen's redirect taken
// over it gets what is written while the screen is up, the terminal nothing.
TEST(StderrToEventLog, AnEchoingOneWritesThroughAndANestedOneTakesOver) {
  testing::CapturedStderr outer;
  StderrLogLines logged;
  StderrLogLines screen_logged;
  {
    StderrToEventLog startup(
        [&](uint8_t level, std::string_view line) { logged.emplace_back(level, line); },
        /*echo=*/true);
    stderr_write("Error opening keypair file 'k': error.FileNotFound\n");
    startup.write_through("Loading pools from devnet (u)...\n");
    EXPECT_EQ(outer.text, "Loading pools from devnet (u)...\n") << "held until drained";
    startup.drain();
    EXPECT_EQ(outer.text,
              "Loading pools from devnet (u)...\n"
              "Error opening keypair file 'k': error.FileNotFound\n");
    stderr_write("vmrchan relay: session failed (ConnectFailed)\n");
    {
      StderrToEventLog screen(
          [&](uint8_t level, std::string_view line) { screen_logged.emplace_back(level, line); });
      startup.drain();  // what came before the screen
      stderr_write("Note: while the screen is up\n");
      startup.drain();
      screen.drain();
    }
  }
  EXPECT_EQ(logged, (StderrLogLines{{2, "Error opening keypair file 'k': error.FileNotFound"},
                                    {1, "vmrchan relay: session failed (ConnectFailed)"}}));
  EXPECT_EQ(screen_logged, (StderrLogLines{{1, "Note: while the screen is up"}}));
  EXPECT_EQ(outer.text,
            "Loading pools from devnet (u)...\n"
            "Error opening keypair file 'k': error.FileNotFound\n"
            "vmrchan relay: session failed (ConnectFailed)\n");
}

}  // namespace
}  // namespace vmr::tui
