// The ML-brain tools: their instruction variants to exact bytes, their argument checks, and their
// sends as the local node records them.
#include "mcp/tools_ml.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/crypto.hpp"
#include "core/well_known.hpp"
#include "mcp/chain_tool_test_fixture.hpp"
#include "support/account_fixtures.hpp"
#include "support/instruction_expect.hpp"
#include "support/text_forms.hpp"

namespace vmr::testing {
namespace {

using mcp::tool_apply_ml_action;
using mcp::tool_config_ml_brain;
using mcp::tool_init_ml_brain;
using mcp::tool_log_ml_state;
using mcp::tool_train_ml_brain;
using nlohmann::json;

// The four keys come from different seeds, so a builder that swaps two accounts or takes the wrong
// program fails the match.
const Pubkey kMlProgram = test_key(0x90);
const Pubkey kMlBrain = test_key(0x21);
const Pubkey kMlPool = test_key(0x22);
const Pubkey kMlUser = test_key(0x23);

// One Instruction is reused for all four builders, from the longest data to shorter ones. Each
// builder therefore has to replace the accounts and the length left by the one before: config's 20
// bytes follow init's 72, and log's 8 follow train's 24.
TEST(MlToolInstructions, MatchTheirLayouts) {
  Instruction ix;
  mcp::ToolMlBounds bounds;
  bounds.is_stable = true;
  // Values such as 0x0102 have two different bytes, so the expected "0201" pins little-endian
  // order as well as position. The amplifications are ordinary numbers: 100 is 0x0064, sent as
  // 6400, and 5000 is 0x1388, sent as 8813.
  bounds.min_fee = 0x0102;
  bounds.max_fee = 0x0304;
  bounds.min_amp = 100;
  bounds.max_amp = 5000;
  bounds.fee_step = 0x0506;
  bounds.amp_step = 0xFFFF;
  mcp::tool_ml_init_ix(ix, kMlProgram, kMlBrain, kMlPool, kMlUser, bounds);
  EXPECT_TRUE(instruction_matches(
      ix, kMlProgram, {{kMlBrain, "sw"}, {kMlPool, "-"}, {kMlUser, "sw"}, {kSystemProgramId, "-"}},
      "72626C6D74696E69"  // tag
      "01"                // stable
      "0201"
      "0403"  // fees
      "6400"
      "8813"  // amplification as u16
      "0605"
      "FFFF"  // steps
      "00"
      "0000000000000000"
      "00CA9A3B00000000"
      "40420F0000000000"
      "40420F0000000000"
      "00CA9A3B00000000"
      "40420F0000000000"
      "0000"));
  // The length adds up as tag 8, stable 1, six u16 values 12, one zero byte, a zero u64 8, five
  // u64 values 40 and a last u16 2, which makes 72.
  EXPECT_EQ(ix.data_len, 72u);

  // The two switches differ, so passing them in the wrong order would show. The weights add up to
  // far more than 100 and are still encoded: the builder writes what it gets, and the sum is
  // checked in the tool. 300 is 0x012C, sent as 2C01.
  mcp::tool_ml_config_ix(ix, kMlProgram, kMlBrain, kMlPool, kMlUser, true, false,
                         {300, 250, 0x0102, 150, 0xFFFF});
  EXPECT_TRUE(instruction_matches(ix, kMlProgram, {{kMlBrain, "w"}, {kMlPool, "-"}, {kMlUser, "s"}},
                                  "6172626C6D676663"
                                  "01"
                                  "00"
                                  "2C01"
                                  "FA00"
                                  "0201"
                                  "9600"
                                  "FFFF"));

  // 65535 is the largest iteration count a u16 holds, and the time has eight different bytes, so a
  // truncated or reversed u64 cannot match. The six zero bytes between them bring the data to 8 +
  // 2 + 6 + 8 = 24 bytes.
  mcp::tool_ml_train_ix(ix, kMlProgram, kMlBrain, kMlPool, kMlUser, 65535, 0x0102030405060708);
  EXPECT_TRUE(instruction_matches(ix, kMlProgram, {{kMlBrain, "w"}, {kMlPool, "w"}, {kMlUser, "s"}},
                                  "006C6D6E69617274"
                                  "FFFF"
                                  "000000000000"
                                  "0807060504030201"));

  mcp::tool_ml_log_ix(ix, kMlProgram, kMlBrain, kMlPool, kMlUser);
  EXPECT_TRUE(instruction_matches(ix, kMlProgram, {{kMlBrain, "-"}, {kMlPool, "-"}, {kMlUser, "s"}},
                                  "6174736C6D676F6C"));
}

// Runs the tools against the local node with a preloaded brain. These tests preload nothing at
// pool_: its key is stored in the brain, and that is where the tools have to find it.
class MlToolsTest : public ChainToolTest {
 protected:
  const Pubkey brain_ = fixture_key(0x41);
  const Pubkey pool_ = fixture_key(0x42);

  // The fields are taken by value, so setting the pool leaves the caller's copy alone. The account
  // is stored as owned by the program under test, which the tools require before they parse it.
  void preload_brain(MlFields f) {
    f.pool = pool_;
    preload(brain_, program(), ml_brain_account(f).bytes());
  }
  // The arguments follow the order of MlWeights: stability, volume, traders, TVL, fees. All are
  // plain u16 values, so the compiler will not notice two of them swapped.
  static MlFields stored_weights(uint16_t s, uint16_t v, uint16_t t, uint16_t tvl, uint16_t fees) {
    MlFields f;
    f.w_stability = s;
    f.w_volume = v;
    f.w_traders = t;
    f.w_tvl = tvl;
    f.w_fees = fees;
    return f;
  }
  // The one protocol instruction of the last transaction sent.
  LoggedInstruction last_sent() {
    // GoogleTest allows its ASSERT macros only in functions that return void, so this one uses
    // EXPECT and returns an empty instruction when there is nothing to look at. The caller's
    // comparison of accounts and data then fails too, without indexing an empty list.
    auto txs = transactions();
    EXPECT_FALSE(txs.empty());
    if (txs.empty() || txs.back().instructions.empty()) return {};
    EXPECT_TRUE(txs.back().landed);
    EXPECT_EQ(txs.back().instructions.size(), 1u);
    return txs.back().instructions.back();
  }
};

// Calls the tools with one bad input per row and compares the whole reply. Rows that hold two
// faults pin which check comes first, for example an action of 99 without a brain, which must
// report the brain.
TEST_F(MlToolsTest, ArgumentChecks) {
  preload_brain(stored_weights(20, 20, 20, 20, 20));
  const std::string brain = b58(brain_);
  const std::string pool = b58(pool_);
  // A valid set of init arguments except that it names no key pair. Rows that must get past the
  // loading of the key add "keypair" themselves.
  json init = {
      {"pool", pool}, {"min_fee", 10}, {"max_fee", 100}, {"min_amp", 100}, {"max_amp", 5000}};
  // Changes are laid over a copy, so rows do not affect one another. A key that is already there
  // is replaced and a new one, such as "keypair", is added.
  auto init_with = [&](json changes) {
    json args = init;
    for (auto& [k, v] : changes.items()) args[k] = v;
    return args;
  };
  struct Case {
    std::string name;
    mcp::ToolHandler handler;
    json args;
    std::string reply;
  };
  // The text names the two maxima but not the minima, because the minima are bounded through them:
  // once min_fee <= max_fee holds and max_fee is at most 65535, min_fee fits as well.
  const std::string range = "max_fee, max_amp, fee_step and amp_step must be between 0 and 65535.";
  // The out-of-range rows matter because a plain cast to u16 would hide the error: 70000 would
  // become 4464, still above the min_amp of 100, and -1 would become 65535. The weight sum mixes
  // given and stored values: four stored weights of 20 plus a given w_fees of 50 make the 130 in
  // the reply.
  const std::vector<Case> cases = {
      {"init: no pool", tool_init_ml_brain, json::object(), "Missing required parameter: pool"},
      {"init: no min_fee",
       tool_init_ml_brain,
       {{"pool", pool}},
       "Missing required parameter: min_fee"},
      {"init: no max_fee",
       tool_init_ml_brain,
       {{"pool", pool}, {"min_fee", 1}},
       "Missing required parameter: max_fee"},
      {"init: no min_amp",
       tool_init_ml_brain,
       {{"pool", pool}, {"min_fee", 1}, {"max_fee", 2}},
       "Missing required parameter: min_amp"},
      {"init: no max_amp",
       tool_init_ml_brain,
       {{"pool", pool}, {"min_fee", 1}, {"max_fee", 2}, {"min_amp", 1}},
       "Missing required parameter: max_amp"},
      {"init: negative fee", tool_init_ml_brain, init_with({{"min_fee", -1}}),
       "min_fee and max_fee must be non-negative."},
      {"init: fees reversed", tool_init_ml_brain, init_with({{"min_fee", 101}}),
       "min_fee must be <= max_fee."},
      {"init: amp 0", tool_init_ml_brain, init_with({{"min_amp", 0}}),
       "min_amp and max_amp must be >= 1."},
      {"init: amps reversed", tool_init_ml_brain, init_with({{"min_amp", 5001}}),
       "min_amp must be <= max_amp."},
      {"init: no keypair", tool_init_ml_brain, init_with({{"keypair", "/nope.json"}}),
       "Failed to load keypair. Provide 'keypair' path or set VELMOR_KEYPAIR."},
      {"init: bad pool", tool_init_ml_brain, init_with({{"pool", "bad"}, {"keypair", user_.path}}),
       "Invalid pool address."},
      {"init: max_amp past u16", tool_init_ml_brain,
       init_with({{"max_amp", 70000}, {"keypair", user_.path}}), range},
      {"init: max_fee past u16", tool_init_ml_brain,
       init_with({{"max_fee", 65536}, {"keypair", user_.path}}), range},
      {"init: negative step", tool_init_ml_brain,
       init_with({{"fee_step", -1}, {"keypair", user_.path}}), range},
      {"init: amp step past u16", tool_init_ml_brain,
       init_with({{"amp_step", 65536}, {"keypair", user_.path}}), range},
      {"config: no brain", tool_config_ml_brain, json::object(),
       "Missing required parameter: brain"},
      {"config: no keypair",
       tool_config_ml_brain,
       {{"brain", brain}, {"keypair", "/nope.json"}},
       "Failed to load keypair. Provide 'keypair' path or set VELMOR_KEYPAIR."},
      {"config: bad brain",
       tool_config_ml_brain,
       {{"brain", "bad"}, {"keypair", user_.path}},
       "Invalid brain address."},
      {"config: no account",
       tool_config_ml_brain,
       {{"brain", b58(fixture_key(0x77))}, {"keypair", user_.path}},
       "ML Brain account not found."},
      {"config: weight past u16",
       tool_config_ml_brain,
       {{"brain", brain}, {"keypair", user_.path}, {"w_tvl", 65536}},
       "w_tvl must be between 0 and 65535."},
      {"config: negative weight",
       tool_config_ml_brain,
       {{"brain", brain}, {"keypair", user_.path}, {"w_stability", -1}},
       "w_stability must be between 0 and 65535."},
      {"config: the sum with the stored weights",
       tool_config_ml_brain,
       {{"brain", brain}, {"keypair", user_.path}, {"w_fees", 50}},
       "Reward weights must sum to 100, got 130."},
      {"train: no brain", tool_train_ml_brain, json::object(), "Missing required parameter: brain"},
      {"train: max_iters 0 before the key pair",
       tool_train_ml_brain,
       {{"brain", brain}, {"max_iters", 0}, {"keypair", "/nope.json"}},
       "max_iters must be between 1 and 65535."},
      {"train: max_iters past u16",
       tool_train_ml_brain,
       {{"brain", brain}, {"max_iters", 65536}},
       "max_iters must be between 1 and 65535."},
      {"apply: no brain comes first",
       tool_apply_ml_action,
       {{"action", 99}},
       "Missing required parameter: brain"},
      {"apply: no action",
       tool_apply_ml_action,
       {{"brain", brain}},
       "Missing required parameter: action (0-8)"},
      {"apply: -1",
       tool_apply_ml_action,
       {{"brain", brain}, {"action", -1}},
       "action must be 0-8 (0=HOLD, 1=FEE+, 2=FEE-, 3=AMP+, 4=AMP-, 5=FRM+, 6=FRM-, 7=LOT+, "
       "8=LOT-)."},
      {"apply: 9",
       tool_apply_ml_action,
       {{"brain", brain}, {"action", 9}},
       "action must be 0-8 (0=HOLD, 1=FEE+, 2=FEE-, 3=AMP+, 4=AMP-, 5=FRM+, 6=FRM-, 7=LOT+, "
       "8=LOT-)."},
      {"log: no brain", tool_log_ml_state, json::object(), "Missing required parameter: brain"},
  };
  // The trace adds the row's name to a failure, and EXPECT lets the remaining rows run after one
  // has failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.handler, c.args), c.reply);
  }
  // The node's list also holds simulations, as the dry run in the training test shows, so an empty
  // list means that no row got as far as simulating or sending.
  EXPECT_TRUE(transactions().empty());
}

// Uses the log tool to reach the three ways reading a brain can fail, since it needs no argument
// besides the brain and the key pair.
TEST_F(MlToolsTest, BrainReadFailures) {
  // The bytes are those of a valid brain and only the owner is wrong, so the refusal has to come
  // from the owner check. The second account has the right owner and fails in parsing instead.
  preload(brain_, fixture_key(0x99), ml_brain_account().bytes());
  preload(fixture_key(0x43), program(), ml_brain_account({}, 1191).bytes());
  const json args = with_keypair({{"brain", b58(brain_)}});
  EXPECT_EQ(call(tool_log_ml_state, args),
            "Account " + b58(brain_) + " is not owned by the program " + b58(program()) + ".");
  EXPECT_EQ(call(tool_log_ml_state, with_keypair({{"brain", b58(fixture_key(0x43))}})),
            "Failed to parse ML Brain data.");
  // The fault is set last because the two calls above need a working account read. The arguments
  // are those of the first call, so the changed reply shows that an RPC error is reported apart
  // from a wrong owner.
  node_.admin("faults",
              R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"busy"}})");
  EXPECT_EQ(call(tool_log_ml_state, args), "Failed to fetch brain data from RPC.");
}

// The brain's address comes from a key pair made during the call, so the test fixes the random
// bytes to know the address beforehand.
TEST_F(MlToolsTest, InitSendsTheBrainSignedByItsFreshKey) {
  random_ = [](std::span<uint8_t> seed) { std::ranges::fill(seed, uint8_t{0x77}); };
  // The same 32 bytes that the replaced random source hands out, turned into a key pair here to
  // get the address the tool must report.
  std::array<uint8_t, 32> seed{};
  seed.fill(0x77);
  const Pubkey brain = keypair_from_seed(seed)->public_key;
  const std::string reply = call(tool_init_ml_brain, with_keypair({{"pool", b58(pool_)},
                                                                   {"min_fee", 10},
                                                                   {"max_fee", 100},
                                                                   {"min_amp", 100},
                                                                   {"max_amp", 5000}}));
  // Drops the fixed source once the call is done, so the later steps do not depend on it.
  random_ = {};
  EXPECT_TRUE(reply.starts_with("ML Brain Address: " + b58(brain) +
                                "\n\nTransaction CONFIRMED\n\nSignature: "))
      << reply;
  const LoggedInstruction ix = last_sent();
  // The brain is logged as a signer beside the user: the account is new, and its own key has to
  // sign for it.
  EXPECT_EQ(ix.accounts, (std::vector<LoggedAccount>{{b58(brain), "sw"},
                                                     {b58(pool_), "-"},
                                                     {b58(user_.pubkey), "sw"},
                                                     {b58(kSystemProgramId), "-"}}));
  // Without "is_stable" the brain is volatile; the steps take their defaults 5 and 50.
  EXPECT_EQ(ix.data,
            "72626c6d74696e69"
            "00"
            "0a00"
            "6400"
            "6400"
            "8813"
            "0500"
            "3200"
            "00" +
                le_hex(0) + le_hex(1'000'000'000) + le_hex(1'000'000) + le_hex(1'000'000) +
                le_hex(1'000'000'000) + le_hex(1'000'000) + "0000");
  // Covers both signers, the user's key and the fresh brain key.
  EXPECT_TRUE(all_signatures_verified());
}

// Checks which values config sends when an argument is left out, and that an explicit false is not
// mistaken for a missing switch.
TEST_F(MlToolsTest, ConfigKeepsWhatIsNotGiven) {
  // The stored weights sum to 1000, not 100, so every row gives all five. With w_fees alone set to
  // 20 the sum would be 920 and the tool would refuse.
  MlFields f = stored_weights(300, 250, 200, 150, 100);
  struct Case {
    std::string name;
    uint8_t enabled, auto_apply;  // stored switches
    json args;
    std::string data;  // after the tag
  };
  // The first two rows leave the switches out over opposite stored values, so no fixed default
  // could satisfy both. The third stores both on and gives enabled as false, which must arrive as
  // 00 followed by 01. Weights of 0 are accepted as long as the sum is 100; 20 is sent as 1400 and
  // 100 as 6400.
  const std::vector<Case> cases = {
      {"switches left out keep the stored ones (on, on)",
       1,
       1,
       {{"w_stability", 20}, {"w_volume", 20}, {"w_traders", 20}, {"w_tvl", 20}, {"w_fees", 20}},
       "0101"
       "1400"
       "1400"
       "1400"
       "1400"
       "1400"},
      {"switches left out keep the stored ones (off, off)",
       0,
       0,
       {{"w_stability", 100}, {"w_volume", 0}, {"w_traders", 0}, {"w_tvl", 0}, {"w_fees", 0}},
       "0000"
       "6400"
       "0000"
       "0000"
       "0000"
       "0000"},
      {"switches given are sent",
       1,
       1,
       {{"enabled", false},
        {"auto_apply", true},
        {"w_stability", 100},
        {"w_volume", 0},
        {"w_traders", 0},
        {"w_tvl", 0},
        {"w_fees", 0}},
       "0001"
       "6400"
       "0000"
       "0000"
       "0000"
       "0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a reset node, so the reset must come before the airdrop and the
    // preload, which set up the payer's lamports and the row's brain again.
    node_.admin("reset");
    node_.admin("airdrop", R"({"address":")" + b58(user_.pubkey) + R"(","lamports":10000000000})");
    f.enabled = c.enabled;
    f.auto_apply = c.auto_apply;
    preload_brain(f);
    json args = with_keypair(c.args);
    args["brain"] = b58(brain_);
    const std::string reply = call(tool_config_ml_brain, args);
    EXPECT_TRUE(reply.starts_with("Transaction CONFIRMED")) << reply;
    const LoggedInstruction ix = last_sent();
    // The builder marks the user "s", yet the node logs "sw": the user pays the fee, and Solana
    // makes the fee payer a writable signer for the whole transaction.
    EXPECT_EQ(ix.accounts, (std::vector<LoggedAccount>{
                               {b58(brain_), "w"}, {b58(pool_), "-"}, {b58(user_.pubkey), "sw"}}));
    EXPECT_EQ(ix.data, "6172626c6d676663" + c.data);
  }
}

// No call here passes a pool, so the pool key in the logged accounts can only have come from the
// brain.
TEST_F(MlToolsTest, TrainApplyAndLogTakeThePoolFromTheBrain) {
  preload_brain({});
  const std::string brain = b58(brain_);
  const std::string pool = b58(pool_);
  const std::string user = b58(user_.pubkey);

  const std::string dry =
      call(tool_train_ml_brain, with_keypair({{"brain", brain}, {"dry_run", true}}));
  EXPECT_TRUE(dry.starts_with("Simulation: WOULD SUCCEED")) << dry;
  // ASSERT stops the test here if nothing was recorded, because the next line reads element 0. A
  // dry run still reaches the node, but as a simulation.
  ASSERT_EQ(transactions().size(), 1u);
  EXPECT_EQ(transactions()[0].kind, "simulate");

  // 65535 is the highest count the tool accepts, one below the 65536 refused in the argument
  // checks, and it must arrive whole as ffff.
  EXPECT_TRUE(call(tool_train_ml_brain, with_keypair({{"brain", brain}, {"max_iters", 65535}}))
                  .starts_with("Transaction CONFIRMED"));
  LoggedInstruction ix = last_sent();
  EXPECT_EQ(ix.accounts, (std::vector<LoggedAccount>{{brain, "w"}, {pool, "w"}, {user, "sw"}}));
  EXPECT_EQ(ix.data,
            "006c6d6e69617274"
            "ffff"
            "000000000000" +
                le_hex(kNow));

  node_.admin("advance", "{}");
  // Without max_iters the tool sends its default of 50, which is 0x0032 and so 3200 in the data.
  EXPECT_TRUE(call(tool_train_ml_brain, with_keypair({{"brain", brain}}))
                  .starts_with("Transaction CONFIRMED"));
  EXPECT_EQ(last_sent().data,
            "006c6d6e69617274"
            "3200"
            "000000000000" +
                le_hex(kNow));

  // 8 is the last valid action. The reply puts its name and number before the transaction's
  // result, and the data is the 8-byte tag with the action as a single byte.
  const std::string applied =
      call(tool_apply_ml_action, with_keypair({{"brain", brain}, {"action", 8}}));
  EXPECT_TRUE(applied.starts_with("Action: LOT- (8)\n\nTransaction CONFIRMED")) << applied;
  ix = last_sent();
  EXPECT_EQ(ix.accounts, (std::vector<LoggedAccount>{{brain, "w"}, {pool, "w"}, {user, "sw"}}));
  EXPECT_EQ(ix.data,
            "006c6d796c707061"
            "08");

  EXPECT_TRUE(call(tool_log_ml_state, with_keypair({{"brain", brain}}))
                  .starts_with("Transaction CONFIRMED"));
  ix = last_sent();
  // Logging writes to neither account, so brain and pool are both read-only here, while train and
  // apply take both as writable.
  EXPECT_EQ(ix.accounts, (std::vector<LoggedAccount>{{brain, "-"}, {pool, "-"}, {user, "sw"}}));
  EXPECT_EQ(ix.data, "6174736c6d676f6c");
  EXPECT_TRUE(all_signatures_verified());
}

}  // namespace
}  // namespace vmr::testing
