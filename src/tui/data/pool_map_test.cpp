// The pool map: what account bytes do to its entries and counters, the labels of known and
// unknown mints, the TVL order against a sort of the map after random changes, and the
// visible-pool count; the records kept in place across the blocks that hold them.
#include "tui/state/pool_map.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/known_tokens.hpp"
#include "core/well_known.hpp"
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
    state_->seams.clock = [] { return 1'700'000'123'999; };
  }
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

// Pools shaped like a live network's: each its own token against one of three quote tokens (two
// known, one not). Each pool side carries its own mint's label, whichever mints shared a slot of
// the label cache, and the quote tokens are labelled a few times, not once per pool.
TEST_F(PoolMapTest, SharedMintsAreLabelledOnceAndEverySideCarriesItsOwnLabel) {
  const Pubkey quotes[] = {*pubkey_from_base58(find_known_token_by_symbol("USDC")->mint),
                           kWrappedSolMint, fixture_key(0x9B)};
  constexpr uint32_t kPools = 3000;
  StateLock held(*state_);
  PoolMap& map = state_->pool_map;
  std::mt19937_64 rng(3);
  for (uint32_t i = 0; i < kPools; ++i) {
    PoolFields f;
    for (auto& b : f.mint0.bytes) b = static_cast<uint8_t>(rng());
    // Every tenth pool names a known token of the table as its own token too.
    if (i % 10 == 0) f.mint0 = *pubkey_from_base58(known_tokens()[i % kKnownTokenCount].mint);
    f.mint1 = quotes[i % 3];
    f.balance0 = f.balance1 = 1 + i;
    Pubkey address = fixture_key(0xC0);
    std::memcpy(address.bytes.data(), &i, sizeof i);
    ASSERT_TRUE(pool_map_upsert(held, map, address, testing::pool_account(f).bytes()));
  }
  ASSERT_EQ(map.entries.size(), kPools);
  for (const PoolInfo& info : map.entries) {
    SCOPED_TRACE(to_base58(info.address));
    const MintLabel want0 = mint_label(info.pool.mint0);
    const MintLabel want1 = mint_label(info.pool.mint1);
    EXPECT_EQ(info.symbol0_view(), want0.view());
    EXPECT_EQ(info.decimals0, want0.decimals);
    EXPECT_EQ(info.symbol1_view(), want1.view());
    EXPECT_EQ(info.decimals1, want1.decimals);
  }
  // Every distinct mint is labelled, the pools' own tokens at most once per pool (a known one
  // comes back every 730 pools and may have lost its slot meanwhile), the quote tokens a few
  // times in all rather than once per pool.
  std::set<Pubkey> distinct;
  for (const PoolInfo& info : map.entries) distinct.insert({info.pool.mint0, info.pool.mint1});
  EXPECT_GE(map.labels.made(), distinct.size());
  EXPECT_LE(map.labels.made(), kPools + 3 * 3);
}

TEST_F(PoolMapTest, ByTvlIsLargestFirstAndStable) {
  StateLock held(*state_);
  PoolMap& map = state_->pool_map;
  EXPECT_TRUE(pools_by_tvl(held, map).empty());
  const std::pair<uint8_t, uint64_t> pools[] = {{1, 50}, {2, 300},  {3, 50},
                                                {4, 0},  {5, 1000}, {6, 50}};
  for (const auto& [key, half] : pools) {
    ASSERT_TRUE(pool_map_upsert(held, map, fixture_key(key), pool_map_bytes(1, half, half)));
  }
  const PoolsByTvl sorted = pools_by_tvl(held, map);
  ASSERT_EQ(sorted.size(), 6u);
  const uint64_t want_tvl[] = {2000, 600, 100, 100, 100, 0};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(sorted[i].tvl, want_tvl[i]) << i;
  // Equal TVL keeps the map's own order.
  std::vector<Pubkey> map_order;
  for (const PoolInfo& info : map.entries) {
    if (info.tvl == 100) map_order.push_back(info.address);
  }
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(sorted[2 + i].address, map_order[i]);
  // The empty pool is last, and the Pools list without empty pools stops before it.
  EXPECT_EQ(listed_pools(held, map, false).size(), 5u);
  EXPECT_EQ(listed_pools(held, map, true).size(), 6u);
}

// What the map must hold after each change, kept apart from it: the addresses in the order they
// were first stored (removal takes one out, storing it again puts it last) with their TVL.
struct PoolMapModelEntry {
  Pubkey address;
  uint64_t tvl = 0;
};

// The TVL order kept by each store and removal against a stable sort, by TVL, of the map's own
// order (and that order against the model): the same pools in the same places, ties included,
// after runs of random new pools, updates (often to a TVL other pools have, or to an empty or a
// saturated pool) and removals, enough of them to split and join the order's blocks.
TEST_F(PoolMapTest, TvlOrderMatchesASortOfTheMapAfterRandomChanges) {
  struct Case {
    const char* name;
    uint64_t seed;
    size_t steps;
    uint64_t balances;  // balances are drawn below this (few values: many equal TVLs)
    int add_percent;    // of the steps: new pools; then removals; the rest update
    int remove_percent;
    size_t shrink_after;  // from this step on, adds and removals trade places
  };
  const Case cases[] = {
      {"few values: ties everywhere", 11, 3000, 4, 55, 10, 3000},
      {"wide values, growing past block splits", 12, 3000, 1'000'000'000, 70, 5, 3000},
      {"grows then shrinks: blocks joined and emptied", 13, 4000, 30, 75, 5, 2000},
      {"updates mostly, some saturated", 14, 2500, 8, 30, 5, 2500},
  };
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoolMap map;
    StateLock held(*state_);
    std::vector<PoolMapModelEntry> model;
    std::vector<Pubkey> removed;
    std::mt19937_64 rng(c.seed);
    uint32_t next_key = 0;
    const auto balance = [&] {
      // One draw in 40 is near the top, so that sums saturate.
      return rng() % 40 == 0 ? kMax - rng() % 3 : rng() % c.balances;
    };
    const auto check = [&](size_t step) {
      SCOPED_TRACE("after step " + std::to_string(step));
      ASSERT_EQ(map.entries.size(), model.size());
      std::vector<const PoolInfo*> in_map_order;
      size_t k = 0;
      for (const PoolInfo& info : map.entries) {
        ASSERT_LT(k, model.size());
        ASSERT_EQ(info.address, model[k].address) << k;
        ASSERT_EQ(info.tvl, model[k].tvl) << k;
        in_map_order.push_back(&info);
        ++k;
      }
      std::vector<const PoolInfo*> sorted = in_map_order;
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const PoolInfo* a, const PoolInfo* b) { return a->tvl > b->tvl; });
      const PoolsByTvl order = pools_by_tvl(held, map);
      ASSERT_EQ(order.size(), sorted.size());
      size_t place = 0;
      for (const PoolInfo& info : order) {
        ASSERT_EQ(&info, sorted[place]) << "place " << place;
        ++place;
      }
      ASSERT_EQ(place, sorted.size());
      const auto empty = static_cast<size_t>(std::count_if(
          sorted.begin(), sorted.end(), [](const PoolInfo* p) { return p->tvl == 0; }));
      EXPECT_EQ(map.empty_now, empty);
      EXPECT_EQ(listed_pools(held, map, false).size(), sorted.size() - empty);
      u128 sum = 0;
      for (const PoolInfo* p : sorted) sum += p->tvl;
      EXPECT_EQ(map.total_tvl, sum > kMax ? kMax : static_cast<uint64_t>(sum));
      // Places reached directly.
      if (!sorted.empty()) {
        const size_t at = rng() % sorted.size();
        EXPECT_EQ(&order[at], sorted[at]);
        EXPECT_EQ(&*order.from(at).begin(), sorted[at]);
        EXPECT_EQ(order.from(at).size(), sorted.size() - at);
      }
    };
    for (size_t step = 0; step < c.steps; ++step) {
      const bool shrinking = step >= c.shrink_after;
      const int roll = static_cast<int>(rng() % 100);
      const int adds = shrinking ? c.remove_percent : c.add_percent;
      const int removes = shrinking ? c.add_percent : c.remove_percent;
      PoolViewFields fields;
      fields.balance0 = balance();
      fields.balance1 = rng() % 4 == 0 ? 0 : balance();
      fields.amp = rng() % 3;
      if (roll < adds || model.empty()) {
        Pubkey address;
        if (!removed.empty() && rng() % 4 == 0) {
          address = removed.back();  // stored again: last in the map's order
          removed.pop_back();
        } else {
          address = fixture_key(0x40);
          const uint32_t n = next_key++;
          std::memcpy(address.bytes.data() + 28, &n, sizeof n);
        }
        ASSERT_TRUE(pool_map_store(held, map, address, fields));
        uint64_t tvl = 0;
        if (__builtin_add_overflow(fields.balance0, fields.balance1, &tvl)) tvl = kMax;
        model.push_back({address, tvl});
      } else if (roll < adds + removes) {
        const size_t at = rng() % model.size();
        ASSERT_TRUE(pool_map_remove(held, map, model[at].address));
        EXPECT_FALSE(pool_map_remove(held, map, model[at].address));
        removed.push_back(model[at].address);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
      } else {
        const size_t at = rng() % model.size();
        // Half the updates take the TVL of another pool.
        if (rng() % 2 == 0) {
          const uint64_t other = model[rng() % model.size()].tvl;
          fields.balance0 = other;
          fields.balance1 = 0;
        }
        ASSERT_TRUE(pool_map_store(held, map, model[at].address, fields));
        uint64_t tvl = 0;
        if (__builtin_add_overflow(fields.balance0, fields.balance1, &tvl)) tvl = kMax;
        model[at].tvl = tvl;
      }
      if (step % 97 == 0) check(step);
      if (::testing::Test::HasFatalFailure()) return;
    }
    check(c.steps);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Whether the page holding `p` is mapped in this process (msync refuses an unmapped page).
bool pool_map_page_mapped(const void* p) {
  const auto page = reinterpret_cast<uintptr_t>(p) & ~uintptr_t{4095};
  return ::msync(reinterpret_cast<void*>(page), 1, MS_ASYNC) == 0 || errno != ENOMEM;
}

// Samples of records past the first chunk, which lies on the heap: those lie in the map's blocks.
std::vector<const PoolInfo*> pool_map_block_records(const PoolMap& map, uint32_t pools) {
  std::vector<const PoolInfo*> sample;
  for (uint32_t n = 1'000; n < pools; n += 500) sample.push_back(&map.entries.at(n));
  return sample;
}

// Enough pools to fill many of the map's blocks: every record stays where it was first stored
// while the map grows, a copy holds equal records of its own, a move takes the records along (the
// map moved from is empty and takes pools again), and the blocks go back to the system with the
// map.
TEST_F(PoolMapTest, RecordsStayInPlaceAcrossBlocksAndLeaveWithTheMap) {
  constexpr uint32_t kPools = 24'000;  // past eight blocks of 2 MiB
  StateLock held(*state_);
  std::vector<Pubkey> addresses;
  std::vector<const PoolInfo*> in_blocks;
  std::vector<const PoolInfo*> records;
  {
    PoolMap map;
    for (uint32_t n = 0; n < kPools; ++n) {
      Pubkey address = fixture_key(0x50);
      std::memcpy(address.bytes.data() + 28, &n, sizeof n);
      PoolViewFields fields;
      fields.balance0 = n;
      fields.trade_count = n * 3u;
      fields.hourly_candles[n % kHourlyCandleCount].open = n + 1;
      ASSERT_TRUE(pool_map_store(held, map, address, fields));
      addresses.push_back(address);
      records.push_back(pool_by_key(held, map, address));
    }
    in_blocks = pool_map_block_records(map, kPools);
    // The probe sees a live record's page, so that its "unmapped" below means something.
    for (const PoolInfo* record : in_blocks) ASSERT_TRUE(pool_map_page_mapped(record));
    // The records past the first chunk lie in many 2 MiB blocks, not in a few heap allocations.
    std::set<uintptr_t> spans;
    for (const PoolInfo* record : in_blocks)
      spans.insert(reinterpret_cast<uintptr_t>(record) >> 21);
    EXPECT_GE(spans.size(), 7u) << spans.size();  // 23,000 records of 712 bytes: over 15 MiB
    const auto check = [&](const PoolMap& m, bool same_places) {
      ASSERT_EQ(m.entries.size(), kPools);
      uint32_t n = 0;
      for (const PoolInfo& info : m.entries) {
        ASSERT_EQ(info.address, addresses[n]) << n;
        ASSERT_EQ(info.pool.balance0, n);
        ASSERT_EQ(info.pool.trade_count, n * 3u);
        ASSERT_EQ(info.pool.hourly_candles[n % kHourlyCandleCount].open, n + 1);
        ASSERT_EQ(pool_by_key(held, m, addresses[n]) == records[n], same_places) << n;
        ++n;
      }
      ASSERT_EQ(n, kPools);
    };
    check(map, true);
    std::vector<const PoolInfo*> copy_blocks;
    {
      const PoolMap copy = map;
      check(copy, false);
      check(map, true);
      copy_blocks = pool_map_block_records(copy, kPools);
    }
    // The copy's blocks went back to the system with it.
    for (const PoolInfo* record : copy_blocks) EXPECT_FALSE(pool_map_page_mapped(record));
    PoolMap moved = std::move(map);
    check(moved, true);
    EXPECT_TRUE(map.entries.empty());
    EXPECT_EQ(pool_by_key(held, map, addresses[0]), nullptr);
    PoolViewFields again;
    again.balance1 = 9;
    ASSERT_TRUE(pool_map_store(held, map, addresses[0], again));
    ASSERT_EQ(map.entries.size(), 1u);
    EXPECT_EQ(map.entries.at(0).tvl, 9u);
    check(moved, true);
  }
  // The blocks moved along went back to the system with the map they were moved to.
  for (const PoolInfo* record : in_blocks) EXPECT_FALSE(pool_map_page_mapped(record));
}

// The order keeps what it holds and little more, whatever order the keys come in: a block that
// fills grows by a step, and the halves of a split keep only their keys.
TEST(TvlOrderRoom, HoldsItsKeysInLittleMoreThanTheirSize) {
  struct Case {
    const char* name;
    std::function<uint64_t(uint32_t)> tvl;  // of the key inserted n-th
  };
  std::mt19937_64 rng(21);
  const Case cases[] = {
      {"largest first", [](uint32_t n) { return uint64_t{1'000'000} - n; }},
      {"smallest first", [](uint32_t n) { return uint64_t{n} + 1; }},
      {"any order", [&rng](uint32_t) { return rng() % 1'000'000'000 + 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TvlOrder order;
    for (uint32_t n = 0; n < 20'000; ++n) order.insert({c.tvl(n), n});
    ASSERT_EQ(order.size(), 20'000u);
    EXPECT_LE(order.reserved(), order.size() + order.size() / 4) << order.reserved();
  }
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
