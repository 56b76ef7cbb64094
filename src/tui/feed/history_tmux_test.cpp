// The boards' history in a real terminal (tmux): what one run of `vmr tui` took from the relay is
// shown by the next from the store in the per-user folder, while the relay says nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "core/clock.hpp"
#include "core/json_util.hpp"
#include "support/service_stand_in.hpp"
#include "support/tmux_session.hpp"
#include "support/vmr_process.hpp"
#include "tui/feed/history_store.hpp"

namespace vmr::tui {
namespace {

using testing::ServiceStandIn;
using testing::TmuxRunOptions;
using testing::TmuxSession;

constexpr std::chrono::milliseconds kHistoryTmuxDeadline{20000};

TEST(BoardHistoryInTmux, WhatOneRunTookTheNextShowsWithTheRelaySilent) {
  if (!TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  ServiceStandIn& relay = ServiceStandIn::instance();
  const Json event = {
      {"seed", std::string(64, '3')},
      {"created_at", now_unix_seconds() - 100},  // within the live subscription's week
      {"kind", 42},
      {"tags", Json::array({Json::array({"t", "velmor"}), Json::array({"t", "/defi/"}),
                            Json::array({"subject", "kept"})})},
      {"content", "kept from the first run"},
      {"store", true}};
  relay.relay_sign(event.dump());

  std::map<std::string, std::string> env = relay.relay_environment();
  env["HOME"] = testing::make_temp_dir();
  env["VELMOR_DEVNET_RPC_URL"] = "http://127.0.0.1:1/";
  env["VELMOR_DEVNET_WS_URL"] = "ws://127.0.0.1:1/";
  const TmuxRunOptions options{
      .args = {"tui", "-n", "devnet"}, .env = env, .cols = 100, .rows = 30};
  // The Chan panel, shown, focused and maximised: its board list.
  const auto open_boards = [](TmuxSession& session) {
    ASSERT_TRUE(session.wait_for_text("2:Pools", kHistoryTmuxDeadline)) << session.stderr_text();
    session.literal("\\");
    session.keys({"BTab", "Space"});
    ASSERT_TRUE(session.wait_for_text("vmrchan", kHistoryTmuxDeadline)) << session.screen();
  };
  {
    TmuxSession first(options);
    open_boards(first);
    ASSERT_TRUE(first.wait_for_text("/defi/  1t 1m", kHistoryTmuxDeadline)) << first.screen();
    first.keys({"C-c"});
    ASSERT_EQ(first.wait_for_exit(kHistoryTmuxDeadline), 0) << first.stderr_text();
  }
  const std::string store = env["HOME"] + "/.config/velmor/" + std::string(kBoardHistoryFile);
  ASSERT_TRUE(std::filesystem::exists(store));

  relay.reset();  // nothing stored any more
  relay.relay_behaviour(R"({"silent":true})");
  TmuxSession second(options);
  open_boards(second);
  ASSERT_TRUE(second.wait_for_text("/defi/  1t 1m", kHistoryTmuxDeadline)) << second.screen();
  second.keys({"Enter"});  // the board's threads
  ASSERT_TRUE(second.wait_for_text(std::string(kStoredPostsThread), kHistoryTmuxDeadline))
      << second.screen();
  second.keys({"Enter"});  // the thread's posts
  EXPECT_TRUE(second.wait_for_text("kept from the first run", kHistoryTmuxDeadline))
      << second.screen();
  second.keys({"C-c"});
  EXPECT_EQ(second.wait_for_exit(kHistoryTmuxDeadline), 0) << second.stderr_text();
}

}  // namespace
}  // namespace vmr::tui
