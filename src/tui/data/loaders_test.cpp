// The loaders against the local node: program accounts of one size, a failed listing, and the
// signing wallet's balances with their log lines; and the pool rows of a listing read in pieces cut
// at every byte, stored as the accounts stored one by one are.
#include "tui/data/loaders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/known_tokens.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/reply_pieces.hpp"
#include "support/tui_state_fixture.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {
namespace {

using testing::TuiFixtureKeys;

class TuiLoaders : public ::testing::Test {
 protected:
  void SetUp() override {
    node_.reset();
    client_.url = node_.url();
    // The RPC retries' waits cost no time.
    client_.seams.sleeper = [](uint64_t) {};
  }

  void preload(const std::vector<std::string>& accounts) {
    node_.admin("accounts", testing::node_accounts_json(accounts));
  }
  // The event log's lines, oldest first, as "level:text".
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    StateLock held(*state_);
    for (size_t k = 0; k < state_->event_log.count; ++k) {
      const EventLogEntry& e = state_->event_log.oldest(k);
      lines.push_back(std::to_string(e.level) + ":" + std::string(e.text.data(), e.length));
    }
    return lines;
  }
  void give_wallet(const Pubkey& key) {
    state_->wallet_key = key;
    state_->has_wallet = true;
  }

  testing::LocalNode& node_ = testing::LocalNode::instance();
  RpcClient client_;
  std::unique_ptr<AppState> state_ = tui_new_state(Network::Localhost);
};

TEST_F(TuiLoaders, ProgramAccountsOfOneSizeWhateverTheirKind) {
  std::vector<std::string> accounts;
  for (const auto& a : testing::tui_fixture_accounts()) {
    accounts.push_back(testing::node_account_json(a.address, default_program_id(), a.data));
  }
  preload(accounts);

  struct Case {
    uint64_t size;
    size_t count;  // proposals, lotteries and CL positions are all 256 bytes
  };
  // Every account, whatever it holds: its size.
  const auto size_of = [](std::span<const uint8_t> data) { return std::optional(data.size()); };
  for (const Case c : {Case{256, 7}, Case{1024, 4}, Case{120, 2}, Case{77, 0}}) {
    SCOPED_TRACE(c.size);
    auto got = fetch_decoded_by_size(client_, default_program_id(), c.size, size_of);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), c.count);
    for (const auto& a : *got) EXPECT_EQ(a.account, c.size);
    EXPECT_NE(
        node_.last_request().find(R"("filters":[{"dataSize":)" + std::to_string(c.size) + "}]"),
        std::string::npos)
        << node_.last_request();
  }
}

TEST_F(TuiLoaders, FailedListingGivesNothing) {
  node_.admin(
      "faults",
      R"({"method":"getProgramAccounts","count":1,"rpcError":{"code":-32000,"message":"x"}})");
  EXPECT_FALSE(fetch_pool_rows(client_, default_program_id()));
  node_.admin(
      "faults",
      R"({"method":"getProgramAccounts","count":2,"rpcError":{"code":-32000,"message":"x"}})");
  EXPECT_FALSE(fetch_pool_map(*state_, client_, default_program_id()));
  EXPECT_FALSE(fetch_pool_changes(*state_, client_, default_program_id()));
  node_.admin("faults",
              R"({"method":"getProgramAccounts","count":1,"status":200,"body":"<html>"})");
  EXPECT_FALSE(fetch_decoded_by_size(client_, default_program_id(), 120, parse_farm_account));
}

TEST_F(TuiLoaders, PoolRowsAreThePoolsOfTheListingWithTheirFields) {
  std::vector<std::string> accounts;
  for (const auto& a : testing::tui_fixture_accounts()) {
    accounts.push_back(testing::node_account_json(a.address, default_program_id(), a.data));
  }
  preload(accounts);
  auto rows = fetch_pool_rows(client_, default_program_id());
  ASSERT_TRUE(rows);
  std::vector<ListedPool> got;
  ASSERT_TRUE(rows->for_each([&](const ListedPool& row) { got.push_back(row); }));
  // Each pool of the fixture once, in the node's order, with the fields its bytes hold.
  const auto fixture = testing::tui_fixture_accounts();
  const auto pools =
      static_cast<size_t>(std::count_if(fixture.begin(), fixture.end(), [](const auto& a) {
        return a.data.size() == kPoolAccountSize;
      }));
  ASSERT_EQ(got.size(), pools);
  for (const ListedPool& row : got) {
    const auto it = std::find_if(fixture.begin(), fixture.end(),
                                 [&](const auto& a) { return a.address == row.address; });
    ASSERT_NE(it, fixture.end());
    EXPECT_TRUE(row.fields == *parse_pool_view_fields(it->data));
    EXPECT_EQ(std::count_if(got.begin(), got.end(),
                            [&](const ListedPool& other) { return other.address == row.address; }),
              1);
  }
}

// A getProgramAccounts reply listing `elements` (listed_account_json texts).
std::string loaders_reply(const std::vector<std::string>& elements) {
  std::string out = R"({"jsonrpc":"2.0","result":[)";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ',';
    out += elements[i];
  }
  return out + R"(],"id":1})";
}

// What two pool maps hold, pool by pool in the map's order and in the TVL order, with their
// counters.
void loaders_expect_same_map(const StateLock& held, const PoolMap& got, const PoolMap& want) {
  ASSERT_EQ(got.entries.size(), want.entries.size());
  auto w = want.entries.begin();
  for (const PoolInfo& g : got.entries) {
    EXPECT_EQ(g.address, w->address);
    EXPECT_TRUE(g.pool == w->pool);
    EXPECT_EQ(g.tvl, w->tvl);
    EXPECT_EQ(g.symbol0_view(), w->symbol0_view());
    EXPECT_EQ(g.symbol1_view(), w->symbol1_view());
    EXPECT_EQ(g.decimals0, w->decimals0);
    EXPECT_EQ(g.decimals1, w->decimals1);
    ++w;
  }
  std::vector<Pubkey> got_order;
  std::vector<Pubkey> want_order;
  for (const PoolInfo& p : pools_by_tvl(held, got)) got_order.push_back(p.address);
  for (const PoolInfo& p : pools_by_tvl(held, want)) want_order.push_back(p.address);
  EXPECT_EQ(got_order, want_order);
  EXPECT_EQ(got.total_tvl, want.total_tvl);
  EXPECT_EQ(got.pools_added, want.pools_added);
  EXPECT_EQ(got.stable_pools, want.stable_pools);
  EXPECT_EQ(got.volatile_pools, want.volatile_pools);
  EXPECT_EQ(got.empty_pools, want.empty_pools);
  EXPECT_EQ(got.empty_now, want.empty_now);
}

// The loader's rows of a listing read in two pieces cut at every byte, and one byte at a time,
// stored into a map: the map the listed accounts make when each is stored as it stands
// (pool_map_upsert). Pools of known and unknown mints, an empty and a saturated one; a 1,024-byte
// account that is no pool is left out.
TEST_F(TuiLoaders, PoolRowsReadAtEveryCutStoreWhatTheAccountsDo) {
  testing::PoolFields known;
  known.mint0 = *pubkey_from_base58(find_known_token_by_symbol("USDC")->mint);
  known.mint1 = testing::fixture_key(0x9B);
  testing::PoolFields empty;
  empty.amp = 1;
  empty.balance0 = empty.balance1 = 0;
  testing::PoolFields saturated;
  saturated.balance0 = std::numeric_limits<uint64_t>::max();
  std::vector<uint8_t> not_a_pool = testing::pool_account().bytes();
  not_a_pool[0] = 'X';
  struct Listed {
    Pubkey address;
    Pubkey owner;
    std::vector<uint8_t> data;
  };
  const Pubkey program = default_program_id();
  const std::vector<Listed> listed = {
      {testing::fixture_key(0xC1), program, testing::pool_account(known).bytes()},
      {testing::fixture_key(0xC2), program, not_a_pool},
      {testing::fixture_key(0xC3), program, testing::pool_account(empty).bytes()},
      {testing::fixture_key(0xC5), program, testing::pool_account(saturated).bytes()},
  };
  std::vector<std::string> elements;
  PoolMap want;
  StateLock held(*state_);
  for (const Listed& a : listed) {
    elements.push_back(testing::listed_account_json(a.address, a.owner, a.data));
    if (a.owner == program) {
      ASSERT_TRUE(pool_map_upsert(held, want, a.address, a.data));
    }
  }
  ASSERT_EQ(want.entries.size(), 3u);
  const std::string body = loaders_reply(elements);

  ProgramAccountRowSink<ListedPool, decltype(listed_pool), PoolRows> sink(
      listed_pool, std::numeric_limits<size_t>::max());
  ProgramAccountsReader reader(program, sink);
  const auto expect_stored = [&](const std::string& how) {
    SCOPED_TRACE(how);
    const auto listing = sink.take();
    EXPECT_EQ(listing.listed, 4u);  // the account that is no pool too
    PoolMap got;
    EXPECT_EQ(store_pool_rows(held, got, listing.rows), 3u);
    loaders_expect_same_map(held, got, want);
  };
  // The same pieces read as the initial load reads them (each pool stored into a map of its own as
  // it arrives) and as a polling round does (each compared with a map that holds two of them, one
  // with another balance): the same map either way.
  const std::unique_ptr<AppState> reading = tui_new_state(Network::Localhost);
  testing::PoolFields moved = known;
  moved.balance1 += 1;
  const auto expect_as_arrived = [&](std::span<const size_t> cuts) {
    size_t firsts = 0;
    const std::function<void()> first = [&] { ++firsts; };
    PoolMapSink map_sink(*reading, first);
    ProgramAccountsReader map_reader(program, map_sink);
    ASSERT_TRUE(testing::read_in_pieces(map_reader, body, cuts));
    EXPECT_EQ(firsts, 1u);
    loaders_expect_same_map(held, map_sink.take(), want);

    {
      StateLock r(*reading);
      reading->pool_map = PoolMap{};
      ASSERT_TRUE(pool_map_upsert(r, reading->pool_map, listed[0].address,
                                  testing::pool_account(moved).bytes()));
      ASSERT_TRUE(pool_map_upsert(r, reading->pool_map, listed[2].address, listed[2].data));
      reading->pool_map.entries.at(1).updated_at = 0;
    }
    PoolChangeSink change_sink(*reading);
    ProgramAccountsReader change_reader(program, change_sink);
    ASSERT_TRUE(testing::read_in_pieces(change_reader, body, cuts));
    const PoolChanges changes = change_sink.take();
    EXPECT_EQ(changes.same, std::vector<uint32_t>{1});
    std::vector<Pubkey> changed;
    ASSERT_TRUE(
        changes.changed.for_each([&](const ListedPool& row) { changed.push_back(row.address); }));
    EXPECT_EQ(changed, (std::vector<Pubkey>{listed[0].address, listed[3].address}));
    StateLock r(*reading);
    EXPECT_EQ(store_pool_changes(r, reading->pool_map, changes), 3u);
    EXPECT_GT(reading->pool_map.entries.at(1).updated_at, 0);
    loaders_expect_same_map(held, reading->pool_map, want);
  };
  for (size_t cut = 0; cut <= body.size(); ++cut) {
    const std::array<size_t, 1> cuts{cut};
    ASSERT_TRUE(testing::read_in_pieces(reader, body, cuts)) << cut;
    expect_stored("cut at " + std::to_string(cut));
    {
      SCOPED_TRACE("as arrived, cut at " + std::to_string(cut));
      expect_as_arrived(cuts);
    }
    if (HasFailure()) return;
  }
  std::vector<size_t> every_byte(body.size() - 1);
  for (size_t i = 0; i < every_byte.size(); ++i) every_byte[i] = i + 1;
  ASSERT_TRUE(testing::read_in_pieces(reader, body, every_byte));
  expect_stored("one byte at a time");
  SCOPED_TRACE("as arrived, one byte at a time");
  expect_as_arrived(every_byte);
}

TEST_F(TuiLoaders, WalletBalancesKeepTheFirstThirtyTwoNonZeroAccounts) {
  const Pubkey wallet = TuiFixtureKeys::wallet();
  const Pubkey usdc = *pubkey_from_base58(find_known_token_by_symbol("USDC")->mint);
  std::vector<std::string> accounts;
  accounts.push_back(testing::node_account_json(wallet, kSystemProgramId, {}, 2'500'000'000));
  accounts.push_back(
      testing::node_account_json(usdc, kTokenProgramId, testing::spl_mint_account(6).bytes()));
  // 45 token accounts: every ninth is empty, the first holds USDC, the rest unknown mints of 5
  // decimals.
  for (uint8_t i = 0; i < 45; ++i) {
    Pubkey mint = testing::fixture_key(0x60);
    mint.bytes[0] = i;
    if (i == 0) {
      mint = usdc;
    } else {
      accounts.push_back(
          testing::node_account_json(mint, kTokenProgramId, testing::spl_mint_account(5).bytes()));
    }
    Pubkey account = testing::fixture_key(0x70);
    account.bytes[0] = i;
    const uint64_t amount = i % 9 == 4 ? 0 : 1000 + i;
    accounts.push_back(testing::node_account_json(
        account, kTokenProgramId, testing::spl_token_account(mint, wallet, amount).bytes()));
  }
  preload(accounts);
  // The node's own order, which the loader must keep.
  auto listed = rpc_get_token_accounts_by_owner(client_, wallet,
                                                {TokenAccountFilter::kProgramId, kTokenProgramId});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 45u);
  std::vector<TokenAccountEntry> want;
  for (const auto& e : *listed) {
    if (e.amount != 0 && want.size() < 32) want.push_back(e);
  }
  ASSERT_EQ(want.size(), 32u);

  give_wallet(wallet);
  load_wallet_balances(*state_, client_);
  EXPECT_EQ(state_->sol_balance, 2'500'000'000u);
  ASSERT_EQ(state_->token_balance_count, 32);
  for (size_t i = 0; i < 32; ++i) {
    SCOPED_TRACE(i);
    const TokenBalance& b = state_->token_balances[i];
    EXPECT_EQ(b.amount, want[i].amount);
    EXPECT_EQ(b.mint, want[i].mint);
    if (b.mint == usdc) {
      EXPECT_EQ(b.symbol_view(), "USDC");
      EXPECT_EQ(b.decimals, 6);
    } else {
      const std::string text = to_base58(b.mint);
      EXPECT_EQ(b.symbol_view(), text.substr(0, 4) + ".." + text.substr(text.size() - 2));
      EXPECT_EQ(b.decimals, 5);  // the node's, not 9
    }
  }
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"0:Loaded SOL balance", "0:Loaded 32 token balances"}));
}

TEST_F(TuiLoaders, FailedTokenFetchKeepsTheTableAndStillStoresSol) {
  const Pubkey wallet = TuiFixtureKeys::wallet();
  preload({testing::node_account_json(wallet, kSystemProgramId, {}, 7'000)});
  give_wallet(wallet);
  state_->token_balances[0].amount = 55;
  state_->token_balance_count = 1;
  node_.admin("faults", R"({"method":"getTokenAccountsByOwner","count":1,)"
                        R"("rpcError":{"code":-32000,"message":"x"}})");
  load_wallet_balances(*state_, client_);
  EXPECT_EQ(state_->sol_balance, 7'000u);
  EXPECT_EQ(state_->token_balance_count, 1);
  EXPECT_EQ(state_->token_balances[0].amount, 55u);
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"0:Loaded SOL balance", "1:Failed to fetch token accounts"}));

  // A failed balance read keeps the old balance; no non-zero account logs no count.
  node_.admin("faults", R"({"method":"getBalance","count":1,)"
                        R"("rpcError":{"code":-32000,"message":"x"}})");
  load_wallet_balances(*state_, client_);
  EXPECT_EQ(state_->sol_balance, 7'000u);
  EXPECT_EQ(state_->token_balance_count, 0);
  EXPECT_EQ(log_lines().back(), "1:Failed to fetch SOL balance");
  EXPECT_EQ(log_lines().size(), 3u);
}

TEST_F(TuiLoaders, NoWalletNoRequests) {
  load_wallet_balances(*state_, client_);
  EXPECT_TRUE(node_.requests().empty());
  EXPECT_TRUE(log_lines().empty());
}

}  // namespace
}  // namespace vmr::tui
