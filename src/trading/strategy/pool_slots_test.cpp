/*
 * Checks slot placement directly and the loading of accounts through a local node. Most checks
 * build the expected VmState by hand and compare it whole, so a stray write to another slot or
 * balance fails too. In the fixture, put queues accounts, and fetch hands them to the node, runs
 * strategy_fetch_pools and keeps the count, the printed lines, the state and the fetched pools for
 * the test to examine.
 */
#include "trading/strategy/pool_slots.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/account_fixtures.hpp"
#include "support/captured_stderr.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/text_forms.hpp"

namespace vmr {
namespace {

using testing::AccountBuilder;
using testing::b58;
using testing::fixture_key;
using testing::put_candle;

// The values follow the member order of VmPoolSlot, so reordering that struct means reordering
// this list; the closing 1 is the present flag. The vaults come in separately because the spec
// holds what was asked for, not what the slot ends up with.
VmPoolSlot slot_of(const PoolSlotSpec& s, uint8_t vault_a, uint8_t vault_b) {
  return {s.reserve0, s.reserve1,  s.lp_supply, s.amp,   s.high,   s.low,
          s.fee_bps,  s.admin_pct, vault_a,     vault_b, s.paused, 1};
}

TEST(StrategyPoolSlots, SetPoolSlotPlacesVaultsAfterTheSlot) {
  // The fields all differ, so two of them swapped on the way into the slot would show.
  const PoolSlotSpec spec{.reserve0 = 10,
                          .reserve1 = 20,
                          .lp_supply = 30,
                          .amp = 40,
                          .high = 50,
                          .low = 60,
                          .fee_bps = 70,
                          .admin_pct = 80,
                          .paused = 1};
  struct Case {
    size_t slot;
    uint8_t vault_a, vault_b;  // asked for
    uint8_t want_a, want_b;    // kept
  };
  // Slot 13 is the last with room for both vaults, 14 has room for one and 15 for none; a vault
  // without room keeps 255.
  const Case cases[] = {
      {0, kVaultDefault, kVaultDefault, 1, 2},
      {3, kVaultDefault, kVaultDefault, 4, 5},
      {13, kVaultDefault, kVaultDefault, 14, 15},
      {14, kVaultDefault, kVaultDefault, 15, 255},
      {15, kVaultDefault, kVaultDefault, 255, 255},
      {6, 9, 200, 9, 200},  // given positions stay; one past 15 mirrors nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    // A fresh state for each case, since the comparison covers everything an earlier case would
    // have left behind.
    VmState state;
    PoolSlotSpec asked = spec;
    asked.vault_a = c.vault_a;
    asked.vault_b = c.vault_b;
    vm_set_pool_slot(state, c.slot, asked);
    VmState want;
    want.pools[c.slot] = slot_of(spec, c.want_a, c.want_b);
    // Positions such as 200 and 255 have no balance entry, so the expected state changes only for
    // those below the slot count.
    if (c.want_a < kVmSlotCount) want.balances[c.want_a] = 10;
    if (c.want_b < kVmSlotCount) want.balances[c.want_b] = 20;
    EXPECT_TRUE(state == want);
  }
  // A slot past 15 changes nothing.
  VmState state;
  // 16 is the first slot out of range, and 18 is what position 6 of a pool list would come to.
  vm_set_pool_slot(state, 16, spec);
  vm_set_pool_slot(state, 18, spec);
  EXPECT_TRUE(state == kZeroVmState);
}

TEST(StrategyPoolSlots, SyntheticPoolState) {
  VmState state;
  state.regs[2] = 9;  // a reset clears what an earlier run left
  reset_synthetic_pool_state(state, 5'000);
  EXPECT_EQ(state.acc, 5'000u);
  EXPECT_EQ(state.regs[2], 0u);
  for (uint8_t s = 0; s < kVmSlotCount; ++s) {
    // The plus turns the uint8_t into an int, so the trace shows a number and not a character.
    SCOPED_TRACE(+s);
    if (s < 14) {
      EXPECT_TRUE(state.pools[s] == slot_of(kSyntheticPool, s + 1, s + 2));
    } else {
      EXPECT_EQ(state.pools[s].present, 0);
    }
    // The first vault position is 1, belonging to slot 0, so balance 0 stays empty. Slot 13 is the
    // last one filled and reaches 14 and 15, which is why the others all hold a reserve.
    EXPECT_EQ(state.balances[s], s == 0 ? 0u : 1'000'000'000'000u);
  }
  EXPECT_EQ(kSyntheticPool.lp_supply, 2'000'000'000'000u);
  EXPECT_EQ(kSyntheticPool.fee_bps, 30);
  EXPECT_EQ(kSyntheticPool.admin_pct, 50);
  EXPECT_EQ(kSyntheticPool.amp, 100u);
}

// The `--pool` accounts read from the local node. The program in use is not the node's default,
// so that only the id handed in decides which pools are the program's.
class FetchPoolsTest : public ::testing::Test {
 protected:
  void SetUp() override { client_.url = node_.url(); }

  void put(const Pubkey& address, const Pubkey& owner, const std::vector<uint8_t>& data) {
    accounts_.push_back(testing::node_account_json(address, owner, data));
  }
  // Queued accounts are sent once and then dropped; with nothing queued the node is left as it is.
  // state_ and fetched_ are not cleared here, so a second call in one test would add to the first.
  uint8_t fetch(const std::vector<std::string_view>& texts) {
    if (!accounts_.empty()) node_.admin("accounts", testing::node_accounts_json(accounts_));
    accounts_.clear();
    // The capture starts after the node has been set up, so err_ holds what the loader printed.
    testing::CapturedStderr err;
    const uint8_t count = strategy_fetch_pools(client_, kProgram, state_, texts, fetched_);
    err_ = err.text;
    return count;
  }

  const Pubkey kProgram = fixture_key(0x70);  // 8Zv72jA9...
  const Pubkey kOther = fixture_key(0x71);    // 8dqQB2d9...

  testing::LocalNode& node_ = testing::LocalNode::instance();
  RpcClient client_;
  VmState state_;
  std::vector<FetchedPool> fetched_;
  std::vector<std::string> accounts_;
  std::string err_;
};

TEST_F(FetchPoolsTest, PoolsLoadAtThreeTimesTheirPositionAndOthersAreLinesOrSkipped) {
  // Pool 0: fee and admin share above their ranges, paused, candles giving a high and a low.
  testing::PoolFields a;
  a.fee_bps = 20'000;
  a.admin_fee = 150;
  a.paused = 1;
  AccountBuilder pool_a = testing::pool_account(a);
  put_candle(pool_a, false, 0, {1'000'000, 30'000, 20'000, 0, 5});
  put_candle(pool_a, false, 5, {950'000, 5'000, 60'000, 0, 5});
  put_candle(pool_a, false, 7, {500, 0, 600, 0, 1});  // falls below 0: no low of its own
  put_candle(pool_a, false, 23, {0, 65'000, 0, 0, 0});
  // Pool 1: no candle with an open price (one has volume but opened at 0).
  testing::PoolFields b;
  b.balance0 = 7;
  b.balance1 = 8;
  b.lp_supply = 9;
  b.amp = 1;
  AccountBuilder pool_b = testing::pool_account(b);
  // If the zero open were not skipped, this candle would give pool 1 a high of 40,000; the
  // expected slot has 0.
  put_candle(pool_b, false, 2, {0, 40'000, 1, 0, 3});

  const Pubkey pool_a_key = fixture_key(0x51), pool_b_key = fixture_key(0x52),
               short_pair = fixture_key(0x53), other_500 = fixture_key(0x54),
               foreign_pool = fixture_key(0x55), farm = fixture_key(0x56),
               missing = fixture_key(0x57);
  put(pool_a_key, kProgram, pool_a.bytes());
  put(pool_b_key, kProgram, pool_b.bytes());
  // 100 bytes is below the 176 that a pair needs, so the owner matches but nothing is loaded.
  put(short_pair, kMeteoraDlmmProgramId, AccountBuilder(100).bytes());
  // At 500 bytes this passes the 280-byte limit and reaches the pool parser, which turns it down.
  // It is the one account here that leaves no line.
  put(other_500, kOther, AccountBuilder(500).magic("POOLSWAP").bytes());
  // These bytes are a valid pool, so only the owner keeps them out of the state.
  put(foreign_pool, kOther, testing::pool_account().bytes());
  // The program's own account, but no pool. It is named with its owner because it is under the
  // size limit.
  put(farm, kProgram, testing::farm_account().bytes());

  // The order sets the positions, and with them the slots: pool_b is second and goes to slot 3.
  // The last word uses four characters that base58 leaves out, so it fails before any read.
  const std::string texts[] = {b58(pool_a_key),   b58(pool_b_key), b58(short_pair), b58(other_500),
                               b58(foreign_pool), b58(farm),       b58(missing),    "0OIl"};
  const std::vector<std::string_view> words(std::begin(texts), std::end(texts));
  EXPECT_EQ(fetch(words), 2);
  EXPECT_EQ(err_, "  slot 0: " + texts[0] +
                      " (bal0=1000000000 bal1=2000000000 amp=100 fee=10000bps PAUSED)\n"
                      "  slot 3: " +
                      texts[1] + " (bal0=7 bal1=8 amp=1 fee=4bps)\n" +
                      "  [6cGXszer] LbPair too short (100 bytes)\n"
                      "  [6k78Abas] Unknown account type (owner=8dqQB2d9)\n"
                      "  [6p2RJu3s] Unknown account type (owner=8Zv72jA9)\n"
                      "  Account not found: " +
                      texts[6] + "\n  Invalid address: <not an address: 4 characters>\n");

  // High and low: 1,000,000 + 30,000 from the first candle, 950,000 - 60,000 from the second.
  VmState want;
  want.pools[0] = {.reserve0 = 1'000'000'000,
                   .reserve1 = 2'000'000'000,
                   .lp_supply = 3'000'000'000,
                   .amp = 100,
                   .high = 1'030'000,
                   .low = 890'000,
                   .fee_bps = 10'000,
                   .admin_pct = 100,
                   .vault_a = 1,
                   .vault_b = 2,
                   .paused = 1,
                   .present = 1};
  want.pools[3] = {.reserve0 = 7,
                   .reserve1 = 8,
                   .lp_supply = 9,
                   .amp = 1,
                   .high = 0,
                   .low = 0,
                   .fee_bps = 4,
                   .admin_pct = 50,
                   .vault_a = 4,
                   .vault_b = 5,
                   .paused = 0,
                   .present = 1};
  // Only the vault positions of slots 0 and 3 carry balances; the slots' own positions stay at 0.
  want.balances[1] = 1'000'000'000;
  want.balances[2] = 2'000'000'000;
  want.balances[4] = 7;
  want.balances[5] = 8;
  EXPECT_TRUE(state_ == want);

  ASSERT_EQ(fetched_.size(), 2u);
  EXPECT_TRUE(fetched_[0].address == pool_a_key);
  // The fetched pool keeps the fee as read, although slot 0 above holds the capped 10,000.
  EXPECT_EQ(fetched_[0].pool.fee_bps, 20'000u);
  EXPECT_TRUE(fetched_[1].address == pool_b_key);
  EXPECT_EQ(fetched_[1].pool.balance0, 7u);
}

TEST_F(FetchPoolsTest, DlmmPairFillsTheDlmmSlotOfItsPosition) {
  const Pubkey pair = fixture_key(0x58), unread = fixture_key(0x59);
  // The negative bin id shows that the field is read as signed, and 25 is the bin step expected in
  // the printed line.
  put(pair, kMeteoraDlmmProgramId, AccountBuilder(904).u16(73, 25).i32(76, -4321).bytes());
  // The first read fails: the node answers it with an error.
  node_.admin("faults", R"({"method":"getAccountInfo","count":1,)"
                        R"("rpcError":{"code":-32000,"message":"down"}})");
  const std::string texts[] = {b58(unread), b58(pair)};
  const std::vector<std::string_view> words(std::begin(texts), std::end(texts));
  EXPECT_EQ(fetch(words), 1);
  EXPECT_EQ(err_, "  Failed to fetch: " + texts[0] + "\n  dlmm[1]: " + texts[1] +
                      " (active_bin_id=-4321 bin_step=25bps)\n");
  VmState want;
  // The index is the position in the list and not a count of loads: the failed read at position 0
  // leaves dlmm[0] empty and the pair stays at 1.
  want.dlmm[1] = {.value = -4321, .second = 0, .stale = 0, .present = 1};
  EXPECT_TRUE(state_ == want);
  // A pair counts as loaded, but only pools are appended to fetched_.
  EXPECT_TRUE(fetched_.empty());
}

}  // namespace
}  // namespace vmr
