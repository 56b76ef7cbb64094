// The pool authority's subcommands as a user runs them against the local node: the exact
// instruction each one sends, the authority check that stops a foreign signer before anything is
// sent, dry runs, previews and the argument refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/crypto.hpp"
#include "core/pda.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"
#include "support/vmr_in_process.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// The one program id this file works with: preloaded accounts are owned by it, and the instruction
// a subcommand sends must name it.
const std::string kAdminProgram(kDefaultProgramIdText);
// A real mint address is needed here, because the fee preview takes its decimals from the mint.
// Fixture mints are unknown to it and fall back to 9.
constexpr std::string_view kUsdcMint = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

// Turns a fixture tag into the address text that the command line and the node's log use. The
// tests from here on take a different tag for each pool, absent address and oracle; the small tags
// 2 to 5 are the mints and the two fee source accounts that the withdraw-fee case expects of a
// default pool.
std::string key_text(uint8_t tag) { return to_base58(fixture_key(tag)); }

// A key pair made from a seed of 32 equal bytes, written as a keypair file.
struct TestWallet {
  Keypair keypair;
  std::string path;
  std::string address() const { return to_base58(keypair.public_key); }
};

// Builds the same key pair for the same fill byte on each call, so addresses are stable between
// runs; only the directory of the file is new. The stream closes when the function returns, so the
// file is complete before a command reads it.
TestWallet make_admin_wallet(uint8_t fill) {
  std::array<uint8_t, 32> seed{};
  seed.fill(fill);
  TestWallet w{*keypair_from_seed(seed), make_temp_dir() + "/id.json"};
  std::ofstream out(w.path);
  out << "[";
  for (size_t i = 0; i < w.keypair.secret.size(); ++i) {
    // The cast is needed because a uint8_t would be streamed as a character, while the keypair
    // file is a JSON array of decimal numbers.
    out << (i ? "," : "") << static_cast<int>(w.keypair.secret[i]);
  }
  out << "]";
  return w;
}

// One instruction of a recorded transaction: program, accounts with their flags in the message
// ("w", "s", "sw" or "-"), data as lower-case hex.
struct AdminIx {
  // Program and account keys are kept as text, as the node logs them, so they compare directly
  // with what key_text and address give. The order of the accounts is part of the comparison.
  std::string program;
  std::vector<std::pair<std::string, std::string>> accounts;
  std::string data;
};

// Flattens a logged transaction so that instructions can be compared as plain values. Instructions
// and accounts keep their order in the message.
std::vector<AdminIx> recorded_instructions(const nlohmann::json& tx) {
  std::vector<AdminIx> out;
  for (const auto& ix : tx["instructions"]) {
    AdminIx r{ix["programId"], {}, ix["data"]};
    for (const auto& index : ix["accounts"]) {
      // An instruction lists its accounts as indexes into the message's shared key table, and the
      // signer and writable flags live in that table. The flags therefore describe the whole
      // transaction and not what this one instruction asked for.
      const auto& key = tx["accountKeys"][index.get<size_t>()];
      std::string flags;
      // Signer is tested before writable, so an account with both reads "sw", the spelling the
      // expected tables use.
      if (key["signer"].get<bool>()) flags += "s";
      if (key["writable"].get<bool>()) flags += "w";
      r.accounts.emplace_back(key["pubkey"], flags.empty() ? "-" : flags);
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Transactions the node received of one kind ("simulate" or "send").
std::vector<nlohmann::json> transactions_of(const std::string& log, std::string_view kind) {
  std::vector<nlohmann::json> out;
  // The parsed document needs a name: looping over a member of a temporary would leave the loop
  // reading freed memory. Matches keep the order of the log, which is why callers take back() as
  // the latest transaction.
  const auto parsed = nlohmann::json::parse(log);
  for (const auto& tx : parsed["transactions"]) {
    if (tx["kind"] == kind) out.push_back(tx);
  }
  return out;
}

// Runs the pool subcommands inside the test process against one node shared by the tests. State
// lives in that node: a test preloads accounts, runs commands through vmr(), then reads the node's
// log to see what was requested, simulated and sent. The wallet belongs to the fixture object, so
// each test has its own file but the same address.
class PoolAdminCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The node is shared, so the reset must come before the airdrop and before a test's own
    // preloads. Tests that expect exact totals, such as one send or no requests, count from this
    // point.
    node_.reset();
    // Funds the signer, who also pays the fees, with 10000000000 lamports, which is 10 SOL.
    node_.admin("airdrop", R"({"address":")" + admin_.address() + R"(","lamports":10000000000})");
  }
  // Puts one account owned by the program on the node, with its data in base64. The owner is the
  // same for pool and farm accounts, so a refusal of the farm account can only come from its data.
  void preload(const std::string& address, const std::vector<uint8_t>& data) {
    node_.admin("accounts", R"([{"address":")" + address + R"(","owner":")" + kAdminProgram +
                                R"(","lamports":10000000,"data":")" + base64_encode(data) +
                                R"("}])");
  }
  // A pool whose authority is the test's admin wallet unless `f` says otherwise.
  PoolFields admin_pool() const {
    PoolFields f;
    // Only the authority differs from the default pool. Tests change further fields on the
    // returned copy before they encode it.
    f.authority = admin_.keypair.public_key;
    return f;
  }
  // The key pair flag goes after the given words, so the positions of the subcommand's own
  // arguments stay as the test wrote them. Pass false to show that a command gets by without a
  // wallet.
  VmrRun vmr(std::vector<std::string> args, bool with_keypair = true) {
    if (with_keypair) {
      args.push_back("--keypair");
      args.push_back(admin_.path);
    }
    // The node's URL is the only setting passed in, so a key pair can only come from the
    // arguments.
    return run_vmr_in_process(args, {{"VELMOR_RPC_URL", node_.url()}});
  }

  LocalNode& node_ = LocalNode::instance();
  const TestWallet admin_ = make_admin_wallet(0x5A);
};

// What lands for each subcommand: its one instruction, account by account with the flags the
// message gives them (the signer is also the fee payer, hence writable), and its data bytes.
TEST_F(PoolAdminCli, EachSubcommandSendsItsInstruction) {
  // The missing pool is never preloaded. The complete-auth case uses it to show that this
  // subcommand sends without reading the pool.
  const std::string pool = key_text(0x61), missing_pool = key_text(0x62);
  const std::string proposed = key_text(0x63), oracle = key_text(0x64);
  // One pool serves the whole table. The node records transactions but leaves this account as
  // preloaded: after the first pause case has sent its instruction, the "off" case still finds the
  // pool active.
  preload(pool, pool_account(admin_pool()).bytes());
  const std::string me = admin_.address();
  // The fees go to the signer's own associated token accounts, derived from the pool's two mints,
  // tags 2 and 3. The expected addresses are computed here and not copied from the command's
  // output.
  const std::string ata0 =
      to_base58(*derive_ata(admin_.keypair.public_key, fixture_key(2), kTokenProgramId));
  const std::string ata1 =
      to_base58(*derive_ata(admin_.keypair.public_key, fixture_key(3), kTokenProgramId));
  const std::string token_program = to_base58(kTokenProgramId);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> accounts;
    std::string data;
  };
  // The data is an 8-byte tag, 16 hex digits, followed by the arguments in little-endian order.
  // For update-fee 1000 the tail e803000000000000 is 0x3e8. For ramp-amp, a08601.. is 100000 and
  // 803a09.. is 604800. Options left out are sent as their defaults: plain set-circuit-breaker
  // ends in e803, 0a00, 28230000 and f0d20000, that is 1000, 10, 9000 and 54000. In set-oracle,
  // 2c01 is the default staleness of 300.
  const std::vector<Case> cases = {
      {{"update-fee", pool, "1000"}, {{pool, "w"}, {me, "sw"}}, "4a1f9d7c5b2e3a8fe803000000000000"},
      {{"update-fee", pool, "0"}, {{pool, "w"}, {me, "sw"}}, "4a1f9d7c5b2e3a8f0000000000000000"},
      {{"withdraw-fee", pool},
       {{pool, "w"},
        {key_text(4), "w"},
        {key_text(5), "w"},
        {ata0, "w"},
        {ata1, "w"},
        {me, "sw"},
        {token_program, "-"}},
       "f8e7b1c8a2d3e5f9"},
      // An active pool and no state word: the request toggles to paused.
      {{"pause", pool}, {{pool, "w"}, {me, "sw"}}, "c96e0d7e2b7675e001"},
      {{"pause", pool, "off"},
       {{pool, "w"}, {me, "sw"}},
       "c96e0d7e2b7675e0"},  // already active: never sent, see below
      {{"commit-amp", pool, "-k", admin_.path}, {{pool, "w"}, {me, "sw"}}, "c4e2b8a5f7e3d9c1"},
      {{"ramp-amp", pool, "100000", "604800"},
       {{pool, "w"}, {me, "sw"}},
       "6a8e2d7b3f5e1c9aa086010000000000803a090000000000"},
      {{"stop-ramp", pool}, {{pool, "w"}, {me, "sw"}}, "5310a215bb27943c"},
      {{"init-auth", pool, proposed},
       {{pool, "w"}, {me, "sw"}, {proposed, "-"}},
       "f4e8b1d3c9a7e2f5"},
      // The proposed authority signs; the pool is not read, so it need not exist.
      {{"complete-auth", missing_pool}, {{missing_pool, "w"}, {me, "sw"}}, "f5e1b9c7a4d2e8f6"},
      {{"cancel-auth", pool}, {{pool, "w"}, {me, "sw"}}, "f6e8b2d5c1a9e3f7"},
      // Each value as typed, to the widest of its field; a value that does not fit or read is
      // refused (see sending_words_cli_test.cpp), never sent as its default.
      {{"set-cb", pool, "--price-dev", "65535", "--volume-mult", "3", "--cooldown", "0",
        "--auto-resume", "100"},
       {{pool, "w"}, {me, "sw"}},
       "01cb01cb01cb01cbffff03000000000064000000"},
      {{"set-circuit-breaker", pool},
       {{pool, "w"}, {me, "sw"}},
       "01cb01cb01cb01cbe8030a0028230000f0d20000"},
      {{"reset-cb", pool}, {{pool, "w"}, {me, "sw"}}, "02cb02cb02cb02cb"},
      {{"set-rl", pool, "--max-vol", "5000000", "--max-swaps", "4294967295"},
       {{pool, "w"}, {me, "sw"}},
       "6c72016c72016c72404b4c0000000000ffffffff"},
      {{"set-rate-limit", pool, "--max-swaps", "12"},
       {{pool, "w"}, {me, "sw"}},
       "6c72016c72016c7200000000000000000c000000"},
      {{"set-oracle", pool, oracle, "--max-dev", "0"},
       {{pool, "w"}, {me, "sw"}, {oracle, "-"}},
       "040302016c63726f2c0100000000"},
  };
  for (const auto& c : cases) {
    // The third word is added because some subcommands appear twice, such as update-fee with 1000
    // and with 0. Short cases have no third word, hence the size check.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 2 ? c.args[2] : ""));
    // The log grows through the loop, so a case is judged by the difference it makes and not by
    // the total.
    const size_t sent_before = transactions_of(node_.log(), "send").size();
    std::vector<std::string> args = {"pool"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    VmrRun r = vmr(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto sent = transactions_of(node_.log(), "send");
    // A pool already in the requested state is a success with nothing sent. The rest of the loop
    // body must be skipped, since sent.back() would be the transaction of the case before.
    if (c.args.size() > 2 && c.args[2] == "off") {
      EXPECT_EQ(sent.size(), sent_before);
      EXPECT_TRUE(r.err.ends_with("\nPool is already in the target state.\n")) << r.err;
      continue;
    }
    // This has to be an ASSERT: without a new transaction, the checks below would read an older
    // one or an empty list.
    ASSERT_EQ(sent.size(), sent_before + 1) << r.err;
    EXPECT_TRUE(r.err.find("\n=== TRANSACTION CONFIRMED ===\n") != std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Next steps"), std::string::npos);
    const auto ixs = recorded_instructions(sent.back());
    ASSERT_EQ(ixs.size(), 1u);  // no priority fee: no compute-budget instructions
    EXPECT_EQ(ixs[0].program, kAdminProgram);
    // Comparing the whole list at once catches a missing or extra account, a wrong order and a
    // wrong flag.
    EXPECT_EQ(ixs[0].accounts, c.accounts);
    EXPECT_EQ(ixs[0].data, c.data);
    for (const auto& sig : sent.back()["signatures"]) EXPECT_TRUE(sig["verified"]);
  }
}

// A priority fee brings the compute-unit limit of the subcommand: 150000 for withdraw-fee, 100000
// for the others.
TEST_F(PoolAdminCli, PriorityFeeCarriesTheComputeUnitLimit) {
  const std::string pool = key_text(0x65);
  preload(pool, pool_account(admin_pool()).bytes());
  struct Case {
    std::string subcommand;
    std::string limit_data;
  };
  // Byte 02 is the compute-budget instruction that sets the unit limit, followed by a 32-bit
  // little-endian number: f0490200 is 0x249f0, or 150000, and a0860100 is 0x186a0, or 100000.
  const Case cases[] = {{"withdraw-fee", "02f0490200"}, {"stop-ramp", "02a0860100"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subcommand);
    VmrRun r = vmr({"pool", c.subcommand, pool, "--priority-fee", "7"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto ixs = recorded_instructions(transactions_of(node_.log(), "send").back());
    // The two compute-budget instructions come first, limit and then price, with the pool
    // instruction last.
    ASSERT_EQ(ixs.size(), 3u);
    EXPECT_EQ(ixs[0].data, c.limit_data);
    // Byte 03 sets the price per compute unit as a 64-bit little-endian number, here the 7 given
    // to --priority-fee.
    EXPECT_EQ(ixs[1].data, "030700000000000000");
    EXPECT_EQ(ixs[2].program, kAdminProgram);
  }
}

// A signer that is not the pool's authority is stopped after the pool read: nothing is simulated
// or sent, and not even a blockhash is asked for.
TEST_F(PoolAdminCli, ForeignSignerIsRefusedBeforeAnythingIsSent) {
  const std::string pool = key_text(0x66);
  PoolFields f = admin_pool();
  f.authority = fixture_key(0x77);
  f.paused = 1;  // a paused pool is still read: its authority must be able to unpause it
  preload(pool, pool_account(f).bytes());
  // complete-auth is left out because it does not read the pool and so has no authority to
  // compare. "pause off" is a real change on this paused pool, so it cannot end early as already
  // done. Where a second address is needed, the pool's own is used, since it only has to parse.
  const std::vector<std::vector<std::string>> cases = {
      {"update-fee", pool, "5"},
      {"withdraw-fee", pool},
      {"pause", pool, "off"},
      {"commit-amp", pool},
      {"ramp-amp", pool, "5", "86400"},
      {"stop-ramp", pool},
      {"init-auth", pool, pool},
      {"cancel-auth", pool},
      {"set-cb", pool},
      {"reset-cb", pool},
      {"set-rl", pool},
      {"set-oracle", pool, pool},
  };
  for (const auto& words : cases) {
    SCOPED_TRACE(words[0]);
    std::vector<std::string> args = {"pool"};
    args.insert(args.end(), words.begin(), words.end());
    // With this flag a simulation is the most a command would do, so the test shows that the
    // authority check comes before the simulation too.
    args.push_back("--dry-run");
    VmrRun r = vmr(args);
    EXPECT_EQ(r.exit_code, 1);
    // The full text is compared, which also shows that no preview is printed before the refusal.
    EXPECT_EQ(r.err, "Error: Wallet is not pool authority.\n       Pool authority: " +
                         key_text(0x77) + "\nerror: NotAuthority\n");
    const auto log = nlohmann::json::parse(node_.log());
    // The log keeps simulated and sent transactions in this one list, so an empty list rules out
    // both.
    EXPECT_TRUE(log["transactions"].empty());
    // The request list cannot be expected to be empty, because the pool read itself is in it. Each
    // request is searched for the blockhash call instead.
    for (const auto& request : log["requests"]) {
      EXPECT_EQ(request.get<std::string>().find("getLatestBlockhash"), std::string::npos);
    }
  }
}

// A dry run prints its preview, simulates once and sends nothing. The expected texts pin the
// wording, the column padding and the rounding of derived figures.
TEST_F(PoolAdminCli, DryRunsPreviewAndSimulateOnly) {
  const std::string pool = key_text(0x67), oracle = key_text(0x68);
  PoolFields f = admin_pool();
  // The fee and the amp are set so that the "Current" lines have known values to show: 30 bps as
  // 0.30% and an amp of 150.
  f.fee_bps = 30;
  f.amp = 150;
  preload(pool, pool_account(f).bytes());
  struct Case {
    std::vector<std::string> words;
    std::string preview;  // everything before the simulation report
  };
  // Precision differs by command: the fee has two decimals, so 1000 bps is 10.00%, while
  // deviations have one, so 5 bps, or 0.05%, shows as 0.1%. The default breaker values follow the
  // same 0.4 s slot: 9000 slots are 3600 s, or 60 min, and 54000 are 21600 s, or 6 hr. A rate
  // limit of 0 is worded as unlimited.
  const std::vector<Case> cases = {
      {{"update-fee", pool, "1000", "--dry-run"},
       "\n=== UPDATE FEE PREVIEW ===\nPool:        " + pool +
           "\nCurrent Fee: 30 bps (0.30%)\nNew Fee:     1000 bps (10.00%)\n"
           "Mode:        DRY RUN\n\n"},
      // "--dry-run" as word 2 names no state: the pool toggles, under a dry run.
      {{"pause", pool, "--dry-run"},
       "\n=== PAUSE POOL PREVIEW ===\nPool:          " + pool +
           "\nCurrent State: ACTIVE\nNew State:     PAUSED\nMode:          DRY RUN\n\n"},
      {{"ramp-amp", pool, "100000", "86400", "--dry-run"},
       "\n=== START AMP RAMPING ===\nPool:        " + pool +
           "\nCurrent Amp: 150\nTarget Amp:  100000\nDuration:    86400 seconds (1.0 days)\n"
           "Mode:        DRY RUN\n\n"},
      {{"commit-amp", pool, "--dry-run"},
       "\n=== COMMIT AMP CHANGE ===\nPool:        " + pool +
           "\nCurrent Amp: 150\n\nThis starts a 1-hour timelock. After the timelock expires,\n"
           "use 'ramp-amp' to begin the gradual amp change.\nMode:        DRY RUN\n\n"},
      {{"init-auth", pool, oracle, "--dry-run"},
       "\n=== INITIATE AUTHORITY TRANSFER ===\nPool:          " + pool +
           "\nCurrent Auth:  " + admin_.address() + "\nNew Authority: " + oracle +
           "\n\nThis starts a 1-hour timelock. After the timelock expires,\n"
           "the new authority must call 'complete-auth' to finalize.\n"
           "Mode:          DRY RUN\n\n"},
      {{"complete-auth", pool, "--dry-run"},
       "\n=== COMPLETE AUTHORITY TRANSFER ===\nPool:          " + pool +
           "\nNew Authority: " + admin_.address() +
           "\n\nThis will transfer pool authority to your wallet.\nMode:          DRY RUN\n\n"},
      {{"cancel-auth", pool, "--dry-run"},
       "\n=== CANCEL AUTHORITY TRANSFER ===\nPool: " + pool +
           "\n\nThis will cancel any pending authority transfer.\nMode: DRY RUN\n\n"},
      // 1000 slots at 0.4 s are 6.67 minutes; 100000 slots are 11.1 hours.
      {{"set-cb", pool, "--cooldown", "1000", "--auto-resume", "100000", "--price-dev", "5",
        "--dry-run"},
       "\n=== SET CIRCUIT BREAKER ===\nPool:           " + pool +
           "\nPrice Deviation: 5 bps (0.1%)\nVolume Mult:     10x\n"
           "Cooldown:        1000 slots (~7 min)\nAuto Resume:     100000 slots (~11 hr)\n"
           "Mode:            DRY RUN\n\n"},
      {{"set-cb", pool, "--dry-run"},
       "\n=== SET CIRCUIT BREAKER ===\nPool:           " + pool +
           "\nPrice Deviation: 1000 bps (10.0%)\nVolume Mult:     10x\n"
           "Cooldown:        9000 slots (~60 min)\nAuto Resume:     54000 slots (~6 hr)\n"
           "Mode:            DRY RUN\n\n"},
      {{"reset-cb", pool, "--dry-run"},
       "\n=== RESET CIRCUIT BREAKER ===\nPool: " + pool +
           "\n\nThis will reset the circuit breaker and resume normal operation.\n"
           "Mode: DRY RUN\n\n"},
      {{"set-rl", pool, "--dry-run"},
       "\n=== SET RATE LIMIT ===\nPool:       " + pool +
           "\nMax Volume: unlimited\nMax Swaps:  unlimited\n"
           "\nNote: Limits are per 5-minute epoch.\nMode:       DRY RUN\n\n"},
      {{"set-oracle", pool, oracle, "--max-dev", "0", "--max-staleness", "60", "--dry-run"},
       "\n=== SET ORACLE VALIDATION ===\nPool:          " + pool + "\nOracle:        " + oracle +
           "\nMax Staleness: 60 seconds\nMax Deviation: 0 bps (0.0%)\n"
           "\nSwaps will fail if price deviates more than 0.0% from oracle.\n"
           "Mode:          DRY RUN\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    std::vector<std::string> args = {"pool"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    VmrRun r = vmr(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The preview is matched from the first byte and the report must follow it directly, so a
    // stray warning before or between them fails the case.
    EXPECT_TRUE(
        r.err.starts_with(c.preview + "\n=== SIMULATION RESULT ===\nStatus:        SUCCESS\n"))
        << r.err;
    EXPECT_TRUE(r.err.ends_with("\nTransaction would succeed. Remove --dry-run to execute.\n"))
        << r.err;
  }
  // The totals are taken after the loop: no case sent a transaction, and each one simulated
  // exactly once.
  EXPECT_TRUE(transactions_of(node_.log(), "send").empty());
  EXPECT_EQ(transactions_of(node_.log(), "simulate").size(), cases.size());
}

// Fees are stored in raw units and shown scaled by the decimals of each mint. A pool with no fees
// ends early, with success and without a transaction.
TEST_F(PoolAdminCli, WithdrawFeePreviewScalesByKnownDecimals) {
  const std::string pool = key_text(0x69), empty_pool = key_text(0x6A);
  PoolFields f = admin_pool();
  f.mint0 = *pubkey_from_base58(kUsdcMint);  // 6 decimals; mint1 is unknown: 9
  // With 6 decimals, 2500000 raw is 2.5; with 9 decimals, 1500000000 raw is 1.5. Both are printed
  // with six places, so a mix-up of the two scales would show.
  f.admin_fee0 = 2'500'000;
  f.admin_fee1 = 1'500'000'000;
  preload(pool, pool_account(f).bytes());
  // The same fields are reused with only the fees cleared, so the second pool differs from the
  // first in nothing else.
  f.admin_fee0 = f.admin_fee1 = 0;
  preload(empty_pool, pool_account(f).bytes());

  VmrRun r = vmr({"pool", "withdraw-fee", pool});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("\n=== WITHDRAW FEE PREVIEW ===\nPool:         " + pool +
                                "\nAdmin Fee 0:  2.500000 (2500000 raw)\n"
                                "Admin Fee 1:  1.500000 (1500000000 raw)\n\n"
                                "  Pre-flight OK"))
      << r.err;

  // The empty pool gives the same answer with and without --dry-run; the flag only adds the Mode
  // line.
  for (const bool dry : {false, true}) {
    SCOPED_TRACE(dry);
    std::vector<std::string> args = {"pool", "withdraw-fee", empty_pool};
    if (dry) args.push_back("--dry-run");
    r = vmr(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "\n=== WITHDRAW FEE PREVIEW ===\nPool:         " + empty_pool +
                         "\nAdmin Fee 0:  0.000000 (0 raw)\nAdmin Fee 1:  0.000000 (0 raw)\n" +
                         (dry ? "Mode:         DRY RUN\n" : "") + "\nNo admin fees to withdraw.\n");
  }
  // Both totals come from the first command alone. The two runs on the empty pool added neither a
  // send nor a simulation.
  EXPECT_EQ(transactions_of(node_.log(), "send").size(), 1u);
  EXPECT_EQ(transactions_of(node_.log(), "simulate").size(), 1u);  // the real send's pre-flight
}

// Covers a pool that starts paused, the reverse of the pool in the instruction table: asking for
// "on" changes nothing, and no state word means the opposite of the current state.
TEST_F(PoolAdminCli, PauseFollowsThePoolState) {
  const std::string pool = key_text(0x6B);
  PoolFields f = admin_pool();
  f.paused = 1;
  preload(pool, pool_account(f).bytes());
  VmrRun r = vmr({"pool", "pause", pool, "on"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "\n=== PAUSE POOL PREVIEW ===\nPool:          " + pool +
                       "\nCurrent State: PAUSED\nNew State:     PAUSED\n\n"
                       "Pool is already in the target state.\n");
  r = vmr({"pool", "pause", pool});  // toggles a paused pool back to active
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto sent = transactions_of(node_.log(), "send");
  // The single send belongs to the toggle, which also proves that the "on" request before it sent
  // nothing.
  ASSERT_EQ(sent.size(), 1u);
  // The last byte is the requested state: 00 for active here, where the active pool in the
  // instruction table got 01 for paused.
  EXPECT_EQ(recorded_instructions(sent[0])[0].data, "c96e0d7e2b7675e000");
}

// Refusals that need no pool: each ends before any request reaches the node.
TEST_F(PoolAdminCli, ArgumentRefusalsAndMissingArguments) {
  const std::string pool = key_text(0x6C);
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    // Holds the message without the closing "error: <name>" line, which the loop works out and
    // appends.
    std::string err;
  };
  // The limits are tried just outside their range: 1001 bps, an amp of 0 and of 100001, 86399
  // seconds. The order of checks shows too: "100001 y" reports the duration, so both numbers are
  // read before either range is tested, and "x y" reports the first. "-5" reads as a number and
  // fails the minimum, while "ten" does not read. The characters of "0OIl" are not in the base58
  // alphabet, and a bad address is reported by its length only.
  const std::vector<Case> cases = {
      {{"update-fee", pool},
       1,
       "Error: Pool address and fee (in basis points) required\n"
       "Usage: vmr pool update-fee <pool> <fee_bps>\n       fee_bps: 0-1000 (0% to 10%)\n"},
      {{"update-fee", pool, "1001"}, 1, "Error: Fee cannot exceed 1000 bps (10%)\n"},
      {{"update-fee", pool, "ten"}, 1, "Error: Invalid fee 'ten' - must be a positive integer\n"},
      {{"update-fee", "0OIl", "5"},
       1,
       "Error: Invalid pool address '<not an address: 4 characters>'\n"},
      {{"withdraw-fee"}, 1, "Error: Pool address required\nUsage: vmr pool withdraw-fee <pool>\n"},
      {{"pause"}, 1, "Error: Pool address required\nUsage: vmr pool pause <pool> [on|off]\n"},
      {{"twap"},
       1,
       "Error: Pool address required\nUsage: vmr pool twap <pool> [window]\n"
       "       window: 1h, 4h, 24h, 7d (default: 24h)\n"},
      {{"twap", pool, "2d"}, 1, "Error: Invalid window '2d'. Use 1h, 4h, 24h, or 7d\n"},
      {{"commit-amp"},
       1,
       "Error: Pool address required\nUsage: vmr pool commit-amp <pool>\n"
       "\nThis starts the 1-hour timelock before amp ramping can begin.\n"},
      {{"ramp-amp", pool, "5"},
       1,
       "Error: Pool address, target amp, and duration required\n"
       "Usage: vmr pool ramp-amp <pool> <target_amp> <duration_seconds>\n"
       "       target_amp: 1-100000\n       duration: min 86400 (1 day)\n"},
      {{"ramp-amp", pool, "100001", "86400"},
       1,
       "Error: Target amp must be between 1 and 100,000\n"},
      {{"ramp-amp", pool, "0", "86400"}, 1, "Error: Target amp must be between 1 and 100,000\n"},
      {{"ramp-amp", pool, "5", "86399"},
       1,
       "Error: Duration must be at least 86400 seconds (1 day)\n"},
      {{"ramp-amp", pool, "5", "-5"},
       1,
       "Error: Duration must be at least 86400 seconds (1 day)\n"},
      {{"ramp-amp", pool, "x", "y"}, 1, "Error: Invalid target amp 'x'\n"},
      {{"ramp-amp", pool, "100001", "y"}, 1, "Error: Invalid duration 'y'\n"},
      {{"stop-ramp"}, 1, "Error: Pool address required\nUsage: vmr pool stop-ramp <pool>\n"},
      {{"init-auth", pool},
       1,
       "Error: Pool address and new authority required\n"
       "Usage: vmr pool init-auth <pool> <new_authority>\n"},
      {{"init-auth", pool, "not-a-key"},
       1,
       "Error: Invalid new authority address '<not an address: 9 characters>'\n"},
      {{"complete-auth"},
       1,
       "Error: Pool address required\nUsage: vmr pool complete-auth <pool>\n"
       "\nThis must be called by the new authority to complete the transfer.\n"},
      {{"cancel-auth"}, 1, "Error: Pool address required\nUsage: vmr pool cancel-auth <pool>\n"},
      {{"set-cb"},
       1,
       "Error: Pool address required\nUsage: vmr pool set-cb <pool> [options]\n"
       "       --price-dev <bps>   Price deviation trigger (default: 1000)\n"
       "       --volume-mult <n>   Volume multiplier trigger (default: 10)\n"
       "       --cooldown <slots>  Cooldown slots (default: 9000)\n"
       "       --auto-resume <s>   Auto-resume slots (default: 54000)\n"},
      {{"reset-cb"}, 1, "Error: Pool address required\nUsage: vmr pool reset-cb <pool>\n"},
      {{"reset-circuit-breaker"},
       1,
       "Error: Pool address required\nUsage: vmr pool reset-cb <pool>\n"},
      {{"set-rl"},
       1,
       "Error: Pool address required\nUsage: vmr pool set-rl <pool> [options]\n"
       "       --max-vol <amount>  Max volume per epoch (0 = unlimited)\n"
       "       --max-swaps <n>     Max swaps per epoch (0 = unlimited)\n"},
      {{"set-oracle", pool},
       1,
       "Error: Pool address and oracle address required\n"
       "Usage: vmr pool set-oracle <pool> <oracle> [options]\n"
       "       --max-staleness <s>  Max staleness in seconds (default: 300)\n"
       "       --max-dev <bps>      Max deviation in bps (default: 500)\n"},
      {{"set-oracle", pool, "0OIl"},
       1,
       "Error: Invalid oracle address '<not an address: 4 characters>'\n"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& w : c.words) trace += w + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> args = {"pool"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    // No key pair is given, so a refusal here also shows that the arguments are checked before a
    // wallet is asked for.
    VmrRun r = vmr(args, false);
    EXPECT_EQ(r.exit_code, c.exit_code);
    std::string expected = c.err;
    if (c.exit_code != 0) {
      // The quote mark matters: "address '" occurs only where a bad address is reported, while the
      // usage texts say "Pool address required" without one. A message with neither mark, such as
      // the one for window '2d', is an InvalidArgument.
      const bool address = c.err.find("address '") != std::string::npos;
      const bool missing = c.err.find("Usage:") != std::string::npos;
      expected += std::string("error: ") +
                  (address   ? "InvalidAddress"
                   : missing ? "MissingArgument"
                             : "InvalidArgument") +
                  "\n";
    }
    EXPECT_EQ(r.err, expected);
  }
  // The fixture's airdrop goes through the admin interface and is not logged as a request, so the
  // list is empty if no case contacted the node.
  EXPECT_TRUE(nlohmann::json::parse(node_.log())["requests"].empty());
}

// Covers failures after the arguments are accepted: no key pair, an unreadable one, a pool that is
// absent, of another kind, or cannot be fetched. Each ends with exit status 1 and the same closing
// error name, so only the message tells them apart.
TEST_F(PoolAdminCli, KeypairAndPoolReadFailures) {
  const std::string pool = key_text(0x6D), absent = key_text(0x6E), farm = key_text(0x6F);
  preload(pool, pool_account(admin_pool()).bytes());
  preload(farm, farm_account().bytes());
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      // update-fee words the missing key pair with the hint, the others without.
      {{"pool", "update-fee", pool, "5"},
       "Error: No keypair specified. Use --keypair or set in config.\n"},
      {{"pool", "set-rl", pool}, "Error: No keypair specified.\n"},
      {{"pool", "stop-ramp", pool, "-k", "/nonexistent/id.json"},
       "Error opening keypair file '/nonexistent/id.json': error.FileNotFound\n"
       "Error: Failed to load keypair: error.FileNotFound\n"},
      // update-fee does not take -k: it is refused before any key pair is read, with the global
      // flag's place.
      {{"pool", "update-fee", pool, "5", "-k", admin_.path},
       "Error: '-k' is a global flag: put it before the command word, e.g. vmr -k " + admin_.path +
           " pool update-fee\n"},
      {{"pool", "cancel-auth", absent, "--keypair", admin_.path}, "Error: Pool not found\n"},
      {{"pool", "cancel-auth", farm, "--keypair", admin_.path}, "Error: Invalid pool data\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    // Calls the runner directly because vmr() would add a key pair, and several cases depend on
    // its absence or on a different one.
    VmrRun r = run_vmr_in_process(c.args, {{"VELMOR_RPC_URL", node_.url()}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err + "error: InvalidArgument\n");
  }
  // The fault is set up after the loop, and for one call only, so that the cases above do not use
  // it up. The pool exists and the signer is its authority, so the failure can only come from this
  // fault. A node error reads as a failed fetch and not as "Pool not found".
  node_.admin(
      "faults",
      R"({"method":"getAccountInfo","count":1,"rpcError":{"code":-32000,"message":"down"}})");
  VmrRun r = vmr({"pool", "reset-cb", pool});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: Failed to fetch pool: error.NoResult\nerror: InvalidArgument\n");
  EXPECT_TRUE(nlohmann::json::parse(node_.log())["transactions"].empty());
}

// A scripted program error comes back through the send report and the exit status.
TEST_F(PoolAdminCli, OnChainRefusalIsReported) {
  const std::string pool = key_text(0x70);
  preload(pool, pool_account(admin_pool()).bytes());
  node_.admin("program-error", R"({"code":6001,"scope":"all"})");
  VmrRun r = vmr({"pool", "update-fee", pool, "10"});
  // Status 3 sets a transaction that failed on chain apart from the refusals before sending, which
  // exit with 1.
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.err.find("\n=== TRANSACTION FAILED ===\n"), std::string::npos) << r.err;
}

// The report averages hourly candles over the window and compares the result with the spot price.
// It needs no key pair, as both runs show.
TEST_F(PoolAdminCli, TwapReport) {
  const std::string pool = key_text(0x71), absent = key_text(0x72);
  PoolFields f;
  f.amp = 1;
  // Hour 2 is the newest candle, so a 4-hour window covers slots 2, 1, 0 and 23, wrapping round
  // the 24 hourly slots.
  f.hourly_index = 2;
  // The spot price follows from the balances: 1100000 / 1000000 is 1.1, chosen to equal the
  // average so that the deviation is +0.00%.
  f.balance0 = 1'000'000;
  f.balance1 = 1'100'000;
  AccountBuilder b = pool_account(f);
  // The priced candles in the window are 1.0, 1.2 and 1.1, scaled by 1e6, and average 1.1. Three
  // of four hours count, giving 3/4 and 75.0%. Counting the unpriced hour as zero would give
  // 0.825, and letting in slot 22 would give 2.075, so either mistake changes the result.
  put_candle(b, false, 2, {1'000'000, 0, 0, 0, 1});
  put_candle(b, false, 1, {0, 0, 0, 0, 3});  // traded but never priced: not counted
  put_candle(b, false, 0, {1'200'000, 0, 0, 0, 1});
  put_candle(b, false, 23, {1'100'000, 0, 0, 0, 1});
  put_candle(b, false, 22, {5'000'000, 0, 0, 0, 1});  // outside a 4-hour window
  preload(pool, b.bytes());

  // The extra word after the window is accepted and has no effect on the report.
  VmrRun r = vmr({"pool", "twap", pool, "4h", "ignored"}, false);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "\n=== TWAP ORACLE QUERY ===\nPool:   " + pool +
                       "\nWindow: 4 hours\nType:   Volatile\n\n"
                       "--- TWAP Results ---\n"
                       "TWAP Price:     1.100000 (scaled 1e6: 1100000)\n"
                       "Sample Count:   3/4\nConfidence:     75.0%\n"
                       "\nSpot Price:     1.100000\nTWAP Deviation: +0.00%\n");

  // The window "3" gets as far as the pool read, unlike "2d", which is refused before any request.
  // The message names the address, which the authority's subcommands leave out.
  r = vmr({"pool", "twap", absent, "3"}, false);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: Pool not found at " + absent + "\nerror: InvalidArgument\n");
}

}  // namespace
}  // namespace vmr::testing
