// Fifty thousand pools read from one listing reply the way the initial load and the polling thread
// read it (the listing reader, the pool rows in flat memory, the pool map), then drawn: what the
// Stats and Pools panels and the Pools keys show of them, at the top of the list and at its end.
#include "support/many_pools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "core/program_accounts_reply.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "support/account_fixtures.hpp"
#include "support/tui_key_press.hpp"
#include "support/tui_screen.hpp"
#include "tui/data/loaders.hpp"
#include "tui/keys/keys.hpp"
#include "tui/panels/overview.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/numbers.hpp"

namespace vmr::tui {
namespace {

using testing::kManyPools;
using testing::many_pools_fields;
using testing::many_pools_key;

std::string many_pools_short(const Pubkey& mint) {
  const std::string text = to_base58(mint);
  return text.substr(0, 4) + ".." + text.substr(text.size() - 2);
}

class TuiManyPools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const Pubkey program = default_program_id();
    const std::string body = testing::many_pools_listing(program);

    // As fetch_pool_rows reads a reply, then as the loaders store it.
    state_ = tui_new_state(Network::Localhost).release();
    ProgramAccountRowSink<ListedPool, decltype(listed_pool), PoolRows> sink(
        listed_pool, std::numeric_limits<size_t>::max());
    ASSERT_TRUE(read_program_accounts_reply(body, program, sink));
    const auto listing = sink.take();
    StateLock held(*state_);
    ASSERT_EQ(store_pool_rows(held, state_->pool_map, listing.rows), kManyPools);
    state_->loading = false;
  }
  static void TearDownTestSuite() {
    delete state_;
    state_ = nullptr;
  }

  // The pools' numbers in the order the Pools list shows them: largest TVL first, equal TVL in
  // the listing's order, the empty ones last.
  static std::vector<size_t> shown_order() {
    std::vector<uint64_t> tvl(kManyPools);
    for (size_t i = 0; i < kManyPools; ++i) {
      const testing::PoolFields f = many_pools_fields(i);
      tvl[i] = f.balance0 + f.balance1;
    }
    std::vector<size_t> order(kManyPools);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return tvl[a] > tvl[b]; });
    return order;
  }

  // The Pair and TVL cells of pool i's row as a 30-column Pools panel shows them.
  static std::string expected_row(size_t i, bool selected) {
    const testing::PoolFields f = many_pools_fields(i);
    const std::string pair = many_pools_short(f.mint0) + "/" + many_pools_short(f.mint1);
    NumberText tvl{};
    return testing::tui_row_cells(
        {{0, selected ? ">" : " "},
         {1, pair},
         {13, std::string(format_scaled(f.balance0 + f.balance1, 9, tvl))}},
        30);
  }

  static AppState* state_;
};

AppState* TuiManyPools::state_ = nullptr;

TEST_F(TuiManyPools, CountsAndTotalsOfEveryPool) {
  StateLock held(*state_);
  const PoolMap& map = state_->pool_map;
  EXPECT_EQ(map.entries.size(), kManyPools);
  EXPECT_EQ(map.stable_pools, kManyPools / 3 + 1);
  EXPECT_EQ(map.volatile_pools, kManyPools - (kManyPools / 3 + 1));
  EXPECT_EQ(map.empty_pools, kManyPools / 10);
  Screen screen(20, 40);
  draw_stats_panel(held, screen.window(), *state_);
  EXPECT_EQ(testing::tui_screen_text_at(screen, 0, 0, 15), " Pools:  50000 ");
  EXPECT_EQ(testing::tui_screen_text_at(screen, 1, 0, 16), "  stable  16667 ");
  EXPECT_EQ(testing::tui_screen_text_at(screen, 2, 0, 16), "  volat   33333 ");
}

TEST_F(TuiManyPools, PoolsListShowsTheLargestFirstAndReachesTheEnd) {
  const std::vector<size_t> order = shown_order();
  const size_t listed = kManyPools - kManyPools / 10;
  UiState ui;
  ui.app = state_;
  ui.panel_visible.fill(false);
  ui.panel_visible[static_cast<size_t>(PanelKind::Pools)] = true;
  ui.focus = 0;
  constexpr int kRows = 30;
  const auto draw = [&] {
    Screen screen(kRows, 30);
    StateLock held(*state_);
    draw_pools_panel(held, screen.window(), ui);
    return screen;
  };

  // The top: row k + 1 holds the k-th pool.
  Screen top = draw();
  for (int row = 1; row < kRows - 1; ++row) {
    const size_t k = static_cast<size_t>(row - 1);
    EXPECT_EQ(testing::tui_screen_row(top, row), expected_row(order[k], k == 0)) << "row " << row;
  }
  EXPECT_EQ(count_visible_pools(ui), listed);

  // Down the list by keys: j twice, then pages, as the Pools panel's keys move it.
  handle_key(ui, testing::tui_key_press('j'));
  handle_key(ui, testing::tui_key_press('j'));
  EXPECT_EQ(ui.pools_selected, 2u);
  Screen moved = draw();
  EXPECT_EQ(testing::tui_screen_row(moved, 3), expected_row(order[2], true));

  // The end: the last listed pool selected, the rows above it the pools before it; the empty pools
  // stay hidden.
  ui.pools_selected = static_cast<uint32_t>(listed - 1);
  Screen end = draw();
  const int visible = kRows - 2;
  for (int row = 1; row < kRows - 1; ++row) {
    const size_t k = listed - static_cast<size_t>(visible) + static_cast<size_t>(row - 1);
    EXPECT_EQ(testing::tui_screen_row(end, row), expected_row(order[k], k == listed - 1))
        << "row " << row;
  }
  EXPECT_EQ(ui.pools_scroll, listed - static_cast<size_t>(visible));

  // With the empty pools shown they follow, in the listing's order.
  ui.show_empty_pools = true;
  ui.pools_selected = static_cast<uint32_t>(kManyPools - 1);
  Screen all = draw();
  EXPECT_EQ(testing::tui_screen_row(all, kRows - 2), expected_row(order.back(), true));
  EXPECT_EQ(order.back() % 10, 9u);
  EXPECT_EQ(count_visible_pools(ui), kManyPools);
}

// A cursor past 65,535 rows: the Pools keys and the panel go on counting.
TEST(TuiPoolsCursor, PassesSixteenBits) {
  constexpr uint32_t kRows = 65'540;
  const std::unique_ptr<AppState> state = tui_new_state(Network::Localhost);
  {
    StateLock held(*state);
    PoolViewFields fields;
    fields.mint1 = testing::fixture_key(0x61);
    for (uint32_t i = 0; i < kRows; ++i) {
      fields.mint0 = many_pools_key(0x31, i);
      fields.balance0 = 1'000'000 + i;
      ASSERT_TRUE(pool_map_store(held, state->pool_map, many_pools_key(0x71, i), fields));
    }
    state->loading = false;
  }
  UiState ui;
  ui.app = state.get();
  ui.panel_visible.fill(false);
  ui.panel_visible[static_cast<size_t>(PanelKind::Pools)] = true;
  ui.focus = 0;
  ui.pools_selected = 65'534;
  for (int k = 0; k < 3; ++k) handle_key(ui, testing::tui_key_press('j'));
  EXPECT_EQ(ui.pools_selected, 65'537u);
  handle_key(ui, testing::tui_key_press(kKeyPageDown));
  EXPECT_EQ(ui.pools_selected, kRows - 1);

  Screen screen(12, 60);
  {
    StateLock held(*state);
    draw_pools_panel(held, screen.window(), ui);
  }
  EXPECT_EQ(ui.pools_scroll, kRows - 10);
  // The last row shown is the last pool, selected; the one above it is not.
  EXPECT_EQ(testing::tui_screen_text_at(screen, 10, 0, 1), ">");
  EXPECT_EQ(testing::tui_screen_text_at(screen, 9, 0, 1), " ");
}

}  // namespace
}  // namespace vmr::tui
