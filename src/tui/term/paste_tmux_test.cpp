// A large paste in a real terminal (tmux): a megabyte pasted into the Chan composer is read at
// once (the composer keeps what fits, the rest is dropped), and a Ctrl+C after it quits at once;
// one into the unlock prompt is one password, tried only when Enter is typed.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.hpp"
#include "core/wallet_store.hpp"
#include "support/account_fixtures.hpp"
#include "support/eventually.hpp"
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

// The time from the last byte of a paste (the Ctrl+C typed after it) reaching vmr's terminal to
// vmr's end: a second on the optimised build; the sanitizers' build is slower by a factor (and
// checks for leaks at the exit), but a frame per pasted byte takes minutes there. What tmux takes
// to deliver the paste, as fast as vmr reads it, is not counted: a busy machine slows tmux too.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::milliseconds kPasteLimit{30000};
#else
constexpr std::chrono::milliseconds kPasteLimit{1000};
#endif

// Pastes `text` (bracketed or not) and types Ctrl+C after it, then waits for vmr's end: the time
// from the last byte reaching vmr's terminal (tmux has written the paste and the key) to vmr's end
// as the pane's shell recorded it, and vmr's exit status.
struct PasteAndQuit {
  std::optional<std::chrono::milliseconds> took;  // none: not delivered, or vmr did not end
  std::optional<int> status;
};
PasteAndQuit paste_then_ctrl_c(TmuxSession& session, const std::string& text, bool bracketed) {
  PasteAndQuit out;
  const uint64_t before = session.server_bytes_written();
  session.paste(text, bracketed);
  session.keys({"C-c"});
  // Delivery goes at vmr's pace of reading: the work the test gave it, bounded by the ceiling.
  const auto delivered =
      session.wait_for_server_writes(before, text.size() + 1, testing::kWorkCeiling);
  out.status = session.wait_for_exit(kPasteLimit + kPasteTmuxDeadline);
  if (delivered && out.status && session.exit_time()) {
    out.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(*session.exit_time() - *delivered);
  }
  return out;
}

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
  const PasteAndQuit quit = paste_then_ctrl_c(session, text, /*bracketed=*/true);
  EXPECT_EQ(quit.status, 0) << session.stderr_text();
  ASSERT_TRUE(quit.took) << "the paste was not delivered, or vmr did not end";
  EXPECT_LT(*quit.took, kPasteLimit) << quit.took->count() << " ms";
  EXPECT_FALSE(session.alternate_screen());
}

// A terminal without bracketed paste sends a paste as typed keys: ten megabytes of them into the
// Trade panel's pool search are read in batches, a frame per batch rather than per key, and a
// Ctrl+C after them is honoured as soon as they are read (within kPasteLimit of its reaching the
// terminal, where a frame per key took minutes).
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
  const PasteAndQuit quit = paste_then_ctrl_c(session, text, /*bracketed=*/false);
  EXPECT_EQ(quit.status, 0) << session.stderr_text();
  ASSERT_TRUE(quit.took) << "the paste was not delivered, or vmr did not end";
  EXPECT_LT(*quit.took, kPasteLimit) << quit.took->count() << " ms";
  EXPECT_FALSE(session.alternate_screen());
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
  const uint64_t before = session.server_bytes_written();
  session.paste(text);
  session.keys({"Enter"});
  // Delivered as fast as vmr reads (the work the test gave it), then the one password tried.
  ASSERT_TRUE(session.wait_for_server_writes(before, text.size() + 1, testing::kWorkCeiling));
  ASSERT_TRUE(session.wait_for_text("Switch Wallet", kPasteLimit + kPasteTmuxDeadline))
      << session.screen();
  EXPECT_EQ(session.screen().find("Wrong password"), std::string::npos) << session.screen();

  const auto quit = session.quit_with_ctrl_c(kPasteTmuxDeadline);
  EXPECT_EQ(quit.status, 0) << session.stderr_text();
  EXPECT_LT(quit.to_exit, std::chrono::seconds(1)) << quit.to_exit.count() << " ms";
}

}  // namespace
}  // namespace vmr::tui
