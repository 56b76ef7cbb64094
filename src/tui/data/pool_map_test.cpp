// The pool map: what account bytes do to its entries and counters, the labels of known and
// unknown mints, the TVL-sorted copy and the visible-pool count.
#include "tui/data/pool_map.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/clock.hpp"
#include "core/known_tokens.hpp"
#include "support/account_fixtures.hpp"
#include "support/tui_state_fixture.hpp"
#include "tui/data/loaders.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {
namespace {

using testing::fixture_key;
using testing::PoolFields;

constexpr uint64_t kPoolMapMax = std::numeric_limits<uint64_t>::max();

std::vector<uint8_t> pool_map_bytes(uint64_t amp, uint64_t balance0, uint64_t balance1) {
  PoolFields f;
  f.amp = amp;
  f.balance0 = balance0;
  f.balance1 = balance1;
  return testing::pool_account(f).bytes();
}

class PoolMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_clock_for_testing([] { return 1'700'000'123'999; });
  }
  void TearDown() override { set_clock_for_testing({}); }
  std::unique_ptr<AppState> state_ = tui_new_state(Network::Localhost);
};

TEST_F(PoolMapTest, AccountBytesToEntriesAndCounters) {
  std::vector<uint8_t> short_pool = pool_map_bytes(1, 10, 20);
  short_pool.resize(1023);
  std::vector<uint8_t> wrong_magic = pool_map_bytes(1, 10, 20);
  wrong_magic[7] = 'X';

  struct Step {
    const char* what;
    uint8_t key;
    std::vector<uint8_t> bytes;
    size_t entries;
    uint32_t added, stable, volatile_, empty;
    uint64_t tvl_of_key;  // of the entry under `key` afterwards (0: none)
    uint64_t total_tvl;
  };
  const Step steps[] = {
      {"too short", 0xA1, short_pool, 0, 0, 0, 0, 0, 0, 0},
      {"wrong magic", 0xA1, wrong_magic, 0, 0, 0, 0, 0, 0, 0},
      {"volatile pool", 0xA1, pool_map_bytes(1, 10, 20), 1, 1, 0, 1, 0, 30, 30},
      {"amplification 1 -> 100 keeps the counters", 0xA1, pool_map_bytes(100, 10, 20), 1, 1, 0, 1,
       0, 30, 30},
      {"not a pool over a stored one leaves it", 0xA1, short_pool, 1, 1, 0, 1, 0, 30, 30},
      {"empty stable pool", 0xA2, pool_map_bytes(2, 0, 0), 2, 2, 1, 1, 1, 0, 30},
      {"filled later, still counted empty", 0xA2, pool_map_bytes(0, 5, 5), 2, 2, 1, 1, 1, 10, 40},
      {"balances past 2^64 - 1 saturate", 0xA3, pool_map_bytes(1, kPoolMapMax, 1), 3, 3, 1, 2, 1,
       kPoolMapMax, kPoolMapMax},
      {"a second saturated pool", 0xA4, pool_map_bytes(1, kPoolMapMax - 1, kPoolMapMax), 4, 4, 1, 3,
       1, kPoolMapMax, kPoolMapMax},
      {"one saturated pool drained", 0xA3, pool_map_bytes(1, 1, 1), 4, 4, 1, 3, 1, 2, kPoolMapMax},
      {"both drained: the total comes back below the cap", 0xA4, pool_map_bytes(1, 2, 2), 4, 4, 1,
       3, 1, 4, 46},
  };
  PoolMap& map = state_->pool_map;
  StateLock held(*state_);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_TRUE(pool_map_upsert(held, map, fixture_key(s.key), s.bytes));
    EXPECT_EQ(map.entries.size(), s.entries);
    EXPECT_EQ(map.pools_added, s.added);
    EXPECT_EQ(map.stable_pools, s.stable);
    EXPECT_EQ(map.volatile_pools, s.volatile_);
    EXPECT_EQ(map.empty_pools, s.empty);
    EXPECT_EQ(map.total_tvl, s.total_tvl);
    auto got = pool_map_get(held, map, fixture_key(s.key));
    EXPECT_EQ(got ? got->tvl : 0, s.tvl_of_key);
  }
  // The update replaced the whole value.
  const PoolInfo* a1 = pool_by_key(held, map, fixture_key(0xA1));
  ASSERT_NE(a1, nullptr);
  EXPECT_EQ(a1->pool.amp, 100u);
  EXPECT_EQ(a1->address, fixture_key(0xA1));
  EXPECT_EQ(a1->updated_at, 1'700'000'123);
  EXPECT_EQ(pool_by_key(held, map, fixture_key(0xEE)), nullptr);
  EXPECT_FALSE(pool_map_get(held, map, fixture_key(0xEE)));
}

TEST_F(PoolMapTest, KnownMintsTakeTheTablesSymbolUnknownOnesAShortAddress) {
  auto usdc = find_known_token_by_symbol("USDC");
  ASSERT_TRUE(usdc);
  PoolFields f;
  f.mint0 = *pubkey_from_base58(usdc->mint);
  f.mint1 = fixture_key(0x9B);
  StateLock held(*state_);
  ASSERT_TRUE(
      pool_map_upsert(held, state_->pool_map, fixture_key(0xA1), testing::pool_account(f).bytes()));
  auto info = pool_map_get(held, state_->pool_map, fixture_key(0xA1));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->symbol0_view(), "USDC");
  EXPECT_EQ(info->decimals0, usdc->decimals);
  const std::string text = to_base58(fixture_key(0x9B));
  EXPECT_EQ(info->symbol1_view(), text.substr(0, 4) + ".." + text.substr(text.size() - 2));
  EXPECT_EQ(info->symbol1_len, 8);
  EXPECT_EQ(info->decimals1, 9);
}

TEST_F(PoolMapTest, SortedCopyIsLargestTvlFirstAndStable) {
  StateLock held(*state_);
  PoolMap& map = state_->pool_map;
  auto empty = sorted_pool_list(held, map);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  const std::pair<uint8_t, uint64_t> pools[] = {{1, 50}, {2, 300},  {3, 50},
                                                {4, 0},  {5, 1000}, {6, 50}};
  for (const auto& [key, half] : pools) {
    ASSERT_TRUE(pool_map_upsert(held, map, fixture_key(key), pool_map_bytes(1, half, half)));
  }
  auto sorted = sorted_pool_list(held, map);
  ASSERT_TRUE(sorted);
  ASSERT_EQ(sorted->size(), 6u);
  const uint64_t want_tvl[] = {2000, 600, 100, 100, 100, 0};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ((*sorted)[i].tvl, want_tvl[i]) << i;
  // Equal TVL keeps the map's own order.
  std::vector<Pubkey> map_order;
  for (const auto& [key, info] : map.entries) {
    if (info.tvl == 100) map_order.push_back(key);
  }
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ((*sorted)[2 + i].address, map_order[i]);
}

TEST(PoolMapVisibleCount, CountsNonEmptyPoolsUnlessTheSwitchIsOn) {
  auto state = testing::filled_tui_state();
  UiState ui;
  ui.app = state.get();
  EXPECT_EQ(count_visible_pools(ui), 3u);  // of 4, one empty
  ui.show_empty_pools = true;
  EXPECT_EQ(count_visible_pools(ui), 4u);
  // The count takes the lock itself and leaves it free.
  EXPECT_TRUE(state->lock.try_lock());
  state->lock.unlock();
}

}  // namespace
}  // namespace vmr::tui
