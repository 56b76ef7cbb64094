#include "trading/strategy/route_search.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::fixture_key;

const Pubkey kX = fixture_key(0x10), kY = fixture_key(0x11), kZ = fixture_key(0x12),
             kW = fixture_key(0x13), kV = fixture_key(0x14);

struct TestPool {
  Pubkey mint0, mint1;
  uint64_t reserve0, reserve1;
};

// Volatile pools (amp 1) with a 30 bps fee and no candles.
struct PoolSet {
  std::vector<PoolListEntry> pools;
  std::vector<PoolSlotSpec> specs;

  explicit PoolSet(const std::vector<TestPool>& given) {
    for (const TestPool& p : given) {
      PoolListEntry entry;
      entry.pool.mint0 = p.mint0;
      entry.pool.mint1 = p.mint1;
      entry.address = fixture_key(static_cast<uint8_t>(0x80 + pools.size()));
      pools.push_back(entry);
      specs.push_back(PoolSlotSpec{.reserve0 = p.reserve0,
                                   .reserve1 = p.reserve1,
                                   .lp_supply = p.reserve0 + p.reserve1,
                                   .amp = 1,
                                   .fee_bps = 30,
                                   .admin_pct = 50});
    }
  }
};

struct Found {
  std::vector<ScanRoute> ranked;
  uint64_t tested;
};

Found scan(const PoolSet& set, size_t threads, uint64_t min_profit = 0,
           uint64_t amount = 1'000'000'000) {
  auto list = std::make_unique<RouteList>();
  run_route_scan(set.pools, set.specs, amount, min_profit, threads, *list);
  return {rank_routes(*list), list->tested};
}

ScanRoute two_hop(uint16_t a, uint16_t b, uint8_t da, uint8_t db) {
  return {.pools = {a, b, 0}, .dirs = {da, db, 0}, .hops = 2};
}
ScanRoute three_hop(std::array<uint16_t, 3> pools, std::array<uint8_t, 3> dirs) {
  return {.pools = pools, .dirs = dirs, .hops = 3};
}

// The cycles tried for small pool sets: how many were simulated and which ones paid.
TEST(StrategyRouteSearch, TriesEveryChainingCycleAndReportsThoseThatPay) {
  constexpr uint64_t T = 1'000'000'000'000;
  struct Case {
    const char* name;
    std::vector<TestPool> pools;
    uint64_t tested;
    std::vector<ScanRoute> paying;  // values not compared
  };
  const std::vector<Case> cases = {
      // Y is dear in pool 0 and cheap in pool 1: borrow X, X->Y in 0, Y->X in 1. The other
      // direction (borrow Y) is tried too and loses.
      {"two pools of one pair", {{kX, kY, T, 2 * T}, {kX, kY, 2 * T, T}}, 2, {two_hop(0, 1, 0, 1)}},
      {"the same pair in swapped mint order",
       {{kX, kY, T, 2 * T}, {kY, kX, T, 2 * T}},
       2,
       {two_hop(0, 1, 0, 0)}},
      {"two equal pools lose on fees", {{kX, kY, T, T}, {kX, kY, T, T}}, 2, {}},
      // Z -> W -> V -> Z pays 1.5 per hop; its pools stand as 0 (Z,W), 2 (W,V), 1 (Z,V), so the
      // paying direction visits them as 0, 2, 1. The other direction is tried and loses.
      {"a triangle, both directions",
       {{kZ, kW, T, 3 * T / 2}, {kZ, kV, 3 * T / 2, T}, {kW, kV, T, 3 * T / 2}},
       2,
       {three_hop({0, 2, 1}, {0, 0, 1})}},
      {"pools that share no cycle", {{kX, kY, T, T}, {kZ, kW, T, T}, {kY, kV, T, T}}, 0, {}},
      {"no pools", {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Found found = scan(PoolSet(c.pools), 4);
    EXPECT_EQ(found.tested, c.tested);
    ASSERT_EQ(found.ranked.size(), c.paying.size());
    for (size_t i = 0; i < c.paying.size(); ++i) {
      ScanRoute got = found.ranked[i];
      EXPECT_GT(got.value, 0u);
      got.value = 0;
      EXPECT_EQ(got, c.paying[i]);
    }
  }
}

// A route's value is its program's output, and the minimum profit is a strict bound.
TEST(StrategyRouteSearch, MinimumProfitIsExclusive) {
  constexpr uint64_t T = 1'000'000'000'000;
  const PoolSet set({{kX, kY, T, 2 * T}, {kX, kY, 2 * T, T}});
  const Found all = scan(set, 1);
  ASSERT_EQ(all.ranked.size(), 1u);
  const ScanRoute& route = all.ranked[0];

  VmState state;
  vm_reset_state(state, 1'000'000'000);
  vm_set_pool_slot(state, 0, set.specs[0]);
  vm_set_pool_slot(state, 3, set.specs[1]);
  const VmResult run = strategy_simulate(state, arb_route_program(route, 1'000'000'000));
  ASSERT_FALSE(run.failed);
  EXPECT_EQ(route.value, run.success.output);

  EXPECT_EQ(scan(set, 1, route.value - 1).ranked.size(), 1u);
  EXPECT_TRUE(scan(set, 1, route.value).ranked.empty());
  EXPECT_EQ(scan(set, 1, route.value).tested, 2u);
}

TEST(StrategyRouteSearch, RouteProgramBorrowsSwapsPerHopAndRepays) {
  const StrategyProgram p = arb_route_program(three_hop({4, 9, 7}, {1, 0, 1}), 5000);
  const std::vector<uint8_t> code(p.code.begin(), p.code.begin() + p.len);
  // F_BORROW slot 0 dir 1, SWAP kind 0 (dir, slot) at 0, 3, 6, F_REPAY.
  EXPECT_EQ(code, (std::vector<uint8_t>{0x90, 0x00, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                                        0x03, 0x01, 0x00, 0x01, 0x06, 0x91}));
  EXPECT_EQ(p.total_in, 5000u);
  EXPECT_EQ(p.min_out, 0u);
  EXPECT_EQ(p.exec, 0);
  EXPECT_EQ(p.n_ops, 5);
}

// More paying routes than the list holds: whatever the number of threads, the list keeps the
// same best 256 and ranks them the same.
TEST(StrategyRouteSearch, SameRankingWithAnyNumberOfThreads) {
  std::vector<TestPool> pools;
  for (uint64_t i = 0; i < 40; ++i) {
    // Prices spread from 0.5 to about 2.5, with a few pairs of equal price.
    pools.push_back({kX, kY, 1'000'000'000'000, 500'000'000'000 + (i % 37) * 55'000'000'000});
  }
  const PoolSet set(pools);
  const Found one = scan(set, 1);
  ASSERT_EQ(one.ranked.size(), kRouteListCapacity);
  EXPECT_EQ(one.tested, 40u * 39u);
  for (size_t threads : {2, 4, 16}) {
    SCOPED_TRACE(threads);
    const Found many = scan(set, threads);
    EXPECT_EQ(many.tested, one.tested);
    EXPECT_EQ(many.ranked, one.ranked);
  }
  for (size_t i = 1; i < one.ranked.size(); ++i) {
    EXPECT_TRUE(route_ranks_before(one.ranked[i - 1], one.ranked[i]));
  }
}

TEST(StrategyRouteSearch, WorkerWithNothingToTakeAddsNothing) {
  const PoolSet set({{kX, kY, 1000, 2000}, {kX, kY, 2000, 1000}});
  auto list = std::make_unique<RouteList>();
  list->tested = 7;
  FirstPoolQueue queue(2, 2);
  const ScanContext ctx{.pools = set.pools,
                        .specs = set.specs,
                        .flash_amount = 100,
                        .list = list.get(),
                        .queue = &queue};
  scan_arb_routes(ctx);
  EXPECT_EQ(list->tested, 7u);
  EXPECT_EQ(list->count, 0u);
}

TEST(StrategyRouteSearch, WorkerCount) {
  struct Case {
    size_t pools, threads, workers;
  };
  for (const Case& c :
       {Case{0, 4, 0}, Case{3, 16, 3}, Case{100, 1, 1}, Case{100, 0, 1}, Case{100, 16, 16}}) {
    EXPECT_EQ(scan_worker_count(c.pools, c.threads), c.workers) << c.pools << " " << c.threads;
  }
}

TEST(StrategyRouteList, DuplicatesAndTheFullList) {
  auto list = std::make_unique<RouteList>();
  ScanRoute first = two_hop(1, 2, 0, 1);
  first.value = 50;
  route_list_add(*list, first);
  ScanRoute again = first;
  again.value = 90;
  route_list_add(*list, again);  // same cycle: the value found first stays
  ASSERT_EQ(list->count, 1u);
  EXPECT_EQ(list->routes[0].value, 50u);
  // Other directions, pools or hop counts are other routes; a two-hop route's third pool is
  // not compared.
  ScanRoute third_differs = first;
  third_differs.pools[2] = 9;
  route_list_add(*list, third_differs);
  EXPECT_EQ(list->count, 1u);
  ScanRoute other_dir = two_hop(1, 2, 1, 0);
  other_dir.value = 50;
  route_list_add(*list, other_dir);
  EXPECT_EQ(list->count, 2u);

  // Fill the list with routes of value 10, one after another pool.
  auto full = std::make_unique<RouteList>();
  for (uint16_t i = 0; i < kRouteListCapacity; ++i) {
    ScanRoute r = two_hop(i, 300, 0, 0);
    r.value = 10;
    route_list_add(*full, r);
  }
  ASSERT_EQ(full->count, kRouteListCapacity);
  // The 257th, ranking after every listed route, is dropped.
  ScanRoute late = two_hop(400, 401, 0, 0);
  late.value = 10;
  route_list_add(*full, late);
  EXPECT_EQ(full->count, kRouteListCapacity);
  EXPECT_EQ(std::count(full->routes.begin(), full->routes.end(), late), 0);
  // A better one takes the place of the lowest-ranked (value 10, the last first pool).
  ScanRoute better = two_hop(500, 501, 1, 1);
  better.value = 11;
  route_list_add(*full, better);
  EXPECT_EQ(full->count, kRouteListCapacity);
  const std::vector<ScanRoute> ranked = rank_routes(*full);
  EXPECT_EQ(ranked.front(), better);
  EXPECT_EQ(ranked.back().pools[0], kRouteListCapacity - 2);
}

TEST(StrategyRouteList, RankingBreaksTiesByRoute) {
  auto list = std::make_unique<RouteList>();
  auto add = [&](ScanRoute r, uint64_t value) {
    r.value = value;
    route_list_add(*list, r);
  };
  add(three_hop({0, 2, 1}, {0, 0, 0}), 5);
  add(two_hop(3, 4, 0, 0), 9);
  add(three_hop({0, 1, 2}, {0, 0, 0}), 5);
  add(two_hop(0, 5, 1, 0), 5);
  add(two_hop(0, 5, 0, 1), 5);
  const std::vector<ScanRoute> ranked = rank_routes(*list);
  ASSERT_EQ(ranked.size(), 5u);
  EXPECT_EQ(ranked[0].pools[0], 3);
  EXPECT_EQ(ranked[1], (ScanRoute{5, {0, 5, 0}, {0, 1, 0}, 2}));
  EXPECT_EQ(ranked[2], (ScanRoute{5, {0, 5, 0}, {1, 0, 0}, 2}));
  EXPECT_EQ(ranked[3], (ScanRoute{5, {0, 1, 2}, {0, 0, 0}, 3}));
  EXPECT_EQ(ranked[4], (ScanRoute{5, {0, 2, 1}, {0, 0, 0}, 3}));
}

TEST(StrategyMintTable, CapsItsReferencesAndEntries) {
  auto table = std::make_unique<MintTable>();
  for (uint16_t i = 0; i < 33; ++i) account_meta_table_add(*table, kX, i);
  ASSERT_EQ(table->count, 1);
  EXPECT_EQ(table->entries[0].ref_count, kMintTableRefsMax);
  EXPECT_EQ(table->entries[0].refs[31], 31);

  auto wide = std::make_unique<MintTable>();
  for (uint16_t i = 0; i < 513; ++i) {
    Pubkey key{};
    key.bytes[0] = static_cast<uint8_t>(i);
    key.bytes[1] = static_cast<uint8_t>(i >> 8);
    account_meta_table_add(*wide, key, i);
  }
  EXPECT_EQ(wide->count, kMintTableCapacity);
  EXPECT_EQ(wide->entries[511].refs[0], 511);
  // A key present in a full table still takes references.
  account_meta_table_add(*wide, wide->entries[3].key, 600);
  EXPECT_EQ(wide->entries[3].ref_count, 2);
  EXPECT_EQ(wide->entries[3].refs[1], 600);

  // Built over pools: each pool's mint0, then its mint1.
  const PoolSet set({{kX, kY, 1, 1}, {kY, kZ, 1, 1}});
  auto built = std::make_unique<MintTable>();
  build_mint_table(*built, set.pools);
  ASSERT_EQ(built->count, 3);
  EXPECT_EQ(built->entries[0].key, kX);
  EXPECT_EQ(built->entries[1].key, kY);
  EXPECT_EQ(built->entries[1].ref_count, 2);
  EXPECT_EQ(built->entries[1].refs[1], 1);
  EXPECT_EQ(built->entries[2].key, kZ);
}

}  // namespace
}  // namespace vmr
