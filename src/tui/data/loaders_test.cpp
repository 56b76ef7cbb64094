// The loaders against the local node: program accounts of one size, a failed listing, and the
// signing wallet's balances with their log lines.
#include "tui/data/loaders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/known_tokens.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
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
    set_sleeper_for_testing([](uint64_t) {});
  }
  void TearDown() override { set_sleeper_for_testing({}); }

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
  for (const Case c : {Case{256, 7}, Case{1024, 4}, Case{120, 2}, Case{77, 0}}) {
    SCOPED_TRACE(c.size);
    auto got = fetch_program_accounts_by_size(client_, default_program_id(), c.size);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), c.count);
    for (const ProgramAccount& a : *got) EXPECT_EQ(a.data.size(), c.size);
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
  EXPECT_FALSE(fetch_program_accounts_by_size(client_, default_program_id(), 1024));
  node_.admin("faults",
              R"({"method":"getProgramAccounts","count":1,"status":200,"body":"<html>"})");
  EXPECT_FALSE(fetch_program_accounts_by_size(client_, default_program_id(), 1024));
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
