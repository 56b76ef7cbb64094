// What `vmr tui` has to say while its screen covers the terminal, in a real terminal (tmux): the
// warnings of its start-up and the relay's failures are in the event log, where they can be read
// while the application runs, and nothing else reaches standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/service_stand_in.hpp"
#include "support/tmux_session.hpp"
#include "support/vmr_process.hpp"

namespace vmr::tui {
namespace {

using testing::ServiceStandIn;
using testing::TmuxRunOptions;
using testing::TmuxSession;

constexpr std::chrono::milliseconds kMessagesTmuxDeadline{20000};

TEST(TuiMessagesInTmux, StartUpWarningsAndRelayFailuresAreInTheEventLog) {
  if (!TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  ServiceStandIn& relay = ServiceStandIn::instance();
  relay.relay_behaviour(R"({"reject":500})");
  const std::string relay_url = relay.relay_url();
  ASSERT_TRUE(relay_url.starts_with("ws://"));
  // No keypair anywhere: the default key file is missing, and read once for the relay identity
  // and the signer both.
  TmuxSession session(TmuxRunOptions{.args = {"tui", "-n", "devnet", "--relay", relay_url},
                                     .env = {{"VELMOR_DEVNET_RPC_URL", "http://127.0.0.1:1/"},
                                             {"VELMOR_DEVNET_WS_URL", "ws://127.0.0.1:1/"}},
                                     .cols = 120,
                                     .rows = 40});
  ASSERT_TRUE(session.wait_for_text("5:Events", kMessagesTmuxDeadline)) << session.stderr_text();
  session.keys({"BTab", "Space"});  // from Stats back to the last panel, Events: maximised
  for (const char* line : {"Error opening keypair file", "vmrchan: WS upgrade failed",
                           "vmrchan relay: session failed (WsFailed)"}) {
    EXPECT_TRUE(session.wait_for_text(line, kMessagesTmuxDeadline)) << line << session.screen();
  }
  // The relay, once it answers, is connected over plain ws.
  relay.relay_behaviour("{}");
  EXPECT_TRUE(session.wait_for_text("vmrchan relay connected", kMessagesTmuxDeadline))
      << session.screen();
  session.keys({"C-c"});
  ASSERT_EQ(session.wait_for_exit(kMessagesTmuxDeadline), 0) << session.stderr_text();

  // Standard error has start-up's own lines, written before the screen came up, and no other.
  const std::vector<std::string> allowed = {
      "Loading pools from devnet",
      "Error: no answer from the RPC node at http://127.0.0.1:1/",
      "Warning: Failed to load initial data",
      "Starting TUI anyway",
      "Error opening keypair file",
      "vmrchan relay: session failed (WsFailed)"};
  std::istringstream err(session.stderr_text());
  int keypair_lines = 0;
  for (std::string line; std::getline(err, line);) {
    bool known = false;
    for (const std::string& start : allowed) known = known || line.starts_with(start);
    EXPECT_TRUE(known) << line;
    if (line.starts_with("Error opening keypair file")) ++keypair_lines;
  }
  EXPECT_EQ(keypair_lines, 1) << session.stderr_text();
}

}  // namespace
}  // namespace vmr::tui
