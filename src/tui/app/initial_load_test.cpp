// The initial load against the local node holding every kind of protocol account.
#include "tui/app/initial_load.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/program_accounts_reply.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/reply_pieces.hpp"
#include "support/tui_log_lines.hpp"
#include "support/tui_state_fixture.hpp"

namespace vmr::tui {
namespace {

class TuiInitialLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    node_.reset();
    client_.url = node_.url();
    // The RPC retries' waits cost no time.
    client_.seams.sleeper = [](uint64_t) {};
    std::vector<std::string> accounts;
    for (const auto& a : testing::tui_fixture_accounts()) {
      accounts.push_back(testing::node_account_json(a.address, default_program_id(), a.data));
      if (a.data.size() == 1024) {
        pool_listing_.push_back(
            testing::listed_account_json(a.address, default_program_id(), a.data));
      }
    }
    node_.admin("accounts", testing::node_accounts_json(accounts));
  }

  size_t program_account_requests() {
    size_t n = 0;
    for (const std::string& r : node_.requests()) {
      if (r.find("getProgramAccounts") != std::string::npos) ++n;
    }
    return n;
  }

  // The log of a load of the node's accounts: every kind in order, with its count.
  static std::vector<std::string> every_kind_lines() {
    return {
        "0:Loading data from RPC...", "0:Loaded 4 pools",         "0:Loaded 2 farms",
        "0:Loaded 3 proposals",       "0:Loaded 2 lotteries",     "0:Loaded 2 ML brains",
        "0:Loaded 2 CL pools",        "0:Loaded 2 CL positions",  "0:Loaded 2 migrations",
        "0:Loaded 2 orderbooks",      "0:Loaded 2 virtual pools", "0:Initial data load complete",
    };
  }

  testing::LocalNode& node_ = testing::LocalNode::instance();
  RpcClient client_;
  std::vector<std::string> pool_listing_;
  std::unique_ptr<AppState> state_ = tui_new_state(Network::Localhost);
};

TEST_F(TuiInitialLoad, EveryKindInOrderWithItsCount) {
  tui_load_initial_data(*state_, client_, default_program_id());

  EXPECT_EQ(testing::tui_log_lines(*state_), every_kind_lines());
  StateLock held(*state_);
  const AppState& s = *state_;
  EXPECT_EQ(s.pool_map.entries.size(), 4u);
  EXPECT_EQ(s.farms.count, 2u);
  EXPECT_EQ(s.proposals.count, 3u);
  EXPECT_EQ(s.lotteries.count, 2u);
  EXPECT_EQ(s.ml_brains.count, 2u);
  EXPECT_EQ(s.cl_pools.count, 2u);
  EXPECT_EQ(s.cl_positions.count, 2u);
  EXPECT_EQ(s.migrations.count, 2u);
  EXPECT_EQ(s.orderbooks.count, 2u);
  // The free slot (pool id 0) is left out; the header is the global account's.
  ASSERT_TRUE(s.vpools.loaded);
  EXPECT_EQ(s.vpools.global.total_slots, 3u);
  ASSERT_EQ(s.vpools.slot_count, 2u);
  EXPECT_NE(s.vpools.slots[0].slot.pool_id, 0u);
  EXPECT_NE(s.vpools.slots[1].slot.pool_id, 0u);
  EXPECT_TRUE(s.vpools.slots[0].present && s.vpools.slots[1].present);
  EXPECT_FALSE(s.vpools.slots[2].present);
  EXPECT_TRUE(s.reachable);
  EXPECT_FALSE(s.loading);
  EXPECT_GT(s.last_contact, 0);
  EXPECT_TRUE(s.load_error.empty());
  // Migrations are asked for by size and magic, the virtual pools by magic alone.
  const std::vector<std::string> requests = node_.requests();
  EXPECT_NE(
      requests.end(), std::find_if(requests.begin(), requests.end(), [](const std::string& r) {
        return r.find(R"({"dataSize":512},{"memcmp":{"offset":0,"bytes":")") != std::string::npos;
      }));
  // Proposals, lotteries and CL positions, all of 256 bytes, come from one listing of that size.
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const std::string& r) {
                            return r.find(R"("filters":[{"dataSize":256}])") != std::string::npos;
                          }),
            1);
}

// When the one listing of the 256-byte kinds fails, none of the three has rows; each still logs
// its count in its place and the rest loads.
TEST_F(TuiInitialLoad, FailedSharedListingLeavesItsThreeKindsEmpty) {
  node_.admin("faults", R"({"method":"getProgramAccounts","count":1,"dataSize":256,)"
                        R"("rpcError":{"code":-32000,"message":"x"}})");
  tui_load_initial_data(*state_, client_, default_program_id());
  std::vector<std::string> want = every_kind_lines();
  want[3] = "0:Loaded 0 proposals";
  want[4] = "0:Loaded 0 lotteries";
  want[7] = "0:Loaded 0 CL positions";
  EXPECT_EQ(testing::tui_log_lines(*state_), want);
  StateLock held(*state_);
  EXPECT_EQ(state_->proposals.count, 0u);
  EXPECT_EQ(state_->lotteries.count, 0u);
  EXPECT_EQ(state_->cl_positions.count, 0u);
  EXPECT_EQ(state_->cl_pools.count, 2u);
}

TEST_F(TuiInitialLoad, FailedFarmRequestSaysNoFarmsAndTheRestLoads) {
  node_.admin("faults", testing::program_accounts_reply_fault(pool_listing_));
  // The other kinds are asked for side by side: the fault picks the farms' request by its size.
  node_.admin("faults", R"({"method":"getProgramAccounts","count":1,"dataSize":120,)"
                        R"("rpcError":{"code":-32000,"message":"x"}})");
  tui_load_initial_data(*state_, client_, default_program_id());
  const std::vector<std::string> lines = testing::tui_log_lines(*state_);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "0:Loaded 4 pools");
  EXPECT_EQ(lines[2], "1:No farms found");
  EXPECT_EQ(lines[3], "0:Loaded 3 proposals");
  EXPECT_EQ(lines.back(), "0:Initial data load complete");
  StateLock held(*state_);
  EXPECT_EQ(state_->farms.count, 0u);
  EXPECT_EQ(state_->orderbooks.count, 2u);
}

TEST_F(TuiInitialLoad, FailedPoolRequestLoadsNothingElse) {
  node_.admin(
      "faults",
      R"({"method":"getProgramAccounts","count":1,"rpcError":{"code":-32000,"message":"x"}})");
  tui_load_initial_data(*state_, client_, default_program_id());
  EXPECT_EQ(testing::tui_log_lines(*state_),
            (std::vector<std::string>{"0:Loading data from RPC...", "2:RPC pool load failed"}));
  EXPECT_EQ(program_account_requests(), 1u);
  StateLock held(*state_);
  EXPECT_EQ(state_->load_error.view(), "Failed to load pools");
  EXPECT_FALSE(state_->reachable);
  EXPECT_FALSE(state_->loading);
  EXPECT_TRUE(state_->pool_map.entries.empty());
  EXPECT_EQ(state_->farms.count, 0u);
}

// A pool reply that breaks off after some pools is a failed request: none of the pools read before
// the break are stored.
TEST_F(TuiInitialLoad, PoolReplyCutShortStoresNoPool) {
  std::string body = R"({"jsonrpc":"2.0","result":[)";
  for (size_t i = 0; i < pool_listing_.size(); ++i) body += (i ? "," : "") + pool_listing_[i];
  body += ",";  // the next element never comes
  const nlohmann::json fault = {
      {"method", "getProgramAccounts"}, {"count", 1}, {"status", 200}, {"body", body}};
  node_.admin("faults", fault.dump());
  tui_load_initial_data(*state_, client_, default_program_id());
  EXPECT_EQ(testing::tui_log_lines(*state_),
            (std::vector<std::string>{"0:Loading data from RPC...", "2:RPC pool load failed"}));
  StateLock held(*state_);
  EXPECT_TRUE(state_->pool_map.entries.empty());
  EXPECT_EQ(state_->load_error.view(), "Failed to load pools");
}

// The virtual-pool listing's row read in pieces cut every 997 bytes and one byte at a time: the
// launches of the global account decoded whole, whatever the cuts; an account before it that is
// no global account is passed over.
TEST(TuiInitialLoadRows, VirtualPoolLaunchesReadInPieces) {
  const Pubkey program = default_program_id();
  testing::VpoolSlotFields active;
  testing::VpoolSlotFields free_slot;
  free_slot.pool_id = 0;
  testing::VpoolSlotFields second;
  second.pool_id = 7;
  testing::VpoolHeaderFields header;
  header.total_slots = 3;
  const std::vector<uint8_t> global =
      testing::vpool_global_account(header, {active, free_slot, second}).bytes();
  std::vector<uint8_t> not_global = global;
  not_global[0] = 'X';
  const std::string body =
      R"({"jsonrpc":"2.0","result":[)" +
      testing::listed_account_json(testing::fixture_key(0xA1), program, not_global) + "," +
      testing::listed_account_json(testing::fixture_key(0xA0), program, global) + R"(],"id":1})";
  ProgramAccountView view;
  view.pubkey = testing::fixture_key(0xA0);
  view.owner = program;
  view.data = global;
  const std::optional<VirtualPools> want = vpool_launches(view);
  ASSERT_TRUE(want);
  ASSERT_EQ(want->slot_count, 2u);
  EXPECT_EQ(want->slots[1].slot.pool_id, 7u);

  ProgramAccountRowSink<VirtualPools, decltype(vpool_launches)> sink(vpool_launches, 1);
  ProgramAccountsReader reader(program, sink);
  const auto expect_launches = [&](const std::string& how) {
    SCOPED_TRACE(how);
    const auto listing = sink.take();
    EXPECT_EQ(listing.listed, 2u);
    ASSERT_EQ(listing.rows.size(), 1u);
    const VirtualPools& got = listing.rows.front();
    EXPECT_TRUE(got.loaded);
    EXPECT_EQ(got.global.total_slots, want->global.total_slots);
    EXPECT_EQ(got.global.fee_balance, want->global.fee_balance);
    ASSERT_EQ(got.slot_count, want->slot_count);
    for (size_t i = 0; i < got.slot_count; ++i) {
      EXPECT_EQ(got.slots[i].slot.pool_id, want->slots[i].slot.pool_id);
      EXPECT_EQ(got.slots[i].slot.sol_raised, want->slots[i].slot.sol_raised);
      EXPECT_TRUE(got.slots[i].present);
    }
  };
  for (size_t cut = 0; cut <= body.size(); cut += 997) {
    const std::array<size_t, 1> cuts{cut};
    ASSERT_TRUE(testing::read_in_pieces(reader, body, cuts)) << cut;
    expect_launches("cut at " + std::to_string(cut));
    if (HasFailure()) return;
  }
  std::vector<size_t> every_byte(body.size() - 1);
  for (size_t i = 0; i < every_byte.size(); ++i) every_byte[i] = i + 1;
  ASSERT_TRUE(testing::read_in_pieces(reader, body, every_byte));
  expect_launches("one byte at a time");
}

}  // namespace
}  // namespace vmr::tui
