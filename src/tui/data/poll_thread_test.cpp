/*
 * Drives the polling rounds directly, without starting the thread's endless loop, against a local
 * node whose accounts, faults and airdrops are set through admin calls. Each test prepares the
 * node and a fresh state, runs a round or only its wallet step, then checks the state or the
 * requests the node recorded. The node object is shared through instance(), so tests that count
 * requests note how many there were beforehand and look only at later ones.
 */
#include "tui/data/poll_thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/accounts/farm_account.hpp"
#include "core/settings.hpp"
#include "support/account_fixtures.hpp"
#include "support/eventually.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "tui/data/loaders.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {
namespace {

using vmr::testing::fixture_key;
using vmr::testing::LocalNode;
using vmr::testing::node_account_json;
using vmr::testing::node_accounts_json;

class PollThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = tui_new_state(Network::Localhost);
    state_->rpc_url = node_.url();
  }

  PollThreadStart start() { return {state_.get(), default_program_id()}; }
  RpcClient client() { return RpcClient{node_.url()}; }
  void preload(const std::vector<std::string>& accounts) {
    node_.admin("accounts", node_accounts_json(accounts));
  }
  // Follows `n` wallets: fixture keys 0x30 + i, labelled "w<i>".
  void follow(size_t n) {
    // The key's number carries the wallet's index: polled_since takes 0x30 off the first key byte
    // to get it back, so 0x33 means wallet 3. Change both together.
    for (size_t i = 0; i < n; ++i) {
      FollowedWallet& w = follows_.wallets[i];
      w.address.assign(to_base58(fixture_key(static_cast<uint8_t>(0x30 + i))));
      w.label.assign("w" + std::to_string(i));
    }
    follows_.count = static_cast<uint8_t>(n);
    // The state only points at the fixture's record, so tests can read and edit follows_ directly
    // and see what the poll stored.
    state_->followed_wallet = &follows_;
  }
  // The wallets (as follow indexes) whose signatures were asked for since `from` requests.
  std::vector<size_t> polled_since(size_t from) {
    std::vector<size_t> out;
    const auto all = node_.requests();
    for (size_t k = from; k < all.size(); ++k) {
      const auto call = nlohmann::json::parse(all[k]);
      // A full round sends other requests too; only the signature queries say which wallet was
      // polled.
      if (call["method"] != "getSignaturesForAddress") continue;
      const auto key = pubkey_from_base58(call["params"][0].get<std::string>());
      out.push_back(key->bytes[0] - 0x30u);
    }
    return out;
  }
  std::string log_text(size_t k) {
    const EventLogEntry& e = state_->event_log.oldest(k);
    return std::string(e.text.data(), e.length);
  }

  LocalNode& node_ = LocalNode::instance();
  std::unique_ptr<AppState> state_;
  FollowedWallets follows_;
};

// The slot step clears the connected flag and the pools step, which runs later in the same round,
// sets it again. The slot stays 0 because the failed query stores nothing, and the failure is
// still logged.
TEST_F(PollThreadTest, FailedSlotThenPoolsLeavesConnectedSet) {
  const Pubkey pool = fixture_key(0x61);
  preload({node_account_json(pool, default_program_id(), vmr::testing::pool_account().bytes())});
  node_.admin("faults",
              R"({"method":"getSlot","rpcError":{"code":-32000,"message":"node is behind"}})");
  state_->reachable = true;

  poll_cycle(start());

  // pool_map_get asks for a held lock, so it is taken once the round has finished and released its
  // own.
  StateLock held(*state_);
  EXPECT_TRUE(state_->reachable);
  EXPECT_GT(state_->last_contact, 0);
  EXPECT_EQ(state_->current_slot, 0u);
  EXPECT_TRUE(pool_map_get(held, state_->pool_map, pool).has_value());
  ASSERT_GE(state_->event_log.count, 1);
  EXPECT_EQ(log_text(0), "RPC slot query failed");
  EXPECT_EQ(state_->event_log.oldest(0).level, kLogWarning);
}

TEST_F(PollThreadTest, ListsKeepTheirCapacityInTheNodesOrder) {
  std::vector<std::string> accounts;
  // Seventy farms are six more than the list's 64 places, so the cap must cut some off.
  for (uint8_t i = 0; i < 70; ++i) {
    vmr::testing::FarmFields f;
    f.reward_rate = 100 + i;
    accounts.push_back(node_account_json(fixture_key(static_cast<uint8_t>(0x80 + i)),
                                         default_program_id(),
                                         vmr::testing::farm_account(f).bytes()));
  }
  // A 120-byte account that is no farm is skipped.
  auto not_farm = vmr::testing::farm_account().bytes();
  // Only the first eight bytes change. The account keeps its size and still matches the size
  // query, so it is the parser that has to reject it.
  std::copy_n("NOTAFARM", 8, not_farm.begin());
  accounts.push_back(node_account_json(fixture_key(0x20), default_program_id(), not_farm));
  accounts.push_back(node_account_json(fixture_key(0x21), default_program_id(),
                                       vmr::testing::ml_brain_account().bytes()));
  preload(accounts);
  state_->ml_brains.push(fixture_key(0x22), MlBrain{});  // replaced, not kept

  poll_cycle(start());

  // The node's order is not assumed but asked for again, this time without a cap. The result also
  // shows that the false farm was dropped: 70 rows, not 71.
  auto listed =
      fetch_decoded_by_size(client(), default_program_id(), kFarmListDataSize, parse_farm_account);
  ASSERT_TRUE(listed.has_value());
  std::vector<Pubkey> farms;
  for (const auto& a : *listed) farms.push_back(a.address);
  ASSERT_EQ(farms.size(), 70u);
  StateLock held(*state_);
  ASSERT_EQ(state_->farms.count, 64u);
  for (size_t k = 0; k < 64; ++k) EXPECT_EQ(state_->farms.entries[k].address, farms[k]) << k;
  // The brain pushed before the round is gone because the list is cleared before the new rows go
  // in.
  ASSERT_EQ(state_->ml_brains.count, 1u);
  EXPECT_EQ(state_->ml_brains.entries[0].address, fixture_key(0x21));
  EXPECT_GT(state_->current_slot, 0u);
}

TEST_F(PollThreadTest, FollowRotationWithTenWallets) {
  follow(10);
  // The rotation starts at 0 and grows by four a call. In the last round it is 12, and 12 % 10
  // gives wallet 2 first.
  const std::vector<std::vector<size_t>> rounds = {
      {0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 0, 1}, {2, 3, 4, 5}};
  for (const auto& expected : rounds) {
    const size_t before = node_.requests().size();
    poll_followed_wallets(*state_, client());
    EXPECT_EQ(polled_since(before), expected);
  }
  // Four calls of four wallets: the stored rotation is not reduced by the wallet count.
  EXPECT_EQ(follows_.rotation, 16);
}

TEST_F(PollThreadTest, FollowedWalletsArePolledEverySecondCycle) {
  follow(1);
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    const size_t before = node_.requests().size();
    poll_cycle(start());
    // The counter is 0, 1 and 2 as the three rounds begin, and only the odd value polls the
    // wallet.
    EXPECT_EQ(polled_since(before).size(), cycle == 1 ? 1u : 0u);
  }
  EXPECT_EQ(state_->poll_cycle, 3);
}

TEST_F(PollThreadTest, OnlyNewTransactionsJoinTheFeed) {
  // Only the second wallet gets transfers, so the events must carry index 1 and label w1, which a
  // mix-up with the first wallet would not give.
  follow(2);
  const std::string wallet = std::string(follows_.wallets[1].address.view());
  uint64_t lamports = 1'000'000;
  auto airdrop = [&] {
    // A different amount each time, so that no two transfers are the same transaction.
    const auto reply = nlohmann::json::parse(node_.admin(
        "airdrop",
        R"({"address":")" + wallet + R"(","lamports":)" + std::to_string(++lamports) + "}"));
    return reply["signature"].get<std::string>();
  };
  const std::string first = airdrop();
  const std::string second = airdrop();

  poll_followed_wallets(*state_, client());
  ASSERT_EQ(follows_.feed.count, 2);
  // Newest first, as the node lists them.
  EXPECT_EQ(follows_.feed.oldest(0).signature.view(), second);
  EXPECT_EQ(follows_.feed.oldest(1).signature.view(), first);
  for (size_t k = 0; k < 2; ++k) {
    const FollowEvent& e = follows_.feed.oldest(k);
    EXPECT_EQ(e.wallet, 1);
    EXPECT_EQ(e.label.view(), "w1");
    EXPECT_TRUE(e.ok);
    EXPECT_GT(e.time, 0);
  }
  EXPECT_EQ(follows_.wallets[1].newest_signature.view(), second);

  // Both wallets are polled again: nothing new.
  poll_followed_wallets(*state_, client());
  // The stored mark now equals the first signature listed, so zero entries count as new.
  EXPECT_EQ(follows_.feed.count, 2);

  const std::string third = airdrop();
  poll_followed_wallets(*state_, client());
  ASSERT_EQ(follows_.feed.count, 3);
  // The node now lists third, second, first. The search stops at second, so one event is added,
  // after the two already in the feed.
  EXPECT_EQ(follows_.feed.oldest(2).signature.view(), third);
  EXPECT_EQ(follows_.wallets[1].newest_signature.view(), third);
}

TEST_F(PollThreadTest, AWalletReplacedDuringItsRequestGetsNothing) {
  follow(1);
  const std::string first = std::string(follows_.wallets[0].address.view());
  // Gives the old address a transaction, so that the feed would gain an event if the answer were
  // stored despite the replacement.
  node_.admin("airdrop", R"({"address":")" + first + R"(","lamports":1000000})");
  // The node holds its answer back; the wallet is replaced once the node has the request.
  node_.admin("faults", R"({"method":"getSignaturesForAddress","delayMs":2000})");
  std::thread poll([&] { poll_followed_wallets(*state_, client()); });
  const bool asked = testing::eventually([&] {
    for (const std::string& request : node_.requests()) {
      if (request.find("getSignaturesForAddress") != std::string::npos) return true;
    }
    return false;
  });
  {
    // The lock can be taken here while the answer is pending, because the poll does not hold it
    // during the request.
    StateLock held(*state_);
    follows_.wallets[0].address.assign(to_base58(fixture_key(0x3F)));
  }
  // Joined before the assertion: ASSERT_TRUE returns on failure, and destroying a thread that is
  // still joinable would terminate the program.
  poll.join();
  ASSERT_TRUE(asked);
  EXPECT_EQ(follows_.feed.count, 0);
  // The address check comes before both the feed and the mark are written, so neither may have
  // changed.
  EXPECT_TRUE(follows_.wallets[0].newest_signature.empty());
}

}  // namespace
}  // namespace vmr::tui
