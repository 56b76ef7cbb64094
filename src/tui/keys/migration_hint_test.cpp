/*
 * Checks the migration command hint and the panel count on a real UiState over the fixture's
 * AppState. The tests set the selection directly, call the helper, then compare both the hint text
 * and its time stamp. The clock is a plain member that a test moves by hand, so a time that was
 * wrongly kept or wrongly refreshed shows up.
 */
#include "tui/keys/migration_hint.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/tui_state_fixture.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {
namespace {

using vmr::testing::filled_tui_state;
using vmr::testing::fixture_key;

// A UiState over the fixture's state (its migrations: 0xC0 running, 0xC1 paused) and a clock
// that stands at `hint_test_now` seconds.
class TuiMigrationHintTest : public ::testing::Test {
 protected:
  TuiMigrationHintTest() : app_(filled_tui_state()), ui_(std::make_unique<UiState>()) {
    ui_->app = app_.get();
    // Read at call time, so raising now_ moves the clock at once. The factor 1000 gives the
    // milliseconds the clock returns, while the hint's time is compared in seconds.
    app_->seams.clock = [this] { return now_ * 1000; };
  }

  void select(const Pubkey& address) {
    ui_->migration_view.selected_address = address;
    ui_->migration_view.selected = true;
  }
  std::string hint() const { return std::string(ui_->migration_view.command_hint.view()); }

  int64_t now_ = 1'700'000'000;
  // Declared before ui_, which keeps a raw pointer to it: members are destroyed in reverse order,
  // so the UiState goes first.
  std::unique_ptr<AppState> app_;
  std::unique_ptr<UiState> ui_;
};

TEST_F(TuiMigrationHintTest, CommandsForEachAction) {
  const std::string running = to_base58(fixture_key(0xC0));
  const std::string paused = to_base58(fixture_key(0xC1));
  struct Case {
    Pubkey pool;
    uint8_t action;
    std::string expected;
  };
  // The first two cases differ in the pool's paused flag alone, and the last shows that action 3
  // closes like 2.
  const Case cases[] = {
      {fixture_key(0xC1), 1, "vmr migrate unpause " + paused + " --keypair <path>"},
      {fixture_key(0xC0), 1, "vmr migrate pause " + running + " --keypair <path>"},
      {fixture_key(0xC0), 0, "vmr migrate deposit " + running + " <amount> --keypair <path>"},
      {fixture_key(0xC0), 2, "vmr migrate close " + running + " --keypair <path>"},
      {fixture_key(0xC1), 3, "vmr migrate close " + paused + " --keypair <path>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // A new second for each case, so a time left over from the case before would fail the check
    // below.
    ++now_;
    select(c.pool);
    migration_command_hint(*ui_, c.action);
    EXPECT_EQ(hint(), c.expected);
    EXPECT_EQ(ui_->migration_view.command_hint_time, now_);
  }
}

TEST_F(TuiMigrationHintTest, UnknownOrNoSelectionKeepsTheOldHint) {
  select(fixture_key(0xC1));
  migration_command_hint(*ui_, 1);
  const std::string before = hint();
  const int64_t set_at = now_;
  // A minute later, a refreshed time would no longer equal `set_at`.
  now_ += 60;

  // The pool vanished from the list since it was selected.
  select(fixture_key(0xC7));
  migration_command_hint(*ui_, 0);
  EXPECT_EQ(hint(), before);
  EXPECT_EQ(ui_->migration_view.command_hint_time, set_at);

  ui_->migration_view.selected = false;
  migration_command_hint(*ui_, 2);
  EXPECT_EQ(hint(), before);
  EXPECT_EQ(ui_->migration_view.command_hint_time, set_at);
}

TEST_F(TuiMigrationHintTest, CountsVisiblePanels) {
  // Stats, Pools, Wallet and Events start switched on.
  EXPECT_EQ(count_visible_panels(*ui_), 4);
  ui_->panel_visible.fill(false);
  EXPECT_EQ(count_visible_panels(*ui_), 0);
  // Index 15 is the last of the 16 flags, so the count must reach the end of the array.
  ui_->panel_visible[10] = true;
  ui_->panel_visible[15] = true;
  EXPECT_EQ(count_visible_panels(*ui_), 2);
}

}  // namespace
}  // namespace vmr::tui
