// The filled state that panel and advisor tests start from holds every kind of account, decoded.
#include <gtest/gtest.h>

#include "support/tui_state_fixture.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {
namespace {

using testing::TuiFixtureKeys;

// Counts come first, then single fields of chosen entries, so a fixture with the right number of
// records but wrong contents fails as well.
TEST(FilledTuiState, HoldsEveryKind) {
  auto state = testing::filled_tui_state();
  const AppState& s = *state;
  EXPECT_EQ(s.pool_map.entries.size(), 4u);
  EXPECT_EQ(s.pool_map.stable_pools, 2u);
  EXPECT_EQ(s.pool_map.volatile_pools, 2u);
  // The empty pool is one of the four entries, and the stable and volatile counts already add up
  // to 2 + 2 = 4, so it is counted there too.
  EXPECT_EQ(s.pool_map.empty_pools, 1u);
  EXPECT_EQ(s.farms.count, 2u);
  EXPECT_EQ(s.ml_brains.count, 2u);
  EXPECT_EQ(s.orderbooks.count, 2u);
  EXPECT_EQ(s.proposals.count, 3u);
  EXPECT_EQ(s.lotteries.count, 2u);
  EXPECT_EQ(s.cl_pools.count, 2u);
  EXPECT_EQ(s.cl_positions.count, 2u);
  EXPECT_EQ(s.migrations.count, 2u);
  EXPECT_TRUE(s.vpools.loaded);
  EXPECT_EQ(s.vpools.slot_count, 3u);
  EXPECT_EQ(s.vpools.slots[1].slot.status, 2);
  EXPECT_TRUE(s.has_wallet);
  EXPECT_EQ(s.wallet_address.view(), to_base58(TuiFixtureKeys::wallet()));
  EXPECT_EQ(s.sol_balance, 2'500'000'000u);
  EXPECT_EQ(s.token_balance_count, 2);
  EXPECT_EQ(s.token_balances[0].symbol_view(), "USDC");
  EXPECT_EQ(s.event_log.count, 3);
  EXPECT_FALSE(s.loading);

  // Decoded, not merely counted.
  EXPECT_EQ(s.farms.entries[0].account.pool, TuiFixtureKeys::pool_sol_usdc());
  EXPECT_EQ(s.orderbooks.entries[0].account.order_count, 3);
  EXPECT_EQ(s.cl_positions.entries[0].account.owner, TuiFixtureKeys::wallet());
  EXPECT_EQ(s.proposals.entries[2].account.status, 3);
  // Stops the test when the pool is absent, since the next line dereferences the result of the
  // same lookup.
  ASSERT_NE(s.pool_map.entries.find(TuiFixtureKeys::pool_sol_usdc()), nullptr);
  const PoolInfo& sol_usdc = *s.pool_map.entries.find(TuiFixtureKeys::pool_sol_usdc());
  EXPECT_EQ(sol_usdc.symbol0_view(), "SOL");
  EXPECT_EQ(sol_usdc.symbol1_view(), "USDC");
  // A pool's tvl is the plain sum of its two raw balances, with no scaling by the mints' decimals.
  EXPECT_EQ(sol_usdc.tvl, 12'000'000'000u);
}

}  // namespace
}  // namespace vmr::tui
