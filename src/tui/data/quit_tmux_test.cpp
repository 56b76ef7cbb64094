// Quitting returns the shell at once, at 50,000 pools too: the pools loaded, the polling thread
// in the middle of its listing when a node stops sending (a curl that will not end for a minute),
// and still the process exits within a second of the Ctrl+C, run after run (measured to the end
// the pane's shell records, not to when the test looks).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/settings.hpp"
#include "support/eventually.hpp"
#include "support/loopback_peer.hpp"
#include "support/many_pools.hpp"
#include "support/test_files.hpp"
#include "support/tmux_session.hpp"
#include "support/vmr_process.hpp"

namespace vmr::tui {
namespace {

// Start-up reads 50,000 pools (seconds under the sanitizers); a quit has far less.
constexpr std::chrono::milliseconds kQuitStartDeadline{60000};
constexpr std::chrono::milliseconds kQuitTmuxDeadline{10000};

// The curl of these runs, first on PATH: a listing of 1,024-byte accounts (the pools) comes from
// listing.json beside it, whole until the file "stall" is there, then half of it and nothing more
// for a minute, the file "stalled" made once the half has been taken; every other request gets an
// empty result.
constexpr std::string_view kStallingCurl = R"(dir=$(dirname "$0")
config=$(cat)
case "$config" in
  *getProgramAccounts*'dataSize\":1024'*) ;;
  *) printf '{"jsonrpc":"2.0","result":[],"id":1}\n200'; exit 0 ;;
esac
if [ -e "$dir/stall" ]; then
  head -c 40000000 "$dir/listing.json"
  : >"$dir/stalled"
  exec sleep 60
fi
cat "$dir/listing.json"
printf '\n200'
)";

TEST(QuitInTmux, AtFiftyThousandPoolsTheProcessEndsWithinASecondOfCtrlC) {
  if (!testing::TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  const std::string dir = testing::make_temp_dir();
  std::ofstream(dir + "/listing.json", std::ios::binary)
      << testing::many_pools_listing(default_program_id());
  testing::write_script(dir + "/curl", std::string(kStallingCurl));
  const std::string stall = dir + "/stall";
  // The curl above first on PATH; the polling thread's round every half second.
  const char* path = std::getenv("PATH");
  auto env = testing::tui_devnet_environment("http://127.0.0.1:9/");
  env["PATH"] = dir + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  env["VELMOR_WAIT_SCALE"] = "0.1";
  // The sanitizer build's leak scan at exit walks the whole heap of 50,000 pools, past a second on
  // a busy machine: that is the test build's own cost, not the program's (the other runs of the
  // application keep it).
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] =
      (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string()) +
      "detect_leaks=0";

  // Quit once the polling thread's listing has stalled (the stand-in's mark), 0, 167 and 334 ms
  // into the stall in the three runs.
  const std::string stalled = dir + "/stalled";
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ::unlink(stall.c_str());
    ::unlink(stalled.c_str());
    testing::TmuxSession session(testing::TmuxRunOptions{
        .args = {"tui", "-n", "devnet"}, .env = env, .cols = 100, .rows = 30});
    ASSERT_TRUE(session.wait_for_text("Pools:  50000", kQuitStartDeadline))
        << session.stderr_text() << session.screen();
    std::ofstream(stall) << "";
    ASSERT_TRUE(testing::eventually([&] { return ::access(stalled.c_str(), F_OK) == 0; }))
        << "the polling thread's listing never stalled";
    std::this_thread::sleep_for(std::chrono::milliseconds(167 * run));
    const auto quit = session.quit_with_ctrl_c(kQuitTmuxDeadline);
    EXPECT_EQ(quit.status, 0) << session.stderr_text();
    EXPECT_LT(quit.to_exit, std::chrono::seconds(1)) << quit.to_exit.count() << " ms";
    EXPECT_FALSE(session.alternate_screen());
  }
}

// The quit keys work from the first line on, the initial load included: on a node that takes the
// load's request and never answers, q twice (or Ctrl+C) ends the process within a second, with
// success, the screen never having come up.
TEST(QuitInTmux, QuitKeysEndALoadThatNeverEndsWithinASecond) {
  if (!testing::TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  testing::LoopbackPeer node(testing::PeerMode::Silent, 60'000);
  struct Quit {
    std::vector<std::string_view> keys;
  };
  const Quit quits[] = {{{"q", "q"}}, {{"C-c"}}};
  for (const Quit& quit : quits) {
    SCOPED_TRACE(::testing::PrintToString(quit.keys));
    const int before = node.connections();
    testing::TmuxSession session(testing::TmuxRunOptions{
        .args = {"tui", "-n", "devnet"}, .env = testing::tui_devnet_environment(node.url())});
    // The load's first request has reached the node, which holds it.
    const auto end = std::chrono::steady_clock::now() + kQuitTmuxDeadline;
    while (node.connections() == before && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(node.connections(), before) << session.stderr_text();
    // Timed from the last key to the end the pane's shell recorded, not to the harness's look.
    for (size_t i = 0; i + 1 < quit.keys.size(); ++i) session.keys({quit.keys[i]});
    const auto asked = std::chrono::system_clock::now();
    session.keys({quit.keys.back()});
    ASSERT_EQ(session.wait_for_exit(kQuitTmuxDeadline), 0) << session.stderr_text();
    ASSERT_TRUE(session.exit_time().has_value());
    const auto took = *session.exit_time() - asked;
    EXPECT_LT(took, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_FALSE(session.alternate_screen());
    const std::string err = session.stderr_text();
    EXPECT_TRUE(err.ends_with("Loading pools from devnet (" + node.url() + ")...\n")) << err;
  }
}

}  // namespace
}  // namespace vmr::tui
