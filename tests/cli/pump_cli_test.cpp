// `vmr pump quote`, `buy` and `sell` as processes against the local node, where PumpFun is stood
// in for (its trades need an allowed fee recipient at account 1; a buy credits and a sell debits
// the user's token account) and the product-service stand-in answers the fee tuple.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cli/pool_trade_fixture.hpp"
#include "pool/zero_quote.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/loopback_http.hpp"
#include "support/node_log.hpp"
#include "support/service_stand_in.hpp"
#include "support/vmr_in_process.hpp"
#include "trading/pump/ride.hpp"

namespace vmr::testing {
namespace {

bool err_has(const std::string& text, std::string_view piece) {
  return text.find(piece) != std::string::npos;
}

size_t occurrences(const std::string& text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// PumpFun's ids, as the outside program has them.
constexpr Pubkey kPumpProgramId = pubkey_literal("6EF8rrecthR5Dkzon8Nwu78hRvfCKubJ14M5uBEwF6P");
constexpr Pubkey kPumpGlobalAccount =
    pubkey_literal("4wTV1YmiEkRvAtNtsSGPtUrqRYQMe5SKy2uB4Jjaxnjf");
constexpr Pubkey kPumpFixedAccountC =
    pubkey_literal("Ce6TQqeHC9p8KetsN6JsjHK7UTZk7nasjjnr7XxXp9F1");
constexpr Pubkey kPumpFeeConfig = pubkey_literal("8Wf5TiAheLUqBrKXeYg2JtAFFMWtKdG2BSFgqUcPVwTt");
constexpr Pubkey kPumpFeeProgram = pubkey_literal("pfeeUxB6jkeY1Hxd7CsFCAjcbHA9rWtchMGdZ6VojVZ");
constexpr Pubkey kPumpFixedSellAccountS =
    pubkey_literal("3ZK4dJGJu68suadEYhFAd21opCdaRY5BspaWF8SpsPqt");
// The second built-in fee recipient: the third candidate when the global account names one.
constexpr std::string_view kThirdCandidate = "GesfTA3X2arioaHp8bbKdjG9vJtskViWACZoYvxp4twS";

constexpr uint64_t kVirtualTokens = 1'073'000'000'000'000;
constexpr uint64_t kVirtualSol = 30'000'000'000;
// 1 SOL on that curve: 95 % of 34,612,903,225,807 tokens, and 1.5 SOL at most.
constexpr uint64_t kMinTokens = 32'882'258'064'516;
constexpr uint64_t kMaxSolCost = 1'500'000'000;

class PumpCli : public PoolTradeFixture {
 protected:
  const Pubkey spl_mint = fixture_key(0xD1), t22_mint = fixture_key(0xD2);
  const Pubkey global_fee = fixture_key(0xC1), graduated = fixture_key(0xC2);
  const Pubkey cv = fixture_key(0xC3), f14 = fixture_key(0xC4), f15 = fixture_key(0xC5);
  const Pubkey seller = fixture_key(0xC6);
  // The global account's recipient and the first built-in are refused; the third candidate passes.
  const std::string allowed = std::string(kThirdCandidate);

  void SetUp() override {
    PoolTradeFixture::SetUp();
    node_.admin("pump",
                R"({"program":")" + b58(kPumpProgramId) + R"(","allowed":[")" + allowed + R"("]})");
    preload(kPumpGlobalAccount, kPumpProgramId, AccountBuilder(73).key(41, global_fee).bytes());
    preload(spl_mint, kTokenProgramId, spl_mint_account(6).bytes(), 1'461'600);
    preload(t22_mint, kToken2022ProgramId, spl_mint_account(6).bytes(), 1'461'600);
    for (const Pubkey& mint : {spl_mint, t22_mint})
      preload(curve(mint), kPumpProgramId, curve_bytes(0));
    preload(graduated, kPumpProgramId, curve_bytes(1));
  }

  static std::vector<uint8_t> curve_bytes(uint8_t complete) {
    return AccountBuilder(81).u64(8, kVirtualTokens).u64(16, kVirtualSol).u8(48, complete).bytes();
  }
  static Pubkey curve(const Pubkey& mint) {
    const std::array seeds = {PdaSeed::text("bonding-curve"), PdaSeed::key(mint)};
    return find_program_address(seeds, kPumpProgramId)->address;
  }
  static Pubkey program_of(const Pubkey& mint, const Pubkey& t22) {
    return mint == t22 ? kToken2022ProgramId : kTokenProgramId;
  }
  Pubkey user_ata(const Pubkey& mint) const {
    return derive_ata(user, mint, program_of(mint, t22_mint)).value();
  }
  void give_tokens(const Pubkey& mint, uint64_t amount) {
    preload(user_ata(mint), program_of(mint, t22_mint),
            spl_token_account(mint, user, amount).bytes(), 2'039'280);
  }
  // The user's token balance, or nothing when the account is gone.
  std::optional<uint64_t> balance(const Pubkey& mint) {
    const auto reply = nlohmann::json::parse(
        node_rpc(R"({"jsonrpc":"2.0","id":1,"method":"getAccountInfo","params":[")" +
                 b58(user_ata(mint)) + R"(",{"encoding":"base64"}]})"));
    const auto& value = reply["result"]["value"];
    if (value.is_null()) return std::nullopt;
    const auto data = base64_decode(value["data"][0].get<std::string>()).value();
    uint64_t amount = 0;
    for (int i = 7; i >= 0; --i) amount = amount << 8 | data[64 + i];
    return amount;
  }
  std::string node_rpc(const std::string& body);
  void script_curve(const Pubkey& mint, int fresh_reads, const std::vector<double>& shares,
                    int tail = 0);

  VmrRun pump(const std::vector<std::string>& words, bool with_keypair = true) {
    return run_family("pump", words, with_keypair, {{"VELMOR_SERVICE_URL", service_.url()}});
  }

  // A sell tuple naming `seller` and a live vector of the mint's curve accounts (or another
  // mint's, with `wrong_curve`).
  void script_sell_tuple(const Pubkey& mint, bool wrong_curve = false) {
    const Pubkey shown_mint = wrong_curve ? fixture_key(0xEE) : mint;
    const Pubkey c = curve(shown_mint);
    const Pubkey abc = derive_ata(c, shown_mint, program_of(mint, t22_mint)).value();
    const std::vector<Pubkey> keys = {kPumpGlobalAccount,
                                      pubkey_from_base58(allowed).value(),
                                      shown_mint,
                                      c,
                                      abc,
                                      fixture_key(0xC7),
                                      seller,
                                      kSystemProgramId,
                                      cv,
                                      program_of(mint, t22_mint),
                                      kPumpFixedAccountC,
                                      kPumpProgramId,
                                      kPumpFeeConfig,
                                      kPumpFeeProgram,
                                      kPumpFixedSellAccountS,
                                      f14,
                                      f15};
    const char* writable =
        "false,true,false,true,true,true,true,false,true,false,false,false,"
        "false,false,true,false,true";
    std::string list;
    for (const Pubkey& k : keys) list += (list.empty() ? "\"" : ",\"") + b58(k) + "\"";
    service_.script({.path = "/pumpfun/tuple",
                     .body = R"({"ok":true,"creatorVault":")" + b58(cv) + R"(","feePda16":")" +
                             b58(f14) + R"(","feePda17":")" + b58(f15) + R"(","feeRecipients":[")" +
                             allowed + R"("],"seller":")" + b58(seller) + R"(","sellAccounts":[)" +
                             list + R"(],"sellWritable":[)" + writable + "]}"});
  }

  // A feed of one runner with `sol` SOL in its curve at 10 % progress.
  static std::string feed(const std::string& mint, int sol) {
    return R"([{"mint":")" + mint + R"(","real_sol_reserves":)" + std::to_string(sol) +
           R"(000000000,"progress_pct":10}])";
  }

  // The tuple, for every trade, without a seller: a buy goes direct, a sell takes the strategy
  // route.
  void script_tuple_without_seller() {
    service_.script({.path = "/pumpfun/tuple",
                     .body = R"({"ok":true,"creatorVault":")" + b58(cv) + R"(","feePda16":")" +
                             b58(f14) + R"(","feePda17":")" + b58(f15) + R"(","feeRecipients":[")" +
                             allowed + R"("]})",
                     .always = true});
  }
  // The node answers the next status query (a buy's), then cannot say what became of anything.
  void statuses_unreadable_after_one() {
    node_.admin("faults", R"({"method":"getSignatureStatuses","count":1,"delayMs":1})");
    node_.admin("faults",
                R"({"method":"getSignatureStatuses","count":100000,"status":503,"body":"x"})");
  }
  // The node takes every sell without running it, so the tokens held tell nothing of it either.
  void sells_never_run() {
    node_.admin("faults",
                R"({"method":"sendTransaction","pump":"sell","count":100000,"drop":true})");
  }

  // One run of `vmr pump <words>` and what it must end with.
  struct Run {
    const char* name;
    std::vector<std::string> words;
    int exit_code;
    std::string err;  // all of standard error
    bool with_keypair = true;
  };
  void expect_runs(const std::vector<Run>& runs) {
    for (const Run& r : runs) {
      SCOPED_TRACE(r.name);
      const VmrRun run = pump(r.words, r.with_keypair);
      EXPECT_EQ(run.exit_code, r.exit_code);
      EXPECT_EQ(run.err, r.err);
    }
  }

  ServiceStandIn& service_ = ServiceStandIn::instance();
};

std::string PumpCli::node_rpc(const std::string& body) {
  return loopback_http(node_.port(), "POST", "/", body).body;
}

TEST_F(PumpCli, QuoteReadsTheCurve) {
  expect_runs({
      {"a live curve",
       {"quote", b58(curve(spl_mint)), "1"},
       0,
       "=== PumpFun bonding-curve quote ===\n"
       "  virtual reserves: 1073000000000000 tokens / 30000000000 lamports\n"
       "  SOL in          : 1.000000 SOL (1000000000 lamports)\n"
       "  tokens out      : 32882258064516 raw (~32882258.0645 @ 6 decimals)\n"
       "  pump buy args   : amount=32882258064516  max_sol_cost=1500000000\n"},
      {"a graduated curve",
       {"quote", b58(graduated), "1"},
       1,
       "Quote failed: CurveGraduated\nerror: CommandFailed\n"},
      {"no curve",
       {"quote", b58(fixture_key(0xEF)), "1"},
       1,
       "Quote failed: CurveNotFound\nerror: CommandFailed\n"},
      {"a mint is no curve",
       {"quote", b58(spl_mint), "1"},
       1,
       "Quote failed: NotABondingCurve\nerror: CommandFailed\n"},
      {"zero SOL", {"quote", b58(curve(spl_mint)), "0"}, 0, ""},
      {"negative SOL", {"quote", b58(curve(spl_mint)), "-1"}, 0, ""},
      {"nan",
       {"quote", b58(curve(spl_mint)), "nan"},
       1,
       "Error: invalid SOL amount: nan\nerror: InvalidAmount\n"},
      {"past u64 lamports",
       {"quote", b58(curve(spl_mint)), "18446744074"},
       1,
       "Error: invalid SOL amount: 18446744074\nerror: InvalidAmount\n"},
      {"a bad address",
       {"quote", "0OIl", "1"},
       1,
       "Error: invalid bonding_curve address: <not an address: 4 characters>\nerror: "
       "InvalidAddress\n"},
      {"missing words",
       {"quote", b58(graduated)},
       1,
       "Usage: vmr pump quote <bonding_curve_addr> <sol_amount>\nerror: MissingArgument\n"},
  });
}

TEST_F(PumpCli, UsageAndUnknownWords) {
  VmrRun run = pump({});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(
      err_has(run.err, "PumpFun commands (mainnet-only — use: vmr -n mainnet pump ...):\n"));
  EXPECT_TRUE(
      err_has(run.err,
              "  vmr pump buy   <mint> <sol> [--send]        Simulate (default) or broadcast a "
              "buy\n"));
  EXPECT_TRUE(
      err_has(run.err,
              "  vmr pump help                               This text\n\nSimulation is the "
              "DEFAULT everywhere; nothing is broadcast without --send.\n"));
  run = pump({"frob"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.err.starts_with("Unknown pump subcommand: frob\nPumpFun commands"));
  EXPECT_TRUE(err_has(run.err,
                      "  vmr pump crack <target16> <target17> <mint> <user> <fee_recipient> "
                      "[<creator_vault>]\n"));
}

// Only the third candidate is allowed: the first two fail in simulation, and only the first
// failure's program logs are shown.
TEST_F(PumpCli, BuyTriesCandidatesOnTheStrategyRoute) {
  VmrRun run = pump({"buy", b58(spl_mint), "1", "--no-tuple"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.err.starts_with("=== PumpFun BUY " + b58(spl_mint) +
                                  " ===  1.0000 SOL -> ~32882258.06 tokens  mode: SIMULATE\n"))
      << run.err;
  const size_t first = run.err.find("  fee " + b58(global_fee).substr(0, 8) + ".. sim failed (CU ");
  const size_t second = run.err.find("  fee 62qc2CNX.. sim failed (CU ");
  ASSERT_NE(first, std::string::npos) << run.err;
  ASSERT_NE(second, std::string::npos) << run.err;
  EXPECT_EQ(occurrences(run.err, "     log: "), 4u);
  EXPECT_LT(
      run.err.find("     log: Program " + program + " failed: custom program error: 0x1770\n"),
      second);
  EXPECT_TRUE(
      run.err.ends_with("SIM OK (fee " + allowed.substr(0, 8) + "...). Add --send to broadcast.\n"))
      << run.err;
  EXPECT_TRUE(landed_instructions(node_.log(), false).empty());

  run = pump({"buy", b58(spl_mint), "1", "--no-tuple", "--send"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto landed = landed_instructions(node_.log(), false);
  ASSERT_EQ(landed.size(), 4u);  // compute budget x2, the account create, the rtexec
  const LoggedInstruction& vm = landed[3];
  EXPECT_EQ(vm.program, program);
  ASSERT_EQ(vm.accounts.size(), 12u);
  EXPECT_EQ(vm.accounts[1], (LoggedAccount{allowed, "w"}));
  EXPECT_EQ(vm.accounts[9], (LoggedAccount{b58(kRentSysvarId), "-"}));
  EXPECT_EQ(vm.data, "0000636578657472" + le_hex(kMinTokens) + le_hex(kMaxSolCost) + "04" + "20" +
                         le_hex(kMaxSolCost) + "1002" + "20" + le_hex(kMinTokens) + "d00118000102");
  EXPECT_EQ(balance(spl_mint), kMinTokens);
}

TEST_F(PumpCli, DirectBuyOnAToken2022Mint) {
  // An error scripted for the protocol's program leaves PumpFun's instructions alone.
  node_.admin("program-error", R"({"code":6023,"count":50,"programId":")" + program + R"("})");
  const VmrRun run = pump({"buy", b58(t22_mint), "1", "--no-tuple", "--direct", "--send", "--cv",
                           b58(cv), "--f17", b58(f15)});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(err_has(run.err,
                      "(direct pump buy — bypassing Tarsk, sets pump per-user state like a "
                      "normal buy)\n"));
  EXPECT_EQ(occurrences(run.err, " sim failed\n"), 2u);
  const auto landed = landed_instructions(node_.log(), false);
  ASSERT_EQ(landed.size(), 4u);
  EXPECT_EQ(landed[2].accounts[5], (LoggedAccount{b58(kToken2022ProgramId), "-"}));
  const LoggedInstruction& buy = landed[3];
  EXPECT_EQ(buy.program, b58(kPumpProgramId));
  ASSERT_EQ(buy.accounts.size(), 18u);
  EXPECT_EQ(buy.accounts[1], (LoggedAccount{allowed, "w"}));
  EXPECT_EQ(buy.accounts[8], (LoggedAccount{b58(kToken2022ProgramId), "-"}));
  EXPECT_EQ(buy.accounts[9], (LoggedAccount{b58(cv), "w"}));
  EXPECT_EQ(buy.accounts[17], (LoggedAccount{b58(f15), "w"}));
  EXPECT_EQ(buy.data, "66063d1201daebea" + le_hex(kMinTokens) + le_hex(kMaxSolCost));
  EXPECT_EQ(balance(t22_mint), kMinTokens);
}

TEST_F(PumpCli, BuyRefusals) {
  const std::string m = b58(spl_mint);
  expect_runs({
      {"zero SOL", {"buy", m, "0"}, 0, ""},
      {"inf", {"buy", m, "inf"}, 1, "Error: invalid SOL amount: inf\nerror: InvalidAmount\n"},
      {"a bad mint",
       {"buy", "xyz0", "1"},
       1,
       "Error: invalid mint: <not an address: 4 characters>\nerror: InvalidAddress\n"},
      {"an unknown word",
       {"buy", m, "1", "--frob"},
       1,
       "Error: unknown option '--frob' for 'vmr pump buy'\nerror: InvalidArgument\n"},
      {"a --cv that does not decode",
       {"buy", m, "1", "--no-tuple", "--cv", "0OIl"},
       1,
       "Invalid --cv address.\nerror: InvalidArgument\n"},
      {"a --creator that does not decode",
       {"buy", m, "1", "--no-tuple", "--creator", "0OIl"},
       1,
       "Invalid --creator address.\nerror: InvalidArgument\n"},
      {"no keypair",
       {"buy", m, "1", "--no-tuple"},
       0,
       "No keypair configured (set VELMOR_KEYPAIR or -k).\n",
       false},
      {"a keypair that does not load",
       {"buy", m, "1", "--no-tuple", "-k", "/nonexistent/id.json"},
       1,
       "Error opening keypair file '/nonexistent/id.json': error.FileNotFound\n"
       "Failed to load keypair: error.FileNotFound\nerror: CommandFailed\n"},
  });
  // A tuple that cannot be fetched is said, and the buy goes on without it.
  service_.script({.path = "/pumpfun/tuple", .status = 500, .body = R"({"error":"down"})"});
  const VmrRun run = pump({"buy", m, "1", "--cv", b58(cv)});
  EXPECT_TRUE(run.err.starts_with(
      "tuple endpoint: down\n"
      "tuple fetch failed (TupleNotOk); deriving bcv2, need --f17 buyback if the buy fails.\n"
      "tuple: cv=- f16=- f17=- fee=-\n"
      "WARN: no buyback_fee_recipient — modern pump buy needs account[17] (else 6062). Pass --f17 "
      "or --tuple.\n"))
      << run.err;
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

// A seller in the tuple makes it a direct sell with the live vector; without --amount the token
// account is closed by its own token program.
TEST_F(PumpCli, DirectSellWithTheLiveVectorClosesTheAccount) {
  for (const Pubkey& mint : {spl_mint, t22_mint}) {
    SCOPED_TRACE(b58(mint));
    node_.reset();
    SetUp();
    give_tokens(mint, 1'000'000'000);
    script_sell_tuple(mint);
    const VmrRun run = pump({"sell", b58(mint), "--tuple", "--send"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The preview shows the floor the sell asks for.
    EXPECT_TRUE(err_has(run.err, "=== PumpFun SELL " + b58(mint) +
                                     " ===  1000000000 raw tokens  min out 0.000026294 SOL (95% "
                                     "of the curve quote)  mode: SEND\n"))
        << run.err;
    EXPECT_TRUE(err_has(run.err,
                        "(direct pump sell — bypassing Tarsk to avoid 6024)\n"
                        "  coupled-triplet vector OK (fee @1 as decoded) +close-ata\n"))
        << run.err;
    const auto landed = landed_instructions(node_.log(), false);
    ASSERT_EQ(landed.size(), 4u);
    const LoggedInstruction& sell = landed[2];
    EXPECT_EQ(sell.program, b58(kPumpProgramId));
    ASSERT_EQ(sell.accounts.size(), 17u);
    EXPECT_EQ(sell.accounts[5], (LoggedAccount{b58(user_ata(mint)), "w"}));
    EXPECT_EQ(sell.accounts[6], (LoggedAccount{b58(user), "sw"}));
    // 95 % of the curve's quote for 1,000,000,000 tokens (27,678 lamports).
    EXPECT_EQ(sell.data, "33e685a4017f83ad" + le_hex(1'000'000'000) + le_hex(26'294));
    const LoggedInstruction& close = landed[3];
    EXPECT_EQ(close.program, b58(program_of(mint, t22_mint)));
    EXPECT_EQ(close.data, "09");
    EXPECT_EQ(balance(mint), std::nullopt);
  }
}

TEST_F(PumpCli, SellOfPartOfTheBalanceKeepsTheAccount) {
  give_tokens(spl_mint, 1'000'000'000);
  script_sell_tuple(spl_mint);
  const VmrRun run = pump({"sell", b58(spl_mint), "--tuple", "--amount", "400000000", "--send"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(err_has(run.err, "  coupled-triplet vector OK (fee @1 as decoded)\n")) << run.err;
  const auto landed = landed_instructions(node_.log(), false);
  ASSERT_EQ(landed.size(), 3u);
  EXPECT_EQ(landed[2].data, "33e685a4017f83ad" + le_hex(400'000'000) + le_hex(10'517));
  EXPECT_EQ(balance(spl_mint), 600'000'000u);
}

// The strategy route carries the direct sell's floor: 95% of the curve's quote in register 2 (which
// the swap reads as the least SOL it accepts) and in the header's min_out, shown in the preview.
TEST_F(PumpCli, SellOnTheStrategyRouteSellsTheBalanceAtItsFloor) {
  give_tokens(spl_mint, 1'000'000'000);
  const VmrRun run = pump({"sell", b58(spl_mint), "--cv", b58(cv), "--f14", b58(f14), "--f15",
                           b58(f15), "--amount", "9000000000", "--send"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(err_has(run.err, "=== PumpFun SELL " + b58(spl_mint) +
                                   " ===  1000000000 raw tokens  min out 0.000026294 SOL (95% of "
                                   "the curve quote)  mode: SEND\n"))
      << run.err;
  const auto landed = landed_instructions(node_.log(), false);
  ASSERT_EQ(landed.size(), 3u);
  const LoggedInstruction& vm = landed[2];
  EXPECT_EQ(vm.program, program);
  ASSERT_EQ(vm.accounts.size(), 17u);
  EXPECT_EQ(vm.accounts[1], (LoggedAccount{allowed, "w"}));
  EXPECT_EQ(vm.accounts[14], (LoggedAccount{b58(kPumpFixedSellAccountS), "w"}));
  // 95 % of the curve's quote for 1,000,000,000 tokens (27,678 lamports).
  EXPECT_EQ(vm.data, "0000636578657472" + le_hex(1'000'000'000) + le_hex(26'294) + "04" + "20" +
                         le_hex(26'294) + "1002" + "20" + le_hex(1'000'000'000) + "d00123000102");
  EXPECT_EQ(balance(spl_mint), 0u);
}

TEST_F(PumpCli, ALiveVectorOfAnotherCurveIsNotUsed) {
  // Enough tokens to be quoted above 0 lamports.
  give_tokens(spl_mint, 1'000'000'000);
  script_sell_tuple(spl_mint, true);
  const VmrRun run = pump({"sell", b58(spl_mint), "--tuple"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(err_has(run.err,
                      "sell: the live vector is not this mint's curve (accounts 2-4); using "
                      "the 17-account list\n"))
      << run.err;
  EXPECT_TRUE(run.err.ends_with("DIRECT SELL SIM OK (coupled triplet). Add --send.\n")) << run.err;
}

TEST_F(PumpCli, AnUnconfirmedSellThatEmptiedTheAccountIsReconciled) {
  give_tokens(spl_mint, 1'000'000'000);
  script_sell_tuple(spl_mint);
  node_.admin("faults", R"({"method":"getSignatureStatuses","count":1000,"hide":true})");
  node_.admin("faults", R"({"method":"getBlockHeight","count":9,"status":503,"body":"x"})");
  const VmrRun run = pump({"sell", b58(spl_mint), "--tuple", "--send"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.err.ends_with(
      "  reconciled: sell LANDED on-chain (ATA emptied/closed) despite confirm timeout\n"))
      << run.err;
}

TEST_F(PumpCli, SellRefusals) {
  give_tokens(spl_mint, 1'000);
  const std::string m = b58(spl_mint);
  const std::vector<std::string> keys = {"--cv", b58(cv), "--f14", b58(f14), "--f15", b58(f15)};
  const auto with_keys = [&](std::vector<std::string> words) {
    words.insert(words.end(), keys.begin(), keys.end());
    return words;
  };
  expect_runs({
      {"an --amount that does not parse", with_keys({"sell", m, "--amount", "12x"}), 1,
       "Error: Invalid value for --amount: '12x'\nerror: InvalidArgument\n"},
      {"a stray number", with_keys({"sell", m, "5000"}), 1,
       "Error: unexpected word '5000' for 'vmr pump sell'\nerror: InvalidArgument\n"},
      {"no creator vault",
       {"sell", m, "--f14", b58(f14), "--f15", b58(f15)},
       1,
       "sell needs --cv --f14 --f15 (or --tuple to auto-fetch). --fee optional (auto-tries the "
       "set).\nerror: MissingArgument\n"},
      {"a bad mint", {"sell", "0OIl"}, 1, "Invalid mint.\nerror: InvalidAddress\n"},
      {"no keypair", with_keys({"sell", m}), 0,
       "No keypair configured (set VELMOR_KEYPAIR or -k).\n", false},
      {"an --f14 that does not decode",
       {"sell", m, "--cv", b58(cv), "--f14", "0OIl", "--f15", b58(f15)},
       1,
       "Invalid --f14 address.\nerror: InvalidArgument\n"},
      {"nothing to sell", with_keys({"sell", b58(t22_mint)}), 0,
       "No token account — nothing to sell.\n"},
      {"a mint that cannot be read", with_keys({"sell", b58(fixture_key(0xEF))}), 1,
       "Failed to read mint account.\nerror: CommandFailed\n"},
      {"a tuple that cannot be fetched",
       {"sell", m, "--tuple"},
       2,
       "tuple endpoint: no reply scripted for GET /pumpfun/tuple\n--tuple fetch failed "
       "(TupleNotOk); pass --cv/--f14/--f15 "
       "manually.\nerror: RpcError\n"},
  });
  // A direct sell is never sent without a minimum: no curve, no quote, no sell.
  preload(curve(spl_mint), kSystemProgramId, {});
  script_sell_tuple(spl_mint);
  const VmrRun run = pump({"sell", m, "--tuple"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(
      run.err.ends_with("sell: no quote for this curve — refusing a sell with no minimum SOL out.\n"
                        "error: CommandFailed\n"))
      << run.err;
}

// A trade is never signed for nothing: a curve quote of 0 is refused before anything is sent,
// and a quote of one unit is traded with a minimum of 1, never 0.
TEST_F(PumpCli, QuotesOfZeroAreRefusedAndOneUnitIsTheLeastMinimum) {
  const std::string refused = std::string(kZeroQuoteRefusal) + "\nerror: ZeroQuote\n";
  // A curve of 10 virtual tokens: 1 lamport buys 1 token, whose 95 % is 0.
  const Pubkey tiny_mint = fixture_key(0xD3);
  struct Row {
    const char* name;
    std::vector<std::string> words;
    uint64_t curve_sol = kVirtualSol;  // the SPL mint's curve's virtual SOL
    int exit_code = 0;
    std::string err_end;
    std::string trade_data;  // the PumpFun (or rtexec) data that landed; none when empty
  };
  const std::string m = b58(spl_mint);
  // The strategy route: the sell's own fee accounts, no tuple and so no seller.
  const auto strategy = [&](std::vector<std::string> extra) {
    std::vector<std::string> words = {"sell",   m,       "--cv",   b58(cv), "--f14",
                                      b58(f14), "--f15", b58(f15), "--send"};
    words.insert(words.end(), extra.begin(), extra.end());
    return words;
  };
  const std::vector<Row> rows = {
      {.name = "a sell on a drained curve, strategy route",
       .words = strategy({}),
       .curve_sol = 0,
       .exit_code = 1,
       .err_end = refused},
      {.name = "a dust sell, strategy route",
       .words = strategy({"--amount", "5000"}),
       .exit_code = 1,
       .err_end = refused},
      {.name = "a sell quoted at 1 lamport keeps a minimum of 1, strategy route",
       .words = strategy({"--amount", "71534"}),
       .err_end = "min out 0.000000001 SOL (95% of the curve quote)  mode: SEND\n",
       .trade_data = "0000636578657472" + le_hex(71'534) + le_hex(1) + "04" + "20" + le_hex(1) +
                     "1002" + "20" + le_hex(71'534) + "d00123000102"},
      {.name = "a sell on a drained curve",
       .words = {"sell", m, "--tuple", "--send"},
       .curve_sol = 0,
       .exit_code = 1,
       .err_end = refused},
      {.name = "a dust sell",
       .words = {"sell", m, "--tuple", "--amount", "5000", "--send"},
       .exit_code = 1,
       .err_end = refused},
      // 71,534 tokens gross 2 lamports, 1 after the fee; 95 % of that is 0.
      {.name = "a sell quoted at 1 lamport keeps a minimum of 1",
       .words = {"sell", m, "--tuple", "--amount", "71534", "--send"},
       .err_end = "min out 0.000000001 SOL (95% of the curve quote)  mode: SEND\n",
       .trade_data = "33e685a4017f83ad" + le_hex(71'534) + le_hex(1)},
      {.name = "a buy quoted at 1 token keeps a minimum of 1",
       .words = {"buy", b58(tiny_mint), "0.000000001", "--no-tuple", "--send"},
       .err_end =
           "=== PumpFun BUY " + b58(tiny_mint) + " ===  0.0000 SOL -> ~0.00 tokens  mode: SEND\n",
       .trade_data = "0000636578657472" + le_hex(1) + le_hex(1) + "04" + "20" + le_hex(1) + "1002" +
                     "20" + le_hex(1) + "d00118000102"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    node_.reset();
    SetUp();
    preload(curve(spl_mint), kPumpProgramId,
            AccountBuilder(81).u64(8, kVirtualTokens).u64(16, row.curve_sol).bytes());
    preload(tiny_mint, kTokenProgramId, spl_mint_account(6).bytes(), 1'461'600);
    preload(curve(tiny_mint), kPumpProgramId,
            AccountBuilder(81).u64(8, 10).u64(16, kVirtualSol).bytes());
    give_tokens(spl_mint, 1'000'000'000);
    service_.reset();
    script_sell_tuple(spl_mint);
    const VmrRun run = pump(row.words);
    EXPECT_EQ(run.exit_code, row.exit_code) << run.err;
    const auto landed = landed_instructions(node_.log(), false);
    if (row.trade_data.empty()) {
      EXPECT_TRUE(run.err.ends_with(row.err_end)) << run.err;
      EXPECT_TRUE(landed.empty());
      EXPECT_EQ(balance(spl_mint), 1'000'000'000u);
      continue;
    }
    EXPECT_TRUE(err_has(run.err, row.err_end)) << run.err;
    const auto trade = std::find_if(landed.begin(), landed.end(), [&](const LoggedInstruction& ix) {
      return ix.program == b58(kPumpProgramId) || ix.program == program;
    });
    ASSERT_NE(trade, landed.end());
    EXPECT_EQ(trade->data, row.trade_data);
  }
}

// A forced exit takes a quote of 0 as no quote at all: nothing is sold then, and the next tick's
// fresh quote is sold at its 95 % floor, on the direct route (a tuple naming a seller) and on the
// strategy route (a tuple without one) alike.
TEST_F(PumpCli, AForcedExitRetriesAQuoteOfZero) {
  struct Row {
    const char* name;
    bool seller;  // the tuple names a seller: the direct route
    std::string sell_data;
  };
  const std::vector<Row> rows = {
      {"direct route", true, "33e685a4017f83ad" + le_hex(1'000'000'000) + le_hex(26'294)},
      {"strategy route", false,
       "0000636578657472" + le_hex(1'000'000'000) + le_hex(26'294) + "04" + "20" + le_hex(26'294) +
           "1002" + "20" + le_hex(1'000'000'000) + "d00123000102"},
  };
  const std::string m = b58(spl_mint);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    node_.reset();
    service_.reset();
    SetUp();
    give_tokens(spl_mint, 1'000'000'000);
    for (int tuple = 0; tuple < 2; ++tuple) {  // each try fetches the tuple
      if (row.seller) {
        script_sell_tuple(spl_mint);
      } else {
        service_.script({.path = "/pumpfun/tuple",
                         .body = R"({"ok":true,"creatorVault":")" + b58(cv) + R"(","feePda16":")" +
                                 b58(f14) + R"(","feePda17":")" + b58(f15) +
                                 R"(","feeRecipients":[")" + allowed + R"("]})"});
      }
    }
    script_curve(spl_mint, 0, {0.0});  // the first read finds the curve drained
    const Context ctx =
        with_still_time(command_context_with(Settings().set(Setting::ServiceUrl, service_.url()),
                                             node_.url(), keypair_path),
                        1'800'000'000'000);
    const PumpExitSell sell = [&](uint64_t tokens) {
      return pump_sell_position(ctx, m, 0, tokens);
    };
    PumpLedger ledger;
    const PumpPositionId position = ledger.open(m, user, user_ata(spl_mint), 0);
    CapturedStderr err;
    const PumpExitResult exit =
        pump_forced_exit(ctx.rpc_client(*ctx.config()), ledger, position, 1'000'000'000, sell);
    EXPECT_TRUE(exit.sold);
    EXPECT_EQ(exit.tries, 2);
    EXPECT_TRUE(err_has(err.text, std::string(kZeroQuoteRefusal) + "\n    EXIT NOT DONE " + m +
                                      " (ZeroQuote) — retrying with a fresh quote (2/10)\n"))
        << err.text;
    const auto landed = landed_instructions(node_.log(), false);
    ASSERT_EQ(landed.size(), 4u);  // compute budget x2, the one sell, the close
    EXPECT_EQ(landed[2].data, row.sell_data);
    EXPECT_EQ(balance(spl_mint), std::nullopt);
  }
}

// A forced exit never signs a second sell while the first one's outcome is unknown. The node takes
// the first sell without running it (a dropped packet) and cannot say what became of it; the next
// tick follows that signature with the send engine (its same bytes handed in again) until it
// lands. One sell is all the node ever sees: the curve's second reading, which a second sell
// would have priced, is never made.
TEST_F(PumpCli, AForcedExitFollowsASellOfUnknownOutcomeInsteadOfSellingAgain) {
  const std::string m = b58(spl_mint);
  const std::string sell_data = "0000636578657472" + le_hex(1'000'000'000) + le_hex(26'294) + "04" +
                                "20" + le_hex(26'294) + "1002" + "20" + le_hex(1'000'000'000) +
                                "d00123000102";
  give_tokens(spl_mint, 1'000'000'000);
  // No seller: the strategy route, which leaves an unknown outcome to its caller.
  script_tuple_without_seller();
  script_curve(spl_mint, 1, {0.9});
  node_.admin("faults", R"({"method":"sendTransaction","count":1,"drop":true})");
  node_.admin("faults", R"({"method":"getSignatureStatuses","count":)" +
                            std::to_string(kRpcAttempts) + R"(,"status":503,"body":"x"})");
  Context ctx = command_context_with(Settings().set(Setting::ServiceUrl, service_.url()),
                                     node_.url(), keypair_path);
  ctx.set_seams(child_wait_seams());
  const PumpExitSell sell = [&](uint64_t tokens) { return pump_sell_position(ctx, m, 0, tokens); };
  PumpLedger ledger;
  const PumpPositionId position = ledger.open(m, user, user_ata(spl_mint), 0);
  CapturedStderr err;
  const PumpExitResult exit =
      pump_forced_exit(ctx.rpc_client(*ctx.config()), ledger, position, 1'000'000'000, sell);
  EXPECT_TRUE(exit.sold);
  EXPECT_EQ(exit.tries, 1);
  EXPECT_FALSE(exit.open.has_value());
  EXPECT_EQ(occurrences(err.text, "=== PumpFun SELL "), 1u) << err.text;
  const std::string signature = first_unknown_outcome(err.text);
  ASSERT_FALSE(signature.empty()) << err.text;
  EXPECT_TRUE(err_has(err.text, "    EXIT NOT SETTLED " + m +
                                    " — its sell may still land: following " + signature +
                                    " rather than selling again (2/10)\n"))
      << err.text;
  EXPECT_TRUE(err_has(err.text, "    exit " + m + ": its sell landed: " + signature + "\n"))
      << err.text;
  // Every sell the node was handed is that one transaction's bytes, and it landed once.
  size_t sells = 0;
  size_t landed = 0;
  for (const LoggedTransaction& tx : parse_node_log(node_.log())) {
    if (tx.kind != "send") continue;
    for (const LoggedInstruction& ix : tx.instructions) {
      if (ix.program != program) continue;
      ++sells;
      landed += tx.landed ? 1 : 0;
      EXPECT_EQ(ix.data, sell_data);
    }
  }
  EXPECT_GE(sells, 2u);  // the dropped one, and the same bytes handed in again
  EXPECT_EQ(landed, 1u);
  EXPECT_EQ(balance(spl_mint), std::nullopt);
}

// ---- snipe and scalp

// The curve's getAccountInfo replies, in order: the fresh curve for each of `fresh_reads`, then
// one with its SOL reserve at each of `shares`, the last one standing for `tail` more reads.
void PumpCli::script_curve(const Pubkey& mint, int fresh_reads, const std::vector<double>& shares,
                           int tail) {
  const auto reply = [&](uint64_t vs) {
    const auto data = AccountBuilder(81).u64(8, kVirtualTokens).u64(16, vs).bytes();
    return R"({"context":{"slot":1},"value":{"data":[")" + base64_encode(data) +
           R"(","base64"],"executable":false,"lamports":10000000,"owner":")" + b58(kPumpProgramId) +
           R"(","rentEpoch":0,"space":81}})";
  };
  const auto fault = [&](const std::string& result, int count = 1) {
    node_.admin("faults", R"({"method":"getAccountInfo","address":")" + b58(curve(mint)) +
                              R"(","count":)" + std::to_string(count) + R"(,"result":)" + result +
                              "}");
  };
  for (int i = 0; i < fresh_reads; ++i) fault(reply(kVirtualSol));
  for (size_t i = 0; i < shares.size(); ++i) {
    fault(reply(static_cast<uint64_t>(kVirtualSol * shares[i])),
          i + 1 == shares.size() ? 1 + tail : 1);
  }
}

// The entry price of the fresh curve is 27958 lamports per 10^9 tokens: target +50 % is 41937,
// stop -30 % is 19571.
TEST_F(PumpCli, SnipeExitsAtTargetStopOrTime) {
  const std::string m = b58(spl_mint);
  const std::vector<std::string> keys = {"--cv", b58(cv), "--f16", b58(f14), "--f17", b58(f15)};
  const auto snipe = [&](std::vector<std::string> extra) {
    std::vector<std::string> words = {"snipe", m, "0.05", "--send"};
    words.insert(words.end(), keys.begin(), keys.end());
    words.insert(words.end(), extra.begin(), extra.end());
    return pump(words);
  };
  struct Row {
    const char* name;
    std::vector<double> shares;  // the curve at each poll
    std::vector<std::string> extra;
    std::vector<std::string> says;
    uint64_t held_before = 0;
  };
  const std::vector<Row> rows = {
      {"on target, selling only what the buy added",
       {1.0, 1.6},
       {},
       {"=== SNIPE " + m + " ===\n  entry price 27958  target +50%  stop -30%  max 120s\n",
        "  t+5s  price 27958  (up>41937 / dn<19571)\n  t+10s  price 44734  (up>41937 / "
        "dn<19571)\n  TARGET hit (+50%) — selling.\n"},
       1'000},
      {"on the stop",
       {0.6},
       {},
       {"  t+5s  price 16775  (up>41937 / dn<19571)\n  STOP hit (-30%) — selling.\n"}},
      {"a stop past 100 % never goes below 0",
       {1.0},
       {"--stop", "150", "--max-secs", "5"},
       {"  t+5s  price 27958  (up>41937 / dn<0)\n=== PumpFun SELL "}},
      {"no time: buy and sell without polling",
       {},
       {"--max-secs", "0"},
       {"  entry price 27958  target +50%  stop -30%  max 0s\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    node_.reset();
    SetUp();
    if (row.held_before > 0) give_tokens(spl_mint, row.held_before);
    script_curve(spl_mint, 2, row.shares);
    const VmrRun run = snipe(row.extra);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const std::string& piece : row.says) EXPECT_TRUE(err_has(run.err, piece)) << run.err;
    EXPECT_EQ(occurrences(run.err, "  t+"), row.shares.size());
    // Tokens held before stay; with none, the exit sold everything and closed the account.
    EXPECT_EQ(balance(spl_mint),
              row.held_before > 0 ? std::optional<uint64_t>(row.held_before) : std::nullopt);
  }
  // Without --send the buy is simulated and nothing is watched.
  const VmrRun dry =
      pump({"snipe", m, "0.05", "--cv", b58(cv), "--f16", b58(f14), "--f17", b58(f15)});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_TRUE(
      dry.err.ends_with("(SIMULATE mode — skipping live monitor; use --send to buy + auto-exit)\n"))
      << dry.err;
}

// A snipe whose exit's sell may still land ends naming it, and fails.
TEST_F(PumpCli, ASnipeWhoseExitIsNotSettledNamesItsSell) {
  const std::string m = b58(spl_mint);
  script_curve(spl_mint, 2, {});
  statuses_unreadable_after_one();
  sells_never_run();
  const VmrRun run = pump({"snipe", m, "0.05", "--send", "--cv", b58(cv), "--f16", b58(f14),
                           "--f17", b58(f15), "--max-secs", "0"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const std::string signature = first_unknown_outcome(run.err);
  ASSERT_FALSE(signature.empty()) << run.err;
  EXPECT_EQ(occurrences(run.err, "=== PumpFun SELL "), 1u) << run.err;
  EXPECT_TRUE(run.err.ends_with("1 sell not settled: " + signature +
                                " may still land\nerror: ConfirmationTimeout\n"))
      << run.err;
}

TEST_F(PumpCli, SnipeRefusals) {
  const std::string m = b58(spl_mint);
  expect_runs({
      {"missing words",
       {"snipe", m},
       1,
       "Usage: vmr pump snipe <mint> <sol> --cv <cv> --fee <fee> --f16 <a> --f17 <b> [--target "
       "50] [--stop 30] [--max-secs 120] [--send]\nerror: MissingArgument\n"},
      {"no fee accounts",
       {"snipe", m, "0.05", "--cv", b58(cv)},
       1,
       "snipe needs --cv --f16 --f17 (--fee optional; auto-tries the authorized set).\n"
       "error: MissingArgument\n"},
      {"a bad mint", {"snipe", "0OIl", "0.05"}, 1, "error: InvalidAddress\n"},
      {"no curve",
       {"snipe", b58(fixture_key(0xEF)), "0.05", "--cv", b58(cv), "--f16", b58(f14), "--f17",
        b58(f15)},
       1,
       "could not read entry price.\nerror: CommandFailed\n"},
  });
  // A buy that fails ends the snipe with its error, and nothing is sold.
  node_.admin("pump", R"({"program":")" + b58(kPumpProgramId) + R"(","allowed":[]})");
  const VmrRun run = pump({"snipe", m, "0.05", "--cv", b58(cv), "--f16", b58(f14), "--f17",
                           b58(f15), "--send", "--no-tuple"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.err.starts_with("Error: unknown option '--no-tuple' for 'vmr pump snipe'\n"))
      << run.err;
  const VmrRun failing =
      pump({"snipe", m, "0.05", "--cv", b58(cv), "--f16", b58(f14), "--f17", b58(f15), "--send"});
  EXPECT_EQ(failing.exit_code, 3) << failing.err;
  EXPECT_EQ(failing.err.find("=== PumpFun SELL"), std::string::npos) << failing.err;
  // No SOL to spend buys nothing, and nothing of the wallet's is sold for it.
  give_tokens(spl_mint, 1'000);
  const VmrRun nothing =
      pump({"snipe", m, "0", "--cv", b58(cv), "--f16", b58(f14), "--f17", b58(f15), "--send"});
  EXPECT_EQ(nothing.exit_code, 0) << nothing.err;
  EXPECT_EQ(nothing.err.find("=== PumpFun"), std::string::npos) << nothing.err;
  EXPECT_EQ(balance(spl_mint), 1'000u);
}

// The scalp's one transaction: the token account's creation and an rtexec over the 24 accounts,
// whose program buys and sells in one go (57 bytes of data).
TEST_F(PumpCli, ScalpSendsOneAtomicTransaction) {
  const std::string m = b58(t22_mint);
  const std::vector<std::string> words = {"scalp", m,       "1",      "--cv",  b58(cv), "--fee",
                                          allowed, "--f16", b58(f14), "--f17", b58(f15)};
  VmrRun run = pump(words);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.err.starts_with("=== PumpFun SCALP (atomic buy+sell) " + m +
                                  " ===\n  buy 1.0000 SOL -> tokens -> sell, one tx  mode: "
                                  "SIMULATE\n"))
      << run.err;
  // It simulates unless given --send, and says so.
  EXPECT_TRUE(run.err.ends_with("\nTransaction would succeed. Add --send to execute.\n"))
      << run.err;
  EXPECT_TRUE(landed_instructions(node_.log(), false).empty());

  std::vector<std::string> sending = words;
  sending.push_back("--send");
  run = pump(sending);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto landed = landed_instructions(node_.log(), false);
  ASSERT_EQ(landed.size(), 4u);
  EXPECT_EQ(landed[0].data, "02" + le_hex(600'000, 4));
  EXPECT_EQ(landed[2].accounts[5], (LoggedAccount{b58(kToken2022ProgramId), "-"}));
  const LoggedInstruction& vm = landed[3];
  EXPECT_EQ(vm.program, program);
  ASSERT_EQ(vm.accounts.size(), 24u);
  EXPECT_EQ(vm.accounts[1], (LoggedAccount{allowed, "w"}));
  EXPECT_EQ(vm.accounts[16], (LoggedAccount{b58(f14), "w"}));
  EXPECT_EQ(vm.accounts[17], (LoggedAccount{b58(f15), "w"}));
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(vm.accounts[18 + i], vm.accounts[i]) << i;
  const std::string data = "0000636578657472" + le_hex(kMinTokens) + le_hex(kMaxSolCost) + "05" +
                           "20" + le_hex(kMaxSolCost) + "1002" + "20" + le_hex(kMinTokens) +
                           "d00124000102" + "d00121120001";
  EXPECT_EQ(vm.data, data);
  EXPECT_EQ(data.size(), 57u * 2);
}

TEST_F(PumpCli, ScalpRefusals) {
  const std::string m = b58(spl_mint);
  const std::vector<std::string> keys = {"--cv",  b58(cv),  "--fee", allowed,
                                         "--f16", b58(f14), "--f17", b58(f15)};
  const auto with_keys = [&](std::vector<std::string> words) {
    words.insert(words.end(), keys.begin(), keys.end());
    return words;
  };
  const Pubkey no_mint = fixture_key(0xEF);
  preload(curve(no_mint), kPumpProgramId, curve_bytes(0));
  expect_runs({
      {"missing words",
       {"scalp", m},
       1,
       "Usage: vmr pump scalp <mint> <sol> --cv <cv> --fee <fee> --f16 <a> --f17 <b> "
       "[--send]\nerror: MissingArgument\n"},
      {"a bad amount", with_keys({"scalp", m, "1.x"}), 1, "error: InvalidAmount\n"},
      {"a bad mint", with_keys({"scalp", "0OIl", "1"}), 1, "error: InvalidAddress\n"},
      {"fee accounts missing",
       {"scalp", m, "1", "--cv", b58(cv)},
       1,
       "scalp needs --cv --fee --f16 --f17 (the fee-program accounts of a current trade).\n"
       "error: MissingArgument\n"},
      {"a key that does not decode",
       {"scalp", m, "1", "--cv", b58(cv), "--fee", "0OIl", "--f16", b58(f14), "--f17", b58(f15)},
       1,
       "Invalid --fee address.\nerror: InvalidArgument\n"},
      {"no curve", with_keys({"scalp", b58(fixture_key(0xEE)), "1"}), 1,
       "quote failed: CurveNotFound\nerror: CommandFailed\n"},
      {"a mint that cannot be read", with_keys({"scalp", b58(no_mint), "1"}), 1,
       "Failed to read mint account.\nerror: CommandFailed\n"},
      {"no keypair", with_keys({"scalp", m, "1"}), 0,
       "No keypair configured (set VELMOR_KEYPAIR or -k).\n", false},
      {"a keypair that does not load", with_keys({"scalp", m, "1", "-k", "/nonexistent/id.json"}),
       1,
       "Error opening keypair file '/nonexistent/id.json': error.FileNotFound\n"
       "Failed to load keypair: error.FileNotFound\nerror: CommandFailed\n"},
  });
}

// ---- hunt and swarm words

TEST_F(PumpCli, HuntAndSwarmWords) {
  expect_runs({
      {"hunt without a budget",
       {"hunt"},
       1,
       "Usage: vmr pump hunt <budget_sol> [--min-momentum 3] [--min-prog 2] [--max-prog 45] "
       "[--trail 18] [--stop 22] [--max-hold 200] [--duration 1800] [--poll 10] [--send]\n"
       "error: MissingArgument\n"},
      {"a budget that is no amount",
       {"hunt", "0.05x"},
       1,
       "invalid budget\nerror: InvalidArgument\n"},
      {"a hunt of no time",
       {"hunt", "0.05", "--duration", "0", "--min-prog", "2"},
       0,
       "=== pump hunt [SCAN] === budget 0.05 SOL, momentum>3 SOL/min, prog 2-45%, trail 18%/stop "
       "22%, 0 min\n\n=== hunt done === trades=0 cumulative PnL 0.00000 SOL\n"},
      {"swarm without --send",
       {"swarm", "0.3"},
       0,
       "SWARM is a LIVE trading tool (holds real positions) — pass --send to run.\n"},
      {"a full size that is no number",
       {"swarm", "lots", "--send"},
       1,
       "invalid full size\nerror: InvalidArgument\n"},
      {"swarm without a keypair",
       {"swarm", "0.3", "--send"},
       0,
       "No keypair configured (set VELMOR_KEYPAIR or -k).\n",
       false},
      {"swarm with a keypair that does not load",
       {"swarm", "0.3", "--send", "-k", "/nonexistent/id.json"},
       1,
       "Error opening keypair file '/nonexistent/id.json': error.FileNotFound\n"
       "Failed to load keypair: error.FileNotFound\nerror: CommandFailed\n"},
  });
}

// Every value a loop is given is taken as typed or refused by name before anything is read or
// signed, with --send as without: a percentage, a time or a count that does not read never
// becomes the option's default (a "5m" duration once ran for 30 minutes, a "5%" stop traded
// under the default stop). A sell of "0" tokens is refused too, never a sell of the balance, and a
// key typed wrongly is refused before the tuple is fetched.
TEST_F(PumpCli, LoopValuesAreTakenAsTypedOrRefusedByName) {
  const std::string m = b58(spl_mint);
  const std::vector<std::string> snipe_keys = {"--cv",   b58(cv), "--f16",
                                               b58(f14), "--f17", b58(f15)};
  struct Loop {
    std::vector<std::string> words;  // up to the options
    std::vector<std::string> options;
    // The option that ends the run at once, given as 0 beside every other one: a refusal that no
    // longer holds makes a short run, not one of the default length.
    std::string short_run;
  };
  std::vector<std::string> snipe = {"snipe", m, "0.05", "--send"};
  snipe.insert(snipe.end(), snipe_keys.begin(), snipe_keys.end());
  const std::vector<Loop> loops = {
      {{"hunt", "0.05", "--send"},
       {"--target", "--min-momentum", "--min-prog", "--max-prog", "--trail", "--stop", "--max-hold",
        "--duration", "--poll", "--max-loss"},
       "--duration"},
      {{"swarm", "0.3", "--send"},
       {"--positions", "--tranches", "--min-momentum", "--min-prog", "--max-prog", "--stop",
        "--target", "--trail", "--duration", "--poll", "--max-loss"},
       "--duration"},
      {{"agent", "0.01", "--send"}, {"--cycles", "--max-loss"}, "--cycles"},
      {snipe, {"--target", "--stop", "--max-secs"}, "--max-secs"},
  };
  const std::vector<std::string> forms = {"5%", "10k", "5m", "abc", "-1", "", "inf", "1,5"};
  size_t refused = 0;
  for (const Loop& loop : loops) {
    for (const std::string& option : loop.options) {
      for (const std::string& form : forms) {
        std::vector<std::string> words = loop.words;
        if (option != loop.short_run) words.insert(words.end(), {loop.short_run, "0"});
        words.insert(words.end(), {option, form});
        SCOPED_TRACE(args_trace(words));
        const VmrRun run = pump(words);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "Error: Invalid value for " + option + ": '" + form +
                               "'\nerror: InvalidArgument\n");
        ++refused;
      }
    }
  }
  EXPECT_EQ(refused, 26 * forms.size());
  // Words of the trades themselves, refused as early.
  expect_runs({
      {"a sell of no tokens",
       {"sell", m, "--cv", b58(cv), "--f14", b58(f14), "--f15", b58(f15), "--amount", "0"},
       1,
       "Error: Invalid value for --amount: '0'\nerror: InvalidArgument\n"},
      {"a buy's fee account that does not decode, the tuple not fetched",
       {"buy", m, "1", "--f16", "0OIl", "--send"},
       1,
       "Invalid --f16 address.\nerror: InvalidArgument\n"},
      {"a snipe's amount that is no amount",
       {"snipe", m, "0.05x", "--send", "--cv", b58(cv), "--f16", b58(f14), "--f17", b58(f15)},
       1,
       "Error: invalid SOL amount: 0.05x\nerror: InvalidAmount\n"},
      {"a snipe's key that does not decode",
       {"snipe", m, "0.05", "--send", "--cv", b58(cv), "--f16", b58(f14), "--f17", "0OIl"},
       1,
       "Invalid --f17 address.\nerror: InvalidArgument\n"},
  });
  // Nothing was signed, nor even read, from the node or the service ...
  EXPECT_TRUE(parse_node_log(node_.log()).empty());
  EXPECT_EQ(request_count(), 0u);
  EXPECT_TRUE(service_.requests().empty());

  // ... where values as typed run with what was typed: reals, whole numbers and an exponent.
  expect_runs({
      {"a hunt of no time with its rules as typed",
       {"hunt", "0.05", "--send", "--stop", "5", "--trail", "10.5", "--max-prog", "30",
        "--min-prog", "0", "--min-momentum", "1e1", "--duration", "0"},
       0,
       "=== pump hunt [LIVE] === budget 0.05 SOL, momentum>10 SOL/min, prog 0-30%, trail "
       "10.5%/stop "
       "5%, 0 min\n\n=== hunt done === trades=0 cumulative PnL 0.00000 SOL\n"},
      {"a swarm of no time with its rules as typed",
       {"swarm", "0.3", "--send", "--positions", "2", "--tranches", "3", "--stop", "7.5",
        "--target", "40", "--trail", "0", "--duration", "0"},
       0,
       "=== pump SWARM [LIVE] === 2 positions x 3 tranches of 0.1000 SOL (full 0.3000), prog "
       "25-72%, target +40%/stop 7.5%/trail 0%, 0 min\n"
       "=== SWARM winding down — closing 0 open positions ===\n"
       "=== SWARM done === 0 positions closed | PnL 0.00000 SOL\n"},
  });
  // A snipe with its values as typed reads the curve, as the refused ones never did.
  const VmrRun read = pump({"snipe", m, "0.05", "--cv", b58(cv), "--f16", b58(f14), "--f17",
                            b58(f15), "--target", "10", "--stop", "5", "--max-secs", "0"});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_TRUE(err_has(read.err, "target +10%  stop -5%  max 0s\n")) << read.err;
  EXPECT_GT(request_count(), 0u);
}

// A hunt whose ride ends with its exit's sell of unknown outcome: the sell is named, the ride is
// not booked, and the hunt fails. The node answers the buy's status, then cannot say what became
// of anything (its status queries fail) while the forced exit follows the one sell it signed.
TEST_F(PumpCli, AHuntWhoseExitIsNotSettledNamesItsSellAndBooksNothing) {
  const std::string m = b58(spl_mint);
  // Two readings 10 s apart: 2 SOL more is a runner of about 12 SOL/min.
  service_.script({{.path = "/pumpfun", .body = feed(m, 10)},
                   {.path = "/pumpfun", .body = feed(m, 12), .always = true}});
  // No seller: the buy goes direct and the sell on the strategy route.
  script_tuple_without_seller();
  statuses_unreadable_after_one();
  sells_never_run();
  const VmrRun run =
      pump({"hunt", "0.05", "--send", "--duration", "15", "--poll", "10", "--max-hold", "0"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_TRUE(err_has(run.err, "\n>>> RUNNER " + m + " ")) << run.err;
  const std::string signature = first_unknown_outcome(run.err);
  ASSERT_FALSE(signature.empty()) << run.err;
  EXPECT_TRUE(err_has(run.err, "    EXIT NOT SETTLED " + m + " after 1 tries: its sell " +
                                   signature + " may still land"))
      << run.err;
  // One sell signed, followed to the end of the exit, and not booked.
  EXPECT_EQ(occurrences(run.err, "=== PumpFun SELL "), 1u) << run.err;
  EXPECT_TRUE(err_has(run.err, "    trade not booked: its sell " + signature + " may still land\n"))
      << run.err;
  EXPECT_FALSE(err_has(run.err, "trade PnL")) << run.err;
  EXPECT_TRUE(
      run.err.ends_with("\n=== hunt done === trades=0 cumulative PnL 0.00000 SOL\n"
                        "1 sell not settled: " +
                        signature + " may still land\nerror: ConfirmationTimeout\n"))
      << run.err;
}

// A run whose exit failed outright (the curve reads drained once the buy is done, so every sell is
// refused) names the mint still held at its end and fails: hunt and snipe alike (the agent below).
// The hunt's ride is no trade: it books no loss while its tokens are held.
TEST_F(PumpCli, ARunWhoseExitFailedNamesItAndFails) {
  const std::string m = b58(spl_mint);
  struct Row {
    const char* name;
    std::vector<std::string> words;
    std::string ends;  // a pattern of the run's last lines
  };
  const std::string failed = "1 exit failed: " + m + " still held\nerror: CommandFailed\n$";
  const std::vector<Row> rows = {
      {"hunt",
       {"hunt", "0.05", "--send", "--duration", "15", "--poll", "10", "--max-hold", "0"},
       "\n    trade not booked: its exit failed, " + m +
           " still held\n[\\s\\S]*\n=== hunt done === trades=0 cumulative PnL 0\\.00000 SOL\n" +
           failed},
      {"snipe",
       {"snipe", m, "0.05", "--send", "--cv", b58(cv), "--f16", b58(f14), "--f17", b58(f15),
        "--max-secs", "0"},
       "\n    EXIT FAILED " + m +
           " after 10 tries \\(\\w+\\): the position is still held — sell it "
           "with 'vmr pump sell " +
           m + " --tuple --send'\n" + failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    node_.reset();
    service_.reset();
    SetUp();
    service_.script({{.path = "/pumpfun", .body = feed(m, 10)},
                     {.path = "/pumpfun", .body = feed(m, 12), .always = true}});
    script_tuple_without_seller();
    // The entry's reading and the buy's quote see the fresh curve; every later read a drained one.
    script_curve(spl_mint, 2, {0.0}, 1000);
    const VmrRun run = pump(row.words);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(occurrences(run.err, "    EXIT FAILED " + m + " after 10 tries ("), 1u) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex(row.ends))) << run.err;
    EXPECT_FALSE(err_has(run.err, "trade PnL")) << run.err;
    EXPECT_GT(balance(spl_mint).value_or(0), 0u);
  }
}

// ---- crack

// The user volume accumulator of kThirdCandidate's key and the fee config (seeds "fee_config" and
// PumpFun's id under the fee program), as @solana/kit derives them.
constexpr std::string_view kCrackUserVolume = "3q9TJexwtAWocaKqs4PAFrKwGjTHQmbrJSqSJHtLVqMr";
constexpr std::string_view kCrackFeeConfig = "8Wf5TiAheLUqBrKXeYg2JtAFFMWtKdG2BSFgqUcPVwTt";

TEST_F(PumpCli, CrackFindsTheSeeds) {
  const std::string mint = b58(spl_mint), user(kThirdCandidate), fee = b58(global_fee);
  expect_runs({
      {"both found, each combination that gives them",
       {"crack", std::string(kCrackUserVolume), std::string(kCrackFeeConfig), mint, user, fee},
       0,
       "MATCH 16: prog=pump seed=[\"user_volume_accumulator\",(none),user]\n"
       "MATCH 16: prog=pump seed=[\"user_volume_accumulator\",user,(none)]\n"
       "MATCH 17: prog=feeprog seed=[\"fee_config\",(none),pump]\n"
       "MATCH 17: prog=feeprog seed=[\"fee_config\",pump,(none)]\n"},
      {"targets no combination gives",
       {"crack", b58(cv), b58(f14), mint, user, fee, b58(f15)},
       0,
       "16 NOT cracked\n17 NOT cracked\n"},
      {"four words",
       {"crack", b58(cv), b58(f14), mint, user},
       1,
       "Usage: vmr pump crack <target16> <target17> <mint> <user> <fee_recipient>\n"
       "error: MissingArgument\n"},
      {"a key that does not decode",
       {"crack", b58(cv), b58(f14), mint, "0OIl", fee},
       1,
       "error: InvalidAddress\n"},
  });
}

// ---- agent

// The agent runs in a folder of its own, where its journal lives.
class PumpAgentCli : public PumpCli {
 protected:
  void SetUp() override {
    PumpCli::SetUp();
    ASSERT_NE(::getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    dir_ = make_temp_dir();
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(old_cwd_), 0); }

  // A chat reply whose content is `content` (written into the JSON text as it stands).
  static ScriptedReply reply(const std::string& content) {
    return {
        .method = "POST",
        .path = "/v1/chat/completions",
        .body = R"({"choices":[{"message":{"role":"assistant","content":")" + content + R"("}}]})"};
  }
  // The runner `mint` seen twice, the tuple without a seller, and the model waiting, then buying
  // it ("WHY: go").
  void script_a_buy(const std::string& mint) {
    service_.script({{.path = "/pumpfun", .body = feed(mint, 10)},
                     {.path = "/pumpfun", .body = feed(mint, 12), .always = true}});
    script_tuple_without_seller();
    service_.script(
        {reply("DECISION: WAIT"), reply("DECISION: BUY " + mint + R"( 0.01\nWHY: go)")});
  }
  std::vector<nlohmann::json> chat_bodies() {
    std::vector<nlohmann::json> out;
    for (const auto& r : service_.requests()) {
      if (r.path == "/v1/chat/completions") out.push_back(nlohmann::json::parse(r.body));
    }
    return out;
  }

  std::string dir_;

 private:
  char old_cwd_[4096] = {};
};

TEST_F(PumpAgentCli, DryRunBuysAListedRunnerAndJournalsIt) {
  const std::string m = b58(spl_mint);
  std::ofstream("pump_journal.tsv") << m << "\t4.00\t20.00\t-1500\tearlier\n";
  service_.script({{.path = "/pumpfun", .body = feed(m, 10)},
                   {.path = "/pumpfun", .body = feed(m, 12), .always = true}});
  service_.script(
      {reply(R"(DECISION: WAIT\nWHY: first look)"),
       reply("DECISION: BUY " + m + R"( 0.01\r\nWHY:  strong\tclimb \u001b[2J\r\nLESSON: x)"),
       reply("DECISION: SELL " + m + R"(\nWHY: done)")});
  const VmrRun run = pump({"agent", "--cycles", "3", "0.01"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(
      run.err.starts_with("=== pump agent [DRY] === INFERENCE-driven, 3 cycles, budget 0.01 SOL\n"
                          "loaded 1 past trades from journal (learning compounds)\n"
                          "\n--- cycle 0 ---\nDECISION: WAIT\nWHY: first look\n-> WAIT\n"))
      << run.err;
  // The reply's carriage returns read as nothing; its escape byte prints replaced.
  EXPECT_TRUE(err_has(run.err, "\n--- cycle 1 ---\nDECISION: BUY " + m +
                                   " 0.01\nWHY:  strong\tclimb ?[2J\nLESSON: x\n[DRY] would BUY " +
                                   m + "\n"))
      << run.err;
  EXPECT_TRUE(run.err.ends_with("[DRY] would SELL " + m +
                                "\n\n=== agent done === trades=1 cumulative PnL 0.00000 SOL\n"))
      << run.err;

  const auto bodies = chat_bodies();
  ASSERT_EQ(bodies.size(), 3u);
  const auto& first = bodies[0];
  EXPECT_EQ(first["max_tokens"], 500);
  EXPECT_EQ(first["messages"][0]["role"], "system");
  const std::string system = first["messages"][0]["content"];
  EXPECT_EQ(system.size(), 1378u);
  EXPECT_TRUE(system.starts_with("You are an autonomous PumpFun memecoin trading agent."));
  EXPECT_TRUE(
      system.ends_with("LESSON: <specific pattern you inferred from your past trades' "
                       "wins/losses>"));
  EXPECT_EQ(first["messages"][1]["content"],
            "MARKET (live PumpFun runners):\n(no runners with positive momentum this cycle)\n"
            "\nYOUR PAST TRADES (learn from these):\n" +
                m +
                ": entered momentum=4.0 prog=20.0% -> PnL=-0.00000SOL [earlier]\n"
                "\nCumulative PnL so far: 0.00000 SOL over 0 trades.\nMax budget per buy: 0.01 "
                "SOL. Decide now.");
  // Cycles are 10 s apart, so 2 SOL more is about 12 SOL/min (11 s when a second turns over).
  const std::string second = bodies[1]["messages"][1]["content"];
  EXPECT_TRUE(second.starts_with("MARKET (live PumpFun runners):\n- " + m + " momentum=1"))
      << second;
  EXPECT_TRUE(err_has(second, "SOL/min progress=10.0% liq=12.00SOL\n")) << second;
  const std::string third = bodies[2]["messages"][1]["content"];
  EXPECT_TRUE(err_has(third, " prog=10.0% -> PnL=0.00000SOL [strong\tclimb \x1b[2J]\n")) << third;
  EXPECT_TRUE(err_has(third, "over 1 trades."));

  std::ifstream journal("pump_journal.tsv");
  const std::string text((std::istreambuf_iterator<char>(journal)), {});
  EXPECT_TRUE(text.starts_with(m + "\t4.00\t20.00\t-1500\tearlier\n" + m + "\t1")) << text;
  EXPECT_TRUE(text.ends_with("\t10.00\t0\tstrong climb \x1b[2J\n")) << text;
  EXPECT_EQ(occurrences(text, "\n"), 2u);
}

// The journal's past results reach the prompt rounded as every SOL amount of the program is
// (half a step away from zero), as the ride's PnL line is.
TEST_F(PumpAgentCli, PastResultsAreRoundedAsEverySolAmount) {
  const std::string m = b58(spl_mint);
  std::ofstream("pump_journal.tsv") << m << "\t4.00\t20.00\t35000\tup\n"
                                    << m << "\t4.00\t20.00\t-1234565000\tdown\n";
  service_.script({.path = "/pumpfun", .body = feed(m, 10), .always = true});
  service_.script({reply(R"(DECISION: WAIT\nWHY: look)")});
  const VmrRun run = pump({"agent", "--cycles", "1", "0.01"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto bodies = chat_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  const std::string prompt = bodies[0]["messages"][1]["content"];
  EXPECT_TRUE(err_has(prompt, m + ": entered momentum=4.0 prog=20.0% -> PnL=0.00004SOL [up]\n"))
      << prompt;
  EXPECT_TRUE(err_has(prompt, m + ": entered momentum=4.0 prog=20.0% -> PnL=-1.23457SOL [down]\n"))
      << prompt;
}

// The answer is read from the reply as JSON, however the service lays the reply out; a reply
// without a content string, or one that is not JSON, has no answer.
TEST_F(PumpAgentCli, RepliesAreReadAsJson) {
  const std::string m = b58(spl_mint);
  const auto chat = [](const std::string& body) {
    return ScriptedReply{.method = "POST", .path = "/v1/chat/completions", .body = body};
  };
  struct Case {
    const char* name;
    std::string body;
    std::string shown;  // what the cycle prints after its number
  };
  const std::vector<Case> cases = {
      {"pretty-printed",
       "{\n  \"id\": \"c1\",\n  \"choices\": [\n    {\n      \"message\": {\n        "
       "\"role\": \"assistant\",\n        \"content\": \"DECISION: WAIT\\nWHY: spaced\"\n      }\n"
       "    }\n  ]\n}",
       " ---\nDECISION: WAIT\nWHY: spaced\n-> WAIT\n"},
      {"members in another order, escapes",
       R"({"choices":[{"finish_reason":"stop","message":{"content":"DECISION: WAIT\r\nWHY: )"
       R"(\"q\" caf\u00e9","role":"assistant"}}],"id":"c2"})",
       " ---\nDECISION: WAIT\nWHY: \"q\" caf\xC3\xA9\n-> WAIT\n"},
      {"content null", R"({"choices":[{"message":{"content": null,"tool_calls":[]}}]})",
       ": LLM error LLMNoContent\n"},
      {"not JSON", R"("content":"DECISION: WAIT)", ": LLM error LLMNoContent\n"},
  };
  service_.script({.path = "/pumpfun", .body = feed(m, 10), .always = true});
  std::vector<ScriptedReply> replies;
  for (const Case& c : cases) replies.push_back(chat(c.body));
  service_.script(replies);
  const VmrRun run = pump({"agent", "--cycles", std::to_string(cases.size()), "0.01"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string cycle = cases[i].shown.starts_with(" ---")
                                  ? "\n--- cycle " + std::to_string(i) + cases[i].shown
                                  : "cycle " + std::to_string(i) + cases[i].shown;
    EXPECT_TRUE(err_has(run.err, cycle)) << run.err;
  }
}

TEST_F(PumpAgentCli, DecisionsThatAreNoTrade) {
  const std::string m = b58(spl_mint), other = b58(t22_mint);
  service_.script({{.path = "/pumpfun", .body = feed(m, 10)},
                   {.path = "/pumpfun", .body = feed(m, 12), .always = true}});
  service_.script({reply("DECISION: WAIT"),
                   reply("DECISION: wait until a BUY signal\nWHY: none"),
                   reply("DECISION: BUY " + other + " 1"),
                   reply("DECISION: BUY " + std::string(44, '0') + " 1"),
                   reply("DECISION: SELL " + m),
                   reply("no decision here"),
                   {.method = "POST", .path = "/v1/chat/completions", .body = R"({"error":"x"})"},
                   {.method = "POST", .path = "/v1/chat/completions", .drop = true}});
  const VmrRun run = pump({"agent", "--cycles", "8", "--send"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.err.starts_with(
      "=== pump agent [LIVE] === INFERENCE-driven, 8 cycles, budget 0.008 SOL\n"))
      << run.err;
  for (const std::string& piece :
       {std::string("(BUY decision but no valid mint parsed)\n"),
        "-> WAIT (BUY " + other + ": not a runner listed this cycle)\n",
        "\n--- cycle 3 ---\nDECISION: BUY " + std::string(44, '0') +
            " 1\n(BUY decision but no valid mint parsed)\n",
        "-> WAIT (SELL " + m + ": not bought in this run)\n",
        std::string("\n--- cycle 5 ---\nno decision here\ncycle 6: LLM error LLMNoContent\n"
                    "cycle 7: LLM error LLMFailed\n")}) {
    EXPECT_TRUE(err_has(run.err, piece)) << piece << "\n" << run.err;
  }
  EXPECT_TRUE(run.err.ends_with("\n=== agent done === trades=0 cumulative PnL 0.00000 SOL\n"));
  EXPECT_TRUE(landed_instructions(node_.log(), false).empty());
  EXPECT_FALSE(std::ifstream("pump_journal.tsv").good());
}

// A ride the model asked for whose sells may still land: journaled without a result, booked
// nowhere, and named at the end of a run that fails. The node answers the buy's status, then
// cannot say what became of anything, and takes every sell without running it: the ride's partial
// lock (its curve climbs 60 % at once) and its exit both stay open.
TEST_F(PumpAgentCli, ARideWhoseSellsAreNotSettledIsNotBooked) {
  const std::string m = b58(spl_mint);
  script_a_buy(m);
  script_curve(spl_mint, 3, {1.6}, 1000);
  statuses_unreadable_after_one();
  sells_never_run();
  const VmrRun run = pump({"agent", "--cycles", "2", "--send", "0.01"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  std::smatch lock, exit;
  ASSERT_TRUE(std::regex_search(
      run.err, lock, std::regex("PARTIAL LOCK NOT SETTLED — its sell may still land: (\\w+);")))
      << run.err;
  ASSERT_TRUE(std::regex_search(
      run.err, exit,
      std::regex("EXIT NOT SETTLED " + m + " after 1 tries: its sell (\\w+) may still land")))
      << run.err;
  EXPECT_NE(lock[1].str(), exit[1].str());
  EXPECT_EQ(occurrences(run.err, "=== PumpFun SELL "), 2u) << run.err;
  EXPECT_FALSE(err_has(run.err, "trade PnL")) << run.err;
  EXPECT_FALSE(err_has(run.err, "skipped by viability gate")) << run.err;
  EXPECT_TRUE(run.err.ends_with(
      "\n=== agent done === trades=0 cumulative PnL 0.00000 SOL\n"
      "2 sells not settled: " +
      lock[1].str() + ", " + exit[1].str() + " may still land\nerror: ConfirmationTimeout\n"))
      << run.err;
  std::ifstream journal("pump_journal.tsv");
  const std::string text((std::istreambuf_iterator<char>(journal)), {});
  EXPECT_TRUE(text.starts_with(m + "\t")) << text;
  EXPECT_TRUE(text.ends_with("\t0\tgo [EXIT NOT SETTLED: its sell may still land]\n")) << text;
}

// A ride the model asked for whose buy may still land: its reply is lost, the node cannot say what
// became of anything and the token account shows nothing, while the buy lands. The buy is
// followed, not ridden, journaled as such (no viability gate hides it), and named at the end of a
// run that fails; nothing sells or buys the mint again.
TEST_F(PumpAgentCli, ARideWhoseBuyMayStillLandIsJournaledAndNamed) {
  const std::string m = b58(spl_mint);
  script_a_buy(m);
  node_.admin("faults",
              R"({"method":"getSignatureStatuses","count":100000,"status":503,"body":"x"})");
  node_.admin(
      "faults",
      R"({"method":"sendTransaction","pump":"buy","count":10,"process":true,"hangUp":true})");
  node_.admin("faults", R"({"method":"getAccountInfo","address":")" + b58(user_ata(spl_mint)) +
                            R"(","count":100000,"result":{"context":{"slot":1},"value":null}})");
  const VmrRun run = pump({"agent", "--cycles", "2", "--send", "0.01"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  std::smatch buy;
  ASSERT_TRUE(std::regex_search(
      run.err, buy,
      std::regex("    BUY NOT SETTLED " + m +
                 ": its buy (\\w+) may still land — not riding, nor buying it again\n")))
      << run.err;
  EXPECT_FALSE(err_has(run.err, "skipped by viability gate")) << run.err;
  EXPECT_FALSE(err_has(run.err, "=== PumpFun SELL ")) << run.err;
  EXPECT_EQ(occurrences(run.err, "=== PumpFun BUY "), 1u) << run.err;
  EXPECT_TRUE(
      run.err.ends_with("\n=== agent done === trades=0 cumulative PnL 0.00000 SOL\n"
                        "1 buy not settled: " +
                        buy[1].str() + " may still land\nerror: ConfirmationTimeout\n"))
      << run.err;
  std::ifstream journal("pump_journal.tsv");
  const std::string text((std::istreambuf_iterator<char>(journal)), {});
  EXPECT_TRUE(text.ends_with("\t0\tgo [BUY NOT SETTLED: its buy may still land]\n")) << text;
  // The buy did land, once.
  size_t buys = 0;
  for (const LoggedTransaction& tx : parse_node_log(node_.log())) {
    if (!tx.landed) continue;
    for (const LoggedInstruction& ix : tx.instructions) {
      buys += ix.data.starts_with("66063d1201daebea") ? 1 : 0;
    }
  }
  EXPECT_EQ(buys, 1u);
}

// A ride the model asked for whose exit failed outright is journaled so, without a result: it is
// no trade, and books no loss while its tokens are held. The run ends naming the mint still held,
// and fails.
TEST_F(PumpAgentCli, ARideWhoseExitFailedEndsTheRunNamingIt) {
  const std::string m = b58(spl_mint);
  script_a_buy(m);
  // The entry's reading and the buy's quote see the fresh curve; every later read a drained one.
  script_curve(spl_mint, 2, {0.0}, 1000);
  const VmrRun run = pump({"agent", "--cycles", "2", "--send", "0.01"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(occurrences(run.err, "    EXIT FAILED " + m + " after 10 tries ("), 1u) << run.err;
  EXPECT_TRUE(err_has(run.err, "    trade not booked: its exit failed, " + m + " still held\n"))
      << run.err;
  EXPECT_FALSE(err_has(run.err, "trade PnL")) << run.err;
  EXPECT_FALSE(err_has(run.err, "skipped by viability gate")) << run.err;
  EXPECT_TRUE(
      run.err.ends_with("\n=== agent done === trades=0 cumulative PnL 0.00000 SOL\n1 exit "
                        "failed: " +
                        m + " still held\nerror: CommandFailed\n"))
      << run.err;
  std::ifstream journal("pump_journal.tsv");
  const std::string text((std::istreambuf_iterator<char>(journal)), {});
  EXPECT_TRUE(text.starts_with(m + "\t")) << text;
  EXPECT_TRUE(text.ends_with("\t0\tgo [EXIT FAILED after 10 tries: position still held]\n"))
      << text;
}

// Nothing sells a mint again while an earlier sell of it may still land: the model's SELL of a
// mint whose ride left its sells open is refused, naming them, and so is a second ride of it; no
// further sell or buy is signed, and the run ends naming each open sell once. The node answers
// the buy's status, then cannot say what became of anything, and takes every sell without running
// it: the SELL looks at the open sell again first, and nothing tells it that it landed.
TEST_F(PumpAgentCli, ASellOfAMintWhoseSellMayStillLandIsRefused) {
  const std::string m = b58(spl_mint);
  service_.script({{.path = "/pumpfun", .body = feed(m, 10)},
                   {.path = "/pumpfun", .body = feed(m, 12)},
                   {.path = "/pumpfun", .body = feed(m, 14)},
                   {.path = "/pumpfun", .body = feed(m, 90), .always = true}});
  script_tuple_without_seller();
  service_.script({reply("DECISION: WAIT"), reply("DECISION: BUY " + m + R"( 0.01\nWHY: go)"),
                   reply("DECISION: SELL " + m + R"(\nWHY: out)"),
                   reply("DECISION: BUY " + m + R"( 0.01\nWHY: again)")});
  give_tokens(spl_mint, 1'000'000);
  statuses_unreadable_after_one();
  sells_never_run();
  const VmrRun run = pump({"agent", "--cycles", "4", "--send", "0.01"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  std::smatch exit;
  ASSERT_TRUE(std::regex_search(
      run.err, exit,
      std::regex("EXIT NOT SETTLED " + m + " after 1 tries: its sell (\\w+) may still land")))
      << run.err;
  const std::string open = "its sell " + exit[1].str() + " may still land";
  // The SELL looks at the open sell again before it refuses.
  EXPECT_TRUE(
      err_has(run.err, "\nDECISION: SELL " + m +
                           "\nWHY: out\n  Outcome unknown — the transaction may still land: " +
                           exit[1].str() + "\n-> WAIT (SELL " + m + ": " + open + ")\n"))
      << run.err;
  EXPECT_TRUE(err_has(
      run.err, "\nDECISION: BUY " + m + " 0.01\nWHY: again\n    SKIP " + m + ": " + open + "\n"))
      << run.err;
  EXPECT_EQ(occurrences(run.err, "=== PumpFun SELL "), 1u) << run.err;
  EXPECT_EQ(occurrences(run.err, "=== PumpFun BUY "), 1u) << run.err;
  // Nothing was sold: the tokens held before and those the buy added are all still there.
  EXPECT_GT(balance(spl_mint).value_or(0), 1'000'000u);
  EXPECT_TRUE(
      run.err.ends_with("\n=== agent done === trades=0 cumulative PnL 0.00000 SOL\n"
                        "1 sell not settled: " +
                        exit[1].str() + " may still land\nerror: ConfirmationTimeout\n"))
      << run.err;
  std::ifstream journal("pump_journal.tsv");
  const std::string text((std::istreambuf_iterator<char>(journal)), {});
  EXPECT_TRUE(text.ends_with("\t0\tgo [EXIT NOT SETTLED: its sell may still land]\n" + m +
                             "\t0.00\t0.00\t0\tout [SELL NOT SETTLED: its sell may still land]\n"))
      << text;
}

TEST_F(PumpAgentCli, AgentWords) {
  expect_runs({
      {"a budget that is no amount",
       {"agent", "lots"},
       1,
       "invalid budget\nerror: InvalidArgument\n"},
      {"an option it does not know",
       {"agent", "--frob"},
       1,
       "Error: unknown option '--frob' for 'vmr pump agent'\nerror: InvalidArgument\n"},
  });
}

}  // namespace
}  // namespace vmr::testing
