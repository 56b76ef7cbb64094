// The ride trade, hunt and swarm in-process against the local node and the service stand-in, with
// a clock that each wait moves on, so that minutes of polling cost nothing. The node stands in
// for PumpFun (a trade needs the allowed fee recipient; a buy credits and a sell debits the token
// account); scripted replies to getAccountInfo and getBalance of one address move the curve and
// settle the balance.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/clock.hpp"
#include "core/pda.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/keypair_files.hpp"
#include "support/local_node.hpp"
#include "support/node_log.hpp"
#include "support/scoped_env.hpp"
#include "support/service_stand_in.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_process.hpp"
#include "trading/pump/accounts.hpp"
#include "trading/pump/commands.hpp"
#include "trading/pump/feed.hpp"
#include "trading/pump/ride.hpp"

namespace vmr {
namespace {

using testing::AccountBuilder;
using testing::CapturedStderr;
using testing::fixture_key;
using testing::LocalNode;
using testing::ServiceStandIn;

constexpr uint64_t kLoopsVt = 1'073'000'000'000'000;
constexpr uint64_t kLoopsVs = 30'000'000'000;
constexpr uint64_t kLoopsSmallVt = 10'000'000'000;
constexpr std::string_view kLoopsAllowedFee = "GesfTA3X2arioaHp8bbKdjG9vJtskViWACZoYvxp4twS";

std::vector<uint8_t> loops_curve(uint64_t vt, uint64_t vs) {
  return AccountBuilder(81).u64(8, vt).u64(16, vs).bytes();
}

std::string loops_count(const std::string& text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return std::to_string(n);
}

// A feed body of (mint, SOL reserves, progress) items.
std::string loops_feed(const std::vector<std::tuple<std::string, double, double>>& items) {
  std::string body = "[";
  for (const auto& [mint, sol, progress] : items) {
    if (body.size() > 1) body += ",";
    body += fmt::format(R"({{"mint":"{}","real_sol_reserves":{},"progress_pct":{}}})", mint,
                        static_cast<uint64_t>(sol * 1e9), progress);
  }
  return body + "]";
}

TEST(PumpRideEntry, EstimateOfTheCurve) {
  const auto fresh = loops_curve(kLoopsVt, kLoopsVs);
  // 0.05 SOL: net 49,500,000, sellable 49,005,000; the 2,040,000 lamports of rent outweigh the
  // two fees.
  EXPECT_NEAR(pump_ride_entry_percent(fresh, 50'000'000), 2.09, 1e-9);
  EXPECT_EQ(pump_ride_entry_percent(std::nullopt, 50'000'000), -100);
  EXPECT_EQ(pump_ride_entry_percent(loops_curve(kLoopsVt, 0), 50'000'000), -100);
  EXPECT_EQ(pump_ride_entry_percent(fresh, 0), -100);
  EXPECT_EQ(pump_ride_entry_percent(std::vector<uint8_t>(23), 50'000'000), -100);
}

// A run's end names every exit whose sell may still land and every one that failed outright, and
// fails; one with none ends as it is. A sale of the whole position settles a failure of its mint;
// a sale of part of it does not.
TEST(PumpRunExits, NamesEachOpenSellAndEachFailedExitAndFails) {
  Signature a{}, b{};
  a.bytes.fill(0x11);
  b.bytes.fill(0x22);
  const std::string m(44, 'M'), n(44, 'N');
  const PumpExitResult sold{}, failed{.sold = false, .tries = 10};
  PumpExitResult open_a{.sold = false, .tries = 1}, open_b = open_a;
  open_a.open = SentTransaction{.signature = a};
  open_b.open = SentTransaction{.signature = b};
  struct Exit {
    std::string mint;
    PumpExitResult result;
    bool whole = false;
  };
  struct Row {
    const char* name;
    std::vector<Exit> exits;
    std::string says;
    std::optional<Error> error;
    std::string open_of_m = {};
  };
  const std::vector<Row> rows = {
      {"none", {{m, sold}}, "", std::nullopt},
      {"one open sell",
       {{m, open_a}},
       "1 exit not settled: " + to_base58(a) + " may still land\n",
       Error::ConfirmationTimeout,
       "its sell " + to_base58(a)},
      {"two open sells, one named once",
       {{m, open_a}, {n, open_b}, {m, open_a}},
       "2 exits not settled: " + to_base58(a) + ", " + to_base58(b) + " may still land\n",
       Error::ConfirmationTimeout,
       "its sell " + to_base58(a)},
      {"two open sells of one mint",
       {{m, open_a}, {m, open_b}},
       "2 exits not settled: " + to_base58(a) + ", " + to_base58(b) + " may still land\n",
       Error::ConfirmationTimeout,
       "its sells " + to_base58(a) + ", " + to_base58(b)},
      {"failed exits, each mint once",
       {{m, failed}, {n, failed}, {m, failed}},
       "2 exits failed: " + m + ", " + n + " still held\n",
       Error::CommandFailed},
      {"a failure settled by a sale of the whole position",
       {{m, failed}, {m, sold, true}},
       "",
       std::nullopt},
      {"a failure a sale of part of the position leaves",
       {{m, failed}, {m, sold}},
       "1 exit failed: " + m + " still held\n",
       Error::CommandFailed},
      {"both",
       {{m, failed}, {n, open_b}},
       "1 exit not settled: " + to_base58(b) + " may still land\n1 exit failed: " + m +
           " still held\n",
       Error::ConfirmationTimeout},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PumpRunExits exits;
    for (const Exit& e : row.exits) exits.record(e.mint, e.result, e.whole);
    EXPECT_EQ(exits.open_sells(m), row.open_of_m);
    CapturedStderr err;
    const CommandResult result = exits.end();
    EXPECT_EQ(err.text, row.says);
    if (!row.error) {
      EXPECT_TRUE(result);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *row.error);
    }
  }
}

class PumpLoops : public ::testing::Test {
 protected:
  LocalNode& node_ = LocalNode::instance();
  ServiceStandIn& service_ = ServiceStandIn::instance();
  const Settings settings_ = Settings().set(Setting::ServiceUrl, service_.url());
  const std::string dir_ = testing::make_temp_dir();
  const testing::KeypairFile wallet_ = testing::write_keypair_file(dir_, 0x61);
  const testing::KeypairFile other_ = testing::write_keypair_file(dir_, 0x62);
  const Pubkey mint_ = fixture_key(0xD1);      // SPL Token
  const Pubkey t22_mint_ = fixture_key(0xD2);  // Token-2022
  const Pubkey cv_ = fixture_key(0xC3), f16_ = fixture_key(0xC4), f17_ = fixture_key(0xC5);
  int64_t now_ms_ = 1'800'000'000'000;

  void SetUp() override {
    reset_pump_feed_blind_for_testing();
    node_.admin("pump", R"({"program":")" + to_base58(kPumpProgramId) + R"(","allowed":[")" +
                            std::string(kLoopsAllowedFee) + R"("]})");
    preload(kPumpGlobalAccount, kPumpProgramId,
            AccountBuilder(73).key(41, fixture_key(0xC1)).bytes());
    preload(mint_, kTokenProgramId, testing::spl_mint_account(6).bytes());
    preload(t22_mint_, kToken2022ProgramId, testing::spl_mint_account(6).bytes());
    for (const Pubkey& m : {mint_, t22_mint_}) {
      preload(curve(m), kPumpProgramId, loops_curve(kLoopsVt, kLoopsVs));
    }
    for (const auto& k : {wallet_, other_}) {
      node_.admin("airdrop",
                  R"({"address":")" + to_base58(k.pubkey) + R"(","lamports":10000000000})");
    }
    // The tuple names the accounts of a trade; without a seller every sell takes the VM route.
    service_.script({.path = "/pumpfun/tuple",
                     .body = R"({"ok":true,"creatorVault":")" + to_base58(cv_) +
                             R"(","feePda16":")" + to_base58(f16_) + R"(","feePda17":")" +
                             to_base58(f17_) + R"(","feeRecipients":[")" +
                             std::string(kLoopsAllowedFee) + R"("]})",
                     .always = true});
  }
  // The loops' time: it moves only when they sleep.
  Seams seams() {
    return Seams{.clock = [this] { return now_ms_; },
                 .sleeper = [this](uint64_t ms) { now_ms_ += static_cast<int64_t>(ms); }};
  }
  RpcClient client() {
    RpcClient c{node_.url()};
    c.seams = seams();
    return c;
  }

  void preload(const Pubkey& address, const Pubkey& owner, const std::vector<uint8_t>& data,
               uint64_t lamports = 10'000'000) {
    node_.admin("accounts", R"([{"address":")" + to_base58(address) + R"(","owner":")" +
                                to_base58(owner) + R"(","lamports":)" + std::to_string(lamports) +
                                R"(,"data":")" + base64_encode(data) + R"(","executable":false}])");
  }
  static Pubkey curve(const Pubkey& mint) { return pump_bonding_curve(mint).value(); }
  Pubkey ata(const Pubkey& owner, const Pubkey& mint) const {
    return derive_ata(owner, mint, mint == t22_mint_ ? kToken2022ProgramId : kTokenProgramId)
        .value();
  }
  void give_tokens(const Pubkey& owner, const Pubkey& mint, uint64_t amount) {
    preload(ata(owner, mint), mint == t22_mint_ ? kToken2022ProgramId : kTokenProgramId,
            testing::spl_token_account(mint, owner, amount).bytes(), 2'039'280);
  }
  uint64_t tokens(const Pubkey& owner, const Pubkey& mint) {
    return pump_token_amount(client(), ata(owner, mint));
  }

  // The next reads of `address` by `method` answer `results` (JSON texts) in order; the last
  // one stands for `tail_count` more reads.
  void script_reads(std::string_view method, const Pubkey& address,
                    const std::vector<std::string>& results, int tail_count = 0) {
    for (size_t i = 0; i < results.size(); ++i) {
      const int count = i + 1 == results.size() ? 1 + tail_count : 1;
      node_.admin("faults",
                  fmt::format(R"({{"method":"{}","address":"{}","count":{},"result":{}}})", method,
                              to_base58(address), count, results[i]));
    }
  }
  static std::string account_result(const Pubkey& owner, const std::vector<uint8_t>& data) {
    return fmt::format(
        R"({{"context":{{"slot":1}},"value":{{"data":["{}","base64"],"executable":false,)"
        R"("lamports":10000000,"owner":"{}","rentEpoch":0,"space":{}}}}})",
        base64_encode(data), to_base58(owner), data.size());
  }
  // The curve with its SOL reserve at `share` of the fresh one: a position's value moves with it.
  static std::string curve_at(double share, uint64_t vt = kLoopsVt) {
    return account_result(kPumpProgramId, loops_curve(vt, static_cast<uint64_t>(kLoopsVs * share)));
  }
  static std::string balance_result(uint64_t lamports) {
    return fmt::format(R"({{"context":{{"slot":1}},"value":{}}})", lamports);
  }
  // B0 10 SOL, the buy settling at 9.95 SOL, and the exit's readings at `final_lamports`.
  void script_balances(const Pubkey& user, uint64_t final_lamports) {
    script_reads("getBalance", user,
                 {balance_result(10'000'000'000), balance_result(9'950'000'000),
                  balance_result(9'950'000'000), balance_result(9'950'000'000),
                  balance_result(final_lamports)},
                 40);
  }

  Context context(const std::string& keypair) {
    Context ctx = testing::command_context_with(settings_, node_.url(), keypair);
    ctx.set_seams(seams());
    return ctx;
  }

  // A live swarm of one tranche for 40 s over a feed where `mint` runs from its second sighting.
  CommandResult swarm_on_one_runner(const std::string& mint) {
    service_.script({{.path = "/pumpfun", .body = loops_feed({{mint, 10, 30}})},
                     {.path = "/pumpfun", .body = loops_feed({{mint, 12, 30}}), .always = true}});
    const std::vector<std::string_view> words = {"0.05", "--send",     "--tranches",
                                                 "1",    "--duration", "40"};
    return pump_swarm(context(wallet_.path), words);
  }
};

// One ride of 0.05 SOL of the SPL mint per row, counted after two earlier trades: the curve's
// moves after the entry, the balance the exit reads, and what the ride says and counts.
TEST_F(PumpLoops, RideExitsOnItsRules) {
  struct Row {
    const char* name;
    std::vector<std::string> curve;  // reads after the entry estimate and the buy's quote
    uint64_t vt = kLoopsVt;          // of every curve read
    PumpRideParams params{.trail = 15, .stop = 20, .max_hold_s = 60, .target = 30};
    uint64_t final_balance = 10'020'000'000;
    std::vector<std::string> says;
    std::string last_line;
    uint64_t held_before = 0;
    std::string never_says = {};
  };
  const std::string fresh = curve_at(1);
  std::vector<Row> rows = {
      {.name = "a cliff in the first poll sells before any hold line",
       .curve = {fresh, curve_at(0.6)},
       .says = {"    CLIFF (-40% in one poll) → sell NOW\n"},
       .last_line = "    trade PnL 0.02000 SOL | cumulative 0.02000 SOL (3 trades)\n",
       .never_says = "    hold:"},
      {.name = "rug at entry",
       .curve = {curve_at(0.6)},
       .final_balance = 9'980'000'000,
       .says = {"    RUG at entry (-40% underwater) — cutting immediately\n"},
       .last_line = "    trade PnL -0.02000 SOL | cumulative -0.02000 SOL (3 trades)\n"},
      {.name = "a fall of the trend stops",
       .curve = {fresh, curve_at(0.75)},
       .final_balance = 9'960'000'000,
       .says = {"    STOP (trend faded -25.0%)\n"},
       .last_line = "    trade PnL -0.04000 SOL | cumulative -0.04000 SOL (3 trades)\n"},
      {.name = "a reversal after a steady climb sells the top",
       .curve = {fresh, curve_at(1.05), curve_at(1.06), curve_at(1.07), curve_at(1.08),
                 curve_at(1.04)},
       .params = {.trail = 0, .stop = 20, .max_hold_s = 60, .target = 30},
       .says = {"    TREND REVERSAL + profit → sell top\n"},
       .last_line = "    trade PnL 0.02000 SOL | cumulative 0.02000 SOL (3 trades)\n"},
      // The lock's sell reads the curve for its floor, then the ride quotes what is left.
      {.name = "a partial lock, then the raised target",
       .curve = {fresh, curve_at(1.5), curve_at(1.5), curve_at(1.5), curve_at(2.2)},
       .says = {"    PARTIAL LOCK: bank 60% at +45%, riding 40% for the tail\n",
                "    PROFIT TARGET +117% → sell rest\n"},
       .last_line = "    trade PnL 0.02000 SOL | cumulative 0.02000 SOL (3 trades)\n"},
      // A lock whose sell is refused (its curve read drained) banks nothing: the exit sells the
      // whole position, not the 40% a lock would have left.
      {.name = "a refused partial lock keeps the whole position",
       .curve = {fresh, curve_at(1.5), curve_at(0), curve_at(0.6)},
       .says = {"    PARTIAL LOCK: bank 60% at +41%, riding 40% for the tail\n",
                "    PARTIAL LOCK NOT DONE (ZeroQuote) — riding the whole position\n",
                "    CLIFF (-"},
       .last_line = "    trade PnL 0.02000 SOL | cumulative 0.02000 SOL (3 trades)\n",
       .held_before = 1'000},
      // 0.05 SOL buys 15,800,000 tokens of this curve.
      {.name = "a position of 20,000,000 tokens or fewer takes no partial lock",
       .curve = {curve_at(1, kLoopsSmallVt), curve_at(1.5, kLoopsSmallVt)},
       .vt = kLoopsSmallVt,
       .says = {"    PROFIT TARGET +"},
       .last_line = "    trade PnL 0.02000 SOL | cumulative 0.02000 SOL (3 trades)\n",
       .never_says = "PARTIAL LOCK"},
      // The net figure counts the rent that the exit's close gets back.
      {.name = "the time limit exits without a message",
       .curve = {fresh},
       .params = {.trail = 15, .stop = 20, .max_hold_s = 4, .target = 30},
       .says = {"    entry: sellable 0.04687 SOL (paid 0.05000) — riding trend...\n",
                "    hold: trend 0.0% | net -2.2% "},
       .last_line = "    trade PnL 0.02000 SOL | cumulative 0.02000 SOL (3 trades)\n"},
      // The exit sells only the ride's own tokens and closes nothing: no rent is counted.
      {.name = "with tokens held before, the net figure counts no rent",
       .curve = {fresh},
       .params = {.trail = 15, .stop = 20, .max_hold_s = 4, .target = 30},
       .says = {"    hold: trend 0.0% | net -6.3% "},
       .last_line = "    trade PnL 0.02000 SOL | cumulative 0.02000 SOL (3 trades)\n",
       .held_before = 1'000},
      // 35,000 lamports is half a step of the fifth place: rounded away from zero, as every SOL
      // amount of the program is written.
      {.name = "a gain of half a step rounds up",
       .curve = {fresh},
       .params = {.trail = 15, .stop = 20, .max_hold_s = 4, .target = 30},
       .final_balance = 10'000'035'000,
       .last_line = "    trade PnL 0.00004 SOL | cumulative 0.00004 SOL (3 trades)\n"},
      {.name = "earlier tokens are kept",
       .curve = {fresh, curve_at(0.6)},
       .says = {"    CLIFF"},
       .last_line = "    trade PnL 0.02000 SOL | cumulative 0.02000 SOL (3 trades)\n",
       .held_before = 1'000},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    node_.reset();
    service_.reset();
    SetUp();
    if (row.held_before > 0) give_tokens(wallet_.pubkey, mint_, row.held_before);
    std::vector<std::string> reads = {curve_at(1, row.vt), curve_at(1, row.vt)};
    reads.insert(reads.end(), row.curve.begin(), row.curve.end());
    script_reads("getAccountInfo", curve(mint_), reads);
    script_balances(wallet_.pubkey, row.final_balance);
    const std::string mint = to_base58(mint_);
    row.params.mint = mint;
    row.params.sol = "0.05";
    PumpRideCounters counters{.trades = 2, .cumulative = 0};
    CapturedStderr err;
    pump_ride_trade(context(wallet_.path), row.params, counters);
    for (const std::string& piece : row.says) {
      EXPECT_NE(err.text.find(piece), std::string::npos) << err.text;
    }
    EXPECT_TRUE(err.text.ends_with(row.last_line)) << err.text;
    EXPECT_EQ(counters.trades, 3u);
    // Every exit leaves the wallet with what it held before the ride; with nothing held, the
    // token account is closed and its rent back.
    EXPECT_EQ(tokens(wallet_.pubkey, mint_), row.held_before);
    EXPECT_EQ(pump_read_account(client(), ata(wallet_.pubkey, mint_)).has_value(),
              row.held_before > 0);
    if (!row.never_says.empty()) {
      EXPECT_EQ(err.text.find(row.never_says), std::string::npos) << err.text;
    }
  }
}

TEST_F(PumpLoops, RidesThatCountNoTrade) {
  const std::string mint = to_base58(mint_);
  PumpRideCounters counters{.trades = 4, .cumulative = -7};
  const PumpRideParams params{
      .sol = "0.05", .trail = 15, .stop = 20, .max_hold_s = 60, .target = 30};
  {
    SCOPED_TRACE("no curve");
    PumpRideParams p = params;
    const std::string missing = to_base58(fixture_key(0xE1));
    preload(fixture_key(0xE1), kTokenProgramId, testing::spl_mint_account(6).bytes());
    p.mint = missing;
    CapturedStderr err;
    pump_ride_trade(context(wallet_.path), p, counters);
    EXPECT_EQ(err.text, "    SKIP " + missing + ": curve unreadable/graduated (rt -100.0%)\n");
  }
  {
    SCOPED_TRACE("tokens that never land");
    script_reads("getAccountInfo", ata(wallet_.pubkey, mint_),
                 {R"({"context":{"slot":1},"value":null})"}, 20);
    PumpRideParams p = params;
    p.mint = mint;
    CapturedStderr err;
    pump_ride_trade(context(wallet_.path), p, counters);
    EXPECT_EQ(err.text.find("entry:"), std::string::npos) << err.text;
    EXPECT_TRUE(err.text.ends_with("No token account — nothing to sell.\n")) << err.text;
  }
  {
    SCOPED_TRACE("a buy that fails is not ridden");
    node_.admin("pump", R"({"program":")" + to_base58(kPumpProgramId) + R"(","allowed":[]})");
    PumpRideParams p = params;
    p.mint = mint;
    CapturedStderr err;
    pump_ride_trade(context(wallet_.path), p, counters);
    EXPECT_TRUE(err.text.ends_with("    buy failed (TransactionFailed) — not riding\n"))
        << err.text;
  }
  {
    // Every sell is refused (the curve reads drained once the buy is done): the tokens are still
    // held, so the balance says nothing of the trade's result.
    SCOPED_TRACE("an exit that failed outright is not booked");
    node_.reset();
    service_.reset();
    SetUp();
    script_reads("getAccountInfo", curve(mint_), {curve_at(1), curve_at(1), curve_at(0)}, 1000);
    script_balances(wallet_.pubkey, 9'950'000'000);
    PumpRideParams p = params;
    p.mint = mint;
    CapturedStderr err;
    const PumpExitResult exit = pump_ride_trade(context(wallet_.path), p, counters);
    EXPECT_FALSE(exit.sold);
    EXPECT_NE(err.text.find("    EXIT FAILED " + mint + " after 10 tries (ZeroQuote)"),
              std::string::npos)
        << err.text;
    EXPECT_TRUE(
        err.text.ends_with("    trade not booked: its exit failed, " + mint + " still held\n"))
        << err.text;
    EXPECT_GT(tokens(wallet_.pubkey, mint_), 0u);
  }
  EXPECT_EQ(counters.trades, 4u);
  EXPECT_EQ(counters.cumulative, -7);
}

// A forced exit tries its sell again a tick later while it fails, and says what is still held when
// every try failed; a try that landed after all (the position's tokens gone) is not repeated, and
// a retry sells only what the position still holds.
TEST_F(PumpLoops, ForcedExitRetriesItsSellAndNeverDropsThePosition) {
  const std::string mint = to_base58(mint_);
  const Pubkey account = ata(wallet_.pubkey, mint_);
  struct Row {
    const char* name;
    std::vector<Error> failures;      // the outcomes of the first sells, before one succeeds
    bool never = false;               // every sell fails (with the last failure)
    uint64_t held_before = 0;         // tokens of the mint held before the position
    std::vector<uint64_t> landed_to;  // the token account after each failed sell, when set
    std::vector<uint64_t> asked;      // what each sell was asked to sell
    bool sold = true;
    int tries = 1;
    int64_t ticks = 0;  // waits of one tick before the tries after the first
    std::vector<std::string> says;
  };
  const std::string again = "    EXIT NOT DONE " + mint;
  const std::vector<Row> rows = {
      {.name = "sold at once", .asked = {500}},
      {.name = "two failed tries, then sold",
       .failures = {Error::TransactionFailed, Error::CommandFailed},
       .asked = {500, 500, 500},
       .tries = 3,
       .ticks = 2,
       .says = {again + " (TransactionFailed) — retrying with a fresh quote (2/10)\n",
                again + " (CommandFailed) — retrying with a fresh quote (3/10)\n"}},
      {.name = "never sold",
       .failures = {Error::CommandFailed},
       .never = true,
       .asked = std::vector<uint64_t>(10, 500),
       .sold = false,
       .tries = 10,
       .ticks = 9,
       .says = {"    EXIT FAILED " + mint +
                " after 10 tries (CommandFailed): the position is still held — sell it with "
                "'vmr pump sell " +
                mint + " --tuple --send'\n"}},
      {.name = "a timed-out sell that landed is not repeated",
       .failures = {Error::ConfirmationTimeout},
       .held_before = 1'000,
       .landed_to = {1'000},
       .asked = {500},
       .ticks = 1},
      {.name = "a retry sells only what the position still holds",
       .failures = {Error::ConfirmationTimeout},
       .held_before = 1'000,
       .landed_to = {1'200},
       .asked = {500, 200},
       .tries = 2,
       .ticks = 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    node_.reset();
    SetUp();
    give_tokens(wallet_.pubkey, mint_, row.held_before + 500);
    std::vector<uint64_t> asked;
    const PumpExitSell sell = [&](uint64_t tokens) -> CommandResult {
      const size_t k = asked.size();
      asked.push_back(tokens);
      if (k < row.landed_to.size()) give_tokens(wallet_.pubkey, mint_, row.landed_to[k]);
      if (row.never) return fail(row.failures.back());
      if (k < row.failures.size()) return fail(row.failures[k]);
      return {};
    };
    const int64_t start = now_ms_;
    CapturedStderr err;
    const PumpExitResult exit =
        pump_forced_exit(client(), account, mint, row.held_before, 500, sell);
    EXPECT_EQ(asked, row.asked);
    EXPECT_EQ(exit.sold, row.sold);
    EXPECT_EQ(exit.tries, row.tries);
    if (!row.sold) {
      EXPECT_EQ(exit.error, row.failures.back());
    }
    for (const std::string& piece : row.says) {
      EXPECT_NE(err.text.find(piece), std::string::npos) << err.text;
    }
    if (row.sold) {
      EXPECT_EQ(err.text.find("EXIT FAILED"), std::string::npos) << err.text;
    }
    EXPECT_EQ(now_ms_ - start, row.ticks * static_cast<int64_t>(kPumpExitRetryMs));
  }
}

TEST_F(PumpLoops, HuntPicksAcceleratingRunners) {
  const std::string a(44, 'A'), b(44, 'B'), c(44, 'C');
  // Cycles 10 s apart: a grows 1 SOL a cycle (6 SOL/min), b 0.5 then 1 SOL (3, then 6 SOL/min),
  // c is steady at 6 SOL/min from its second reading on.
  service_.script({
      {.path = "/pumpfun", .body = loops_feed({{a, 10, 10}, {b, 10, 10}, {c, 10, 10}})},
      {.path = "/pumpfun", .body = loops_feed({{a, 11, 10}, {b, 10.5, 10}, {c, 11, 10}})},
      {.path = "/pumpfun", .body = loops_feed({{a, 12, 10}, {b, 11.5, 10}, {c, 12, 10}})},
      {.path = "/pumpfun", .body = loops_feed({{a, 14, 10}, {b, 12.5, 90}, {c, 13, 10}})},
  });
  const std::vector<std::string_view> words = {"0.05", "--duration", "40", "--poll", "10"};
  CapturedStderr err;
  ASSERT_TRUE(pump_hunt(context(wallet_.path), words));
  const std::string runner = "\n>>> RUNNER ";
  // Cycle 1: first sightings only. Cycle 2: a and c at 6 SOL/min, a first among equals.
  // Cycle 3: a cools down; b rose to 6 from 3; c is steady, not accelerating. Cycle 4: a again
  // (12 SOL/min) is still cooling down; b is past --max-prog.
  EXPECT_EQ(err.text,
            "=== pump hunt [SCAN] === budget 0.05 SOL, momentum>3 SOL/min, prog 2-45%, trail "
            "18%/stop 22%, 0 min\n" +
                runner + a + " 6.0 SOL/min prog=10.0%\n    [SCAN] would snipe (add --send)\n" +
                runner + b + " 6.0 SOL/min prog=10.0%\n    [SCAN] would snipe (add --send)\n" +
                "\n=== hunt done === trades=0 cumulative PnL 0.00000 SOL\n");
}

TEST_F(PumpLoops, HuntCircuitBreakerAtExactlyTheLimit) {
  const std::string mint = to_base58(mint_);
  service_.script({{.path = "/pumpfun", .body = loops_feed({{mint, 10, 10}})},
                   {.path = "/pumpfun", .body = loops_feed({{mint, 12, 10}})},
                   {.path = "/pumpfun", .body = loops_feed({{mint, 14, 10}}), .always = true}});
  script_balances(wallet_.pubkey, 9'950'000'000);
  const std::vector<std::string_view> words = {"0.05",       "--send", "--max-loss", "0.05",
                                               "--max-hold", "4",      "--poll",     "10"};
  CapturedStderr err;
  ASSERT_TRUE(pump_hunt(context(wallet_.path), words));
  EXPECT_NE(err.text.find("    trade PnL -0.05000 SOL | cumulative -0.05000 SOL (1 trades)\n"),
            std::string::npos)
      << err.text;
  EXPECT_TRUE(
      err.text.ends_with("\n!! CIRCUIT BREAKER: cumulative -0.0500 SOL <= -0.05 — stopping.\n"
                         "\n=== hunt done === trades=1 cumulative PnL -0.05000 SOL\n"))
      << err.text;
  EXPECT_EQ(tokens(wallet_.pubkey, mint_), 0u);
}

TEST_F(PumpLoops, SwarmHeaderBoundsPositionsAndTranches) {
  const std::vector<std::string_view> words = {"0.3",        "--send", "--positions", "20",
                                               "--tranches", "0",      "--duration",  "0"};
  CapturedStderr err;
  ASSERT_TRUE(pump_swarm(context(wallet_.path), words));
  EXPECT_TRUE(err.text.starts_with(
      "=== pump SWARM [LIVE] === 8 positions x 1 tranches of 0.3000 SOL (full 0.3000), prog "
      "25-72%, target +20%/stop 20%/trail 15%, 0 min\n"
      "=== SWARM winding down — closing 0 open positions ===\n"))
      << err.text;
}

// A slot opens on the second sighting, waits out 17 seconds before its second tranche, and every
// trade signs with the -k wallet, whose balance the swarm watches.
TEST_F(PumpLoops, SwarmAveragesInAndSignsWithItsKey) {
  const std::string mint = to_base58(t22_mint_);
  service_.script({{.path = "/pumpfun", .body = loops_feed({{mint, 10, 30}})},
                   {.path = "/pumpfun", .body = loops_feed({{mint, 12, 30}}), .always = true}});
  // The buy's quote and the opening quote see the fresh curve; then it stands 5 % higher.
  script_reads("getAccountInfo", curve(t22_mint_), {curve_at(1), curve_at(1), curve_at(1.05)}, 40);
  const std::vector<std::string_view> words = {"0.1",        "--send", "--tranches", "2",
                                               "--duration", "40",     "-k",         other_.path};
  CapturedStderr err;
  ASSERT_TRUE(pump_swarm(context(wallet_.path), words));
  const std::string shown = "  [" + mint + "] ";
  EXPECT_NE(err.text.find("  >>> OPEN " + mint + " rate 15.0 prog 30.0% — tranche 1/2\n"),
            std::string::npos)
      << err.text;
  // The first tranche lands at 8 s; the check at 19 s waits, the one at 27 s adds the second.
  const size_t add = err.text.find(shown + "DCA add tranche 2/2 (net ");
  ASSERT_NE(add, std::string::npos) << err.text;
  EXPECT_EQ(loops_count(err.text.substr(0, add), shown + "net "), "2");
  EXPECT_NE(err.text.find(shown + "net -1.6% (peak -1.6%) tranches 1/2\n"), std::string::npos)
      << err.text;
  EXPECT_NE(err.text.find("tranches 2/2\n"), std::string::npos) << err.text;
  EXPECT_NE(err.text.find("=== SWARM winding down — closing 1 open positions ===\n"),
            std::string::npos);
  EXPECT_NE(err.text.find("=== SWARM done === 1 positions closed | balance 10.00000 -> "),
            std::string::npos)
      << err.text;
  EXPECT_EQ(tokens(other_.pubkey, t22_mint_), 0u);
  // Three trades (two buys, the sell), each signed by the -k wallet alone.
  size_t landed = 0;
  for (const auto& tx : testing::parse_node_log(node_.log())) {
    if (!tx.landed) continue;
    ++landed;
    for (const auto& ix : tx.instructions) {
      for (const auto& account : ix.accounts) {
        if (account.flags.find('s') != std::string::npos) {
          EXPECT_EQ(account.pubkey, to_base58(other_.pubkey));
        }
      }
    }
  }
  EXPECT_EQ(landed, 3u);
}

// Each slot exits on the first rule its check meets; one whose tokens never land is given up.
TEST_F(PumpLoops, SwarmSlotsExitOnTheirRules) {
  struct Row {
    const char* name;
    std::vector<double> shares;  // the curve at each check after the opening
    std::string says;
    bool never_lands = false;
  };
  const std::string mint = to_base58(mint_);
  const std::string slot = "  [" + mint + "] ";
  const std::vector<Row> rows = {
      {"a cliff", {0.5}, slot + "EXIT CLIFF/rug net -53.1% (peak -6.3%)\n"},
      {"the target", {1.35}, slot + "EXIT TARGET net 26.6% (peak 26.6%)\n"},
      {"the stop", {0.8}, slot + "EXIT STOP net -25.0% (peak -6.3%)\n"},
      {"a trail after a profit", {1.25, 1.08}, slot + "EXIT TRAIL-profit net 1.2% (peak 17.2%)\n"},
      {"tokens that never land", {}, slot + "tokens never landed — abandoning slot\n", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    node_.reset();
    service_.reset();
    SetUp();
    service_.script({{.path = "/pumpfun", .body = loops_feed({{mint, 10, 30}})},
                     {.path = "/pumpfun", .body = loops_feed({{mint, 12, 30}}), .always = true}});
    std::vector<std::string> reads = {curve_at(1), curve_at(1)};
    for (double share : row.shares) reads.push_back(curve_at(share));
    script_reads("getAccountInfo", curve(mint_), reads, 40);
    if (row.never_lands) {
      script_reads("getAccountInfo", ata(wallet_.pubkey, mint_),
                   {R"({"context":{"slot":1},"value":null})"}, 20);
    }
    const std::vector<std::string_view> words = {"0.05", "--send",     "--tranches",
                                                 "1",    "--duration", "40"};
    CapturedStderr err;
    ASSERT_TRUE(pump_swarm(context(wallet_.path), words));
    EXPECT_NE(err.text.find(row.says), std::string::npos) << err.text;
    EXPECT_NE(err.text.find("=== SWARM winding down — closing 0 open positions ===\n"),
              std::string::npos)
        << err.text;
    EXPECT_NE(err.text.find(row.never_lands ? "=== SWARM done === 0 positions closed"
                                            : "=== SWARM done === 1 positions closed"),
              std::string::npos)
        << err.text;
    if (!row.never_lands) {
      EXPECT_EQ(tokens(wallet_.pubkey, mint_), 0u);
    }
  }
}

// A slot whose exit's sell may still land stays open: its next exits follow that sell instead of
// selling again, and the swarm ends naming it, with ConfirmationTimeout. The node answers the
// buy's status, then cannot say what became of anything.
TEST_F(PumpLoops, SwarmEndsNamingAnExitThatIsNotSettled) {
  const std::string mint = to_base58(mint_);
  script_reads("getAccountInfo", curve(mint_), {curve_at(1), curve_at(1), curve_at(1.35)}, 40);
  node_.admin("faults", R"({"method":"getSignatureStatuses","count":1,"delayMs":1})");
  node_.admin("faults",
              R"({"method":"getSignatureStatuses","count":100000,"status":503,"body":"x"})");
  CapturedStderr err;
  const CommandResult result = swarm_on_one_runner(mint);
  ASSERT_FALSE(result) << err.text;
  EXPECT_EQ(result.error(), Error::ConfirmationTimeout);
  const std::string signature = testing::first_unknown_outcome(err.text);
  ASSERT_FALSE(signature.empty()) << err.text;
  EXPECT_NE(err.text.find("=== SWARM winding down — closing 1 open positions ===\n"),
            std::string::npos)
      << err.text;
  EXPECT_NE(err.text.find("=== SWARM done === 0 positions closed"), std::string::npos) << err.text;
  EXPECT_TRUE(err.text.ends_with(")\n1 exit not settled: " + signature + " may still land\n"))
      << err.text;
  // One sell was signed; every later exit followed it.
  size_t sells = 0;
  for (size_t at = err.text.find("=== PumpFun SELL "); at != std::string::npos;
       at = err.text.find("=== PumpFun SELL ", at + 1)) {
    ++sells;
  }
  EXPECT_EQ(sells, 1u) << err.text;
}

// A slot whose exit failed outright (every sell refused: the curve reads drained) stays open, is
// tried again at each check and at the wind-down, and the swarm ends naming its mint as still
// held, with CommandFailed.
TEST_F(PumpLoops, SwarmEndsNamingAnExitThatFailed) {
  const std::string mint = to_base58(mint_);
  script_reads("getAccountInfo", curve(mint_), {curve_at(1), curve_at(1), curve_at(0)}, 1000);
  CapturedStderr err;
  const CommandResult result = swarm_on_one_runner(mint);
  ASSERT_FALSE(result) << err.text;
  EXPECT_EQ(result.error(), Error::CommandFailed);
  EXPECT_NE(err.text.find("  [" + mint + "] EXIT CLIFF/rug net -100.0%"), std::string::npos)
      << err.text;
  EXPECT_NE(err.text.find("    EXIT FAILED " + mint + " after 10 tries (ZeroQuote)"),
            std::string::npos)
      << err.text;
  EXPECT_NE(err.text.find("=== SWARM winding down — closing 1 open positions ===\n"),
            std::string::npos)
      << err.text;
  EXPECT_TRUE(err.text.ends_with(")\n1 exit failed: " + mint + " still held\n")) << err.text;
  EXPECT_GT(tokens(wallet_.pubkey, mint_), 0u);
}

}  // namespace
}  // namespace vmr
