// A large paste in a real terminal (tmux): a megabyte pasted into the Chan composer is read at
// once (the composer keeps what fits, the rest is dropped), and a Ctrl+C after it quits at once;
// one into the unlock prompt is one password, tried only when Enter is typed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.hpp"
#include "core/wallet_store.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/scoped_env.hpp"
#include "support/tmux_session.hpp"
#include "support/vmr_process.hpp"

namespace vmr::tui {
namespace {

using testing::TmuxRunOptions;
using testing::TmuxSession;

constexpr std::chrono::milliseconds kPasteTmuxDeadline{20000};

// The time a megabyte's paste and the quit after it may take: a second on the optimised build;
// the sanitizers' build is slower by a factor (and checks for leaks at the exit), but a frame
// per pasted byte takes minutes there.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::milliseconds kPasteLimit{30000};
#else
constexpr std::chrono::milliseconds kPasteLimit{1000};
#endif

TEST(TuiPasteInTmux, AMegabytePasteIsReadAtOnceAndCtrlCAfterItQuits) {
  if (!TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  // A node that answers: the polling thread's round, which quitting waits for, is then short.
  testing::LocalNode& node = testing::LocalNode::instance();
  TmuxSession session(TmuxRunOptions{.args = {"tui", "-n", "devnet"},
                                     .env = {{"VELMOR_DEVNET_RPC_URL", node.url()},
                                             {"VELMOR_DEVNET_WS_URL", "ws://127.0.0.1:1/"},
                                             {"VELMOR_RELAY_URL", "ws://127.0.0.1:1/vmrchan"}},
                                     .cols = 100,
                                     .rows = 30});
  ASSERT_TRUE(session.wait_for_text("2:Pools", kPasteTmuxDeadline)) << session.stderr_text();
  session.literal("\\");            // the Chan panel
  session.keys({"BTab", "Space"});  // focused and maximised
  ASSERT_TRUE(session.wait_for_text("/defi/", kPasteTmuxDeadline)) << session.screen();
  session.keys({"n"});  // the composer for a new board
  ASSERT_TRUE(session.wait_for_text("New board name:", kPasteTmuxDeadline)) << session.screen();

  std::string text;
  text.reserve(1 << 20);
  for (size_t i = 0; i < (1u << 20); ++i) text.push_back(static_cast<char>('a' + i % 26));
  const auto started = std::chrono::steady_clock::now();
  session.paste(text);
  session.keys({"C-c"});
  // Honoured once the screen has gone and the terminal is back; the process then ends once its
  // threads have seen their stop flags.
  session.wait_for_primary_screen(kPasteLimit + kPasteTmuxDeadline);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, kPasteLimit)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(session.wait_for_exit(kPasteTmuxDeadline), 0) << session.stderr_text();
}

// A terminal without bracketed paste sends a paste as typed keys: ten megabytes of them into the
// Trade panel's pool search are read in batches, a frame per batch rather than per key, and a
// Ctrl+C after them is honoured as soon as they are read (within kPasteLimit of the paste, where a
// frame per key took minutes).
TEST(TuiPasteInTmux, TenMegabytesTypedUnbracketedAreReadAtOnceAndCtrlCAfterThemQuits) {
  if (!TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  testing::LocalNode& node = testing::LocalNode::instance();
  node.reset();
  // A few pools, so that the search is drawn and every frame filters the list by it.
  std::vector<std::string> accounts;
  for (uint8_t tag = 0xA0; tag < 0xA4; ++tag) {
    testing::PoolFields pool;
    pool.mint0 = testing::fixture_key(tag);
    pool.mint1 = testing::fixture_key(tag + 0x08);
    pool.vault0 = testing::fixture_key(tag + 0x10);
    pool.vault1 = testing::fixture_key(tag + 0x18);
    pool.balance0 = pool.balance1 = 1'000'000'000;
    accounts.push_back(testing::node_account_json(testing::fixture_key(tag + 0x20),
                                                  default_program_id(),
                                                  testing::pool_account(pool).bytes()));
  }
  node.admin("accounts", testing::node_accounts_json(accounts));
  TmuxSession session(TmuxRunOptions{.args = {"tui", "-n", "devnet"},
                                     .env = {{"VELMOR_DEVNET_RPC_URL", node.url()},
                                             {"VELMOR_DEVNET_WS_URL", "ws://127.0.0.1:1/"},
                                             {"VELMOR_RELAY_URL", "ws://127.0.0.1:1/vmrchan"}},
                                     .cols = 100,
                                     .rows = 30});
  ASSERT_TRUE(session.wait_for_text("2:Pools", kPasteTmuxDeadline)) << session.stderr_text();
  session.keys({"0", "Space", "/"});  // the Trade panel, maximised, its pool search open
  ASSERT_TRUE(session.wait_for_text(" /: _", kPasteTmuxDeadline)) << session.screen();

  std::string text;
  text.reserve(10u << 20);
  for (size_t i = 0; i < (10u << 20); ++i) text.push_back(static_cast<char>('a' + i % 26));
  const auto started = std::chrono::steady_clock::now();
  session.paste(text, /*bracketed=*/false);
  session.keys({"C-c"});
  session.wait_for_primary_screen(kPasteLimit + kPasteTmuxDeadline);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, kPasteLimit)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(session.wait_for_exit(kPasteTmuxDeadline), 0) << session.stderr_text();
}

// A megabyte pasted into the unlock prompt over 10,000 lines is one password, its line breaks
// dropped: the paste tries nothing, the Enter typed after it tries that one password once (here
// the store's own, 64 characters cut across the first lines), and a Ctrl+C then quits at once.
TEST(TuiPasteInTmux, AMegabyteOfLinesIntoTheUnlockPromptIsOnePasswordTriedOnce) {
  if (!TmuxSession::available()) GTEST_SKIP() << "machine: tmux is not installed";
  std::string password;
  for (size_t i = 0; i < 64; ++i) password.push_back(static_cast<char>('a' + (i * 7) % 26));
  const std::string home = testing::make_temp_dir();
  {
    testing::ScopedEnv at_home("HOME", home);
    testing::ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
    auto change = load_wallet_store_for_change(password);
    ASSERT_TRUE(change);
    ASSERT_TRUE(create_wallet(change->store, "first", password));
    ASSERT_TRUE(save_wallet_store_and_release(*change, password));
  }
  // The password in lines of eight, then lines of letters to a megabyte: 10,000 line breaks.
  std::string text;
  text.reserve(1 << 20);
  for (size_t line = 0; line < 10'000; ++line) {
    text += line < 8 ? password.substr(line * 8, 8) : std::string(100, 'x');
    text += line % 2 == 0 ? "\n" : "\r\n";
  }
  text.insert(text.size() - 1, (1u << 20) - text.size(), 'y');  // the last line made longer

  auto env = testing::tui_devnet_environment(testing::LocalNode::instance().url());
  env["HOME"] = home;
  TmuxSession session(
      TmuxRunOptions{.args = {"tui", "-n", "devnet"}, .env = env, .cols = 100, .rows = 30});
  ASSERT_TRUE(session.wait_for_text("4:Wallet", kPasteTmuxDeadline)) << session.stderr_text();
  session.keys({"Tab", "Tab", "Space"});  // Stats, Pools, then the Wallet panel, maximised
  session.keys({"w"});                    // the switcher, after the unlock
  ASSERT_TRUE(session.wait_for_text("Unlock Wallet Store", kPasteTmuxDeadline)) << session.screen();
  session.paste(text);
  session.keys({"Enter"});
  ASSERT_TRUE(session.wait_for_text("Switch Wallet", kPasteLimit + kPasteTmuxDeadline))
      << session.screen();
  EXPECT_EQ(session.screen().find("Wrong password"), std::string::npos) << session.screen();

  const auto quit = session.quit_with_ctrl_c(kPasteTmuxDeadline);
  EXPECT_EQ(quit.status, 0) << session.stderr_text();
  EXPECT_LT(quit.to_exit, std::chrono::seconds(1)) << quit.to_exit.count() << " ms";
}

}  // namespace
}  // namespace vmr::tui
