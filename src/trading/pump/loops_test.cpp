// The ride trade, hunt and swarm in-process against the local node and the service stand-in, with
// a clock that each wait moves on, so that minutes of polling cost nothing. The node stands in
// for PumpFun (a trade needs the allowed fee recipient; a buy credits the token account and pays
// its SOL, a sell debits it and receives its floor) and records each transaction's balances, from
// which every booked figure is checked; scripted replies to getAccountInfo of one address move the
// curve.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/clock.hpp"
#include "core/decimal_amount.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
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
#include "trading/pump/ledger.hpp"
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

size_t occurrences_of(const std::string& text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

std::string loops_count(const std::string& text, std::string_view piece) {
  return std::to_string(occurrences_of(text, piece));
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

// The ledger's view of a run, row by row: what stops a new buy of a mint, what the circuit breaker
// counts at risk and says it counted, and the end lines, which count rows (a buy or sell that may
// still land, each named by its signature) and held positions (each named by its mint), with the
// error the run then ends with.
TEST(PumpLedger, EndLinesCountRowsAndRiskCountsWholeCosts) {
  const auto sig = [](uint8_t b) {
    Signature s{};
    s.bytes.fill(b);
    return s;
  };
  const std::string m(44, 'M'), n(44, 'N');
  const Pubkey user{};
  const auto landed = [&](uint8_t b) {
    return PumpSent{.signature = sig(b), .outcome = PumpOutcome::Landed};
  };
  const auto unknown = [&](uint8_t b) {
    return PumpSent{.signature = sig(b), .outcome = PumpOutcome::Unknown};
  };
  const auto failed = [&](uint8_t b) {
    return PumpSent{.signature = sig(b), .outcome = PumpOutcome::Failed};
  };
  struct Row {
    const char* name;
    std::function<void(PumpLedger&)> build;
    std::string refuses_m;  // why a new buy of m is refused
    uint64_t at_risk;
    std::string risk_text;
    std::string says;
    std::optional<Error> error;
  };
  const std::string s1 = to_base58(sig(1)), s2 = to_base58(sig(2)), s3 = to_base58(sig(3));
  const std::vector<Row> rows = {
      {"a ride bought and sold",
       [&](PumpLedger& l) {
         const auto p = l.open(m, user, std::nullopt, 0);
         l.add_buy(p, landed(1), 50, 0);
         l.add_sell(p, landed(2), 9, 9, true);
         l.set_state(p, PumpPositionState::Sold);
       },
       "", 0, "", "", std::nullopt},
      {"two buys of unknown outcome, each named",
       [&](PumpLedger& l) {
         l.add_buy(l.open(m, user, std::nullopt, 0), unknown(1), 50, 0);
         l.add_buy(l.open(n, user, std::nullopt, 0), unknown(2), 70, 0);
       },
       "its buy " + s1 + " may still land", 120, "2 buys not settled",
       "2 buys not settled: " + s1 + ", " + s2 + " may still land\n", Error::ConfirmationTimeout},
      {"an exit failed ten times: one exit, held at its whole cost",
       [&](PumpLedger& l) {
         const auto p = l.open(m, user, std::nullopt, 0);
         l.add_buy(p, landed(1), 50, 0);
         l.set_state(p, PumpPositionState::Riding);
         for (uint8_t b = 10; b < 20; ++b) l.add_sell(p, failed(b), 9, 9, true);
         l.set_state(p, PumpPositionState::Held);
       },
       "it is still held", 50, "1 exit failed", "1 exit failed: " + m + " still held\n",
       Error::CommandFailed},
      {"an exit's sell and a lock's sell of unknown outcome, each named",
       [&](PumpLedger& l) {
         const auto p = l.open(m, user, std::nullopt, 0);
         l.add_buy(p, landed(1), 50, 0);
         l.add_sell(p, unknown(2), 5, 9, false);
         l.add_sell(p, unknown(3), 4, 4, true);
         l.set_state(p, PumpPositionState::Held);
       },
       "its sells " + s2 + ", " + s3 + " may still land", 50, "2 sells not settled",
       "2 sells not settled: " + s2 + ", " + s3 + " may still land\n", Error::ConfirmationTimeout},
      {"a position still ridden risks only its tranche of unknown outcome",
       [&](PumpLedger& l) {
         const auto p = l.open(m, user, std::nullopt, 0);
         l.add_buy(p, landed(1), 50, 0);
         l.set_state(p, PumpPositionState::Riding);
         l.add_buy(p, unknown(2), 30, 9);
       },
       "its buy " + s2 + " may still land", 30, "1 buy not settled",
       "1 buy not settled: " + s2 + " may still land\n", Error::ConfirmationTimeout},
      {"every kind at once, each in its line",
       [&](PumpLedger& l) {
         const auto a = l.open(m, user, std::nullopt, 0);
         l.add_buy(a, landed(1), 50, 0);
         l.set_state(a, PumpPositionState::Held);
         const auto b = l.open(n, user, std::nullopt, 0);
         l.add_buy(b, unknown(2), 20, 0);
         const auto c = l.open(n, user, std::nullopt, 0);
         l.add_buy(c, landed(3), 10, 0);
         l.set_state(c, PumpPositionState::Riding);
         l.add_sell(c, unknown(4), 1, 1, true);
         l.set_state(c, PumpPositionState::Held);
       },
       "it is still held", 80, "1 exit failed, 1 sell not settled, 1 buy not settled",
       "1 buy not settled: " + s2 + " may still land\n1 sell not settled: " + to_base58(sig(4)) +
           " may still land\n1 exit failed: " + m + " still held\n",
       Error::ConfirmationTimeout},
      {"a buy that failed holds nothing",
       [&](PumpLedger& l) {
         const auto p = l.open(m, user, std::nullopt, 0);
         l.add_buy(p, failed(1), 50, 0);
         l.set_state(p, PumpPositionState::Empty);
       },
       "", 0, "", "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PumpLedger ledger;
    row.build(ledger);
    EXPECT_EQ(ledger.refuses_buy(m), row.refuses_m);
    EXPECT_EQ(ledger.at_risk(), row.at_risk);
    EXPECT_EQ(ledger.at_risk_text(), row.risk_text);
    CapturedStderr err;
    const CommandResult result = ledger.end();
    EXPECT_EQ(err.text, row.says);
    if (!row.error) {
      EXPECT_TRUE(result);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *row.error);
    }
  }
}

// The loss limit counts the booked results less what is at risk, and trips at the limit exactly;
// while nothing is at risk the stop line adds nothing to the booked figure.
TEST(PumpLedger, LossLimitCountsTheBookedAndTheRisked) {
  struct Row {
    int64_t cumulative;
    uint64_t risked;  // one held position of this cost
    double max_loss;
    std::optional<std::string> says;
  };
  const std::vector<Row> rows = {
      {-50'000'000, 0, 0.05, ""},
      {-49'999'999, 0, 0.05, std::nullopt},
      {0, 20'000'000, 0.02, " and 0.0200 SOL at risk (1 exit failed)"},
      {10'000'000, 20'000'000, 0.02, std::nullopt},
      {-5'000'000, 15'000'000, 0.02, " and 0.0150 SOL at risk (1 exit failed)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.cumulative) + " " + std::to_string(row.risked));
    PumpRideCounters counters{.cumulative = row.cumulative};
    if (row.risked > 0) {
      const auto p = counters.ledger.open("M", Pubkey{}, std::nullopt, 0);
      counters.ledger.add_buy(p, PumpSent{.outcome = PumpOutcome::Landed}, row.risked, 0);
      counters.ledger.set_state(p, PumpPositionState::Held);
    }
    EXPECT_EQ(pump_loss_limit(counters, row.max_loss), row.says);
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
  // The loops' time: it moves only when they sleep. Once it passes `land_held_at_`, the sends the
  // node holds back land.
  Seams seams() {
    return Seams{.clock = [this] { return now_ms_; },
                 .sleeper =
                     [this](uint64_t ms) {
                       now_ms_ += static_cast<int64_t>(ms);
                       if (land_held_at_ != 0 && now_ms_ >= land_held_at_) {
                         land_held_at_ = 0;
                         node_.admin("land-held", "{}");
                       }
                     }};
  }
  int64_t land_held_at_ = 0;
  bool late_done_ = false;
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
  // A recorded transaction as getTransaction gives it: `payer` gaining `change` lamports.
  static std::string transaction_result(const Pubkey& payer, int64_t change) {
    const uint64_t before = 10'000'000'000;
    return fmt::format(
        R"({{"slot":5,"meta":{{"err":null,"preBalances":[{}],"postBalances":[{}]}},)"
        R"("transaction":{{"message":{{"accountKeys":["{}"]}},"signatures":["x"]}}}})",
        before, static_cast<uint64_t>(static_cast<int64_t>(before) + change), to_base58(payer));
  }

  // What the node recorded of the trades naming `mint`: the buys and sells that ran, and the SOL
  // every transaction that ran moved for its fee payer.
  struct OnNode {
    size_t buys = 0;
    size_t sells = 0;
    int64_t sol = 0;
  };
  OnNode on_node(const Pubkey& mint) {
    OnNode out;
    const std::string wanted = to_base58(mint);
    for (const auto& tx : testing::parse_node_log(node_.log())) {
      bool names_mint = false, buy = false, sell = false;
      for (const auto& ix : tx.instructions) {
        for (const auto& account : ix.accounts) names_mint |= account.pubkey == wanted;
        buy |= ix.data.starts_with("66063d1201daebea");
        sell |= ix.data.starts_with("0000636578657472") || ix.data.starts_with("33e685a4017f83ad");
      }
      if (!names_mint) continue;
      out.sol += tx.payer_sol;
      if (!tx.landed) continue;
      out.buys += buy ? 1 : 0;
      out.sells += sell ? 1 : 0;
    }
    return out;
  }
  // The line a booked trade prints.
  static std::string pnl_line(int64_t pnl, int64_t cumulative, uint64_t trades) {
    return fmt::format("trade PnL {} SOL | cumulative {} SOL ({} trades)\n",
                       signed_sol_text(pnl, 5), signed_sol_text(cumulative, 5), trades);
  }

  Context context(const std::string& keypair) {
    Context ctx = testing::command_context_with(settings_, node_.url(), keypair);
    ctx.set_seams(seams());
    return ctx;
  }

  // The node answers the next status query (a buy's), then cannot say what became of anything.
  void statuses_unreadable_after_one() {
    node_.admin("faults", R"({"method":"getSignatureStatuses","count":1,"delayMs":1})");
    statuses_unreadable();
  }
  void statuses_unreadable() {
    node_.admin("faults",
                R"({"method":"getSignatureStatuses","count":100000,"status":503,"body":"x"})");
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
// moves after the entry, and what the ride says and counts. What it books is what its own
// transactions moved, as the node recorded them (or as scripted records of them say).
TEST_F(PumpLoops, RideExitsOnItsRules) {
  struct Row {
    const char* name;
    std::vector<std::string> curve;  // reads after the entry estimate and the buy's quote
    uint64_t vt = kLoopsVt;          // of every curve read
    PumpRideParams params{.trail = 15, .stop = 20, .max_hold_s = 60, .target = 30};
    std::vector<std::string> says;
    uint64_t held_before = 0;
    std::string never_says = {};
    // Scripted records of the buy and the sell (the SOL each moved), in place of the node's own.
    std::vector<int64_t> recorded = {};
    std::string last_line = {};  // when the figure is scripted
  };
  const std::string fresh = curve_at(1);
  std::vector<Row> rows = {
      {.name = "a cliff in the first poll sells before any hold line",
       .curve = {fresh, curve_at(0.6)},
       .says = {"    CLIFF (-40% in one poll) → sell NOW\n"},
       .never_says = "    hold:"},
      {.name = "rug at entry",
       .curve = {curve_at(0.6)},
       .says = {"    RUG at entry (-41% underwater) — cutting immediately\n"}},
      {.name = "a fall of the trend stops",
       .curve = {fresh, curve_at(0.75)},
       .says = {"    STOP (trend faded -25.0%)\n"}},
      {.name = "a reversal after a steady climb sells the top",
       .curve = {fresh, curve_at(1.10), curve_at(1.12), curve_at(1.14), curve_at(1.16),
                 curve_at(1.10)},
       .params = {.trail = 0, .stop = 20, .max_hold_s = 60, .target = 30},
       .says = {"    TREND REVERSAL + profit → sell top\n"}},
      // The lock's sell reads the curve for its floor, then the ride quotes what is left.
      {.name = "a partial lock, then the raised target",
       .curve = {fresh, curve_at(1.5), curve_at(1.5), curve_at(1.5), curve_at(2.2)},
       .says = {"    PARTIAL LOCK: bank 60% at +40%, riding 40% for the tail\n",
                "    PROFIT TARGET +110% → sell rest\n"}},
      // A lock whose sell is refused (its curve read drained) banks nothing: the exit sells the
      // whole position, not the 40% a lock would have left.
      {.name = "a refused partial lock keeps the whole position",
       .curve = {fresh, curve_at(1.5), curve_at(0), curve_at(0.6)},
       .says = {"    PARTIAL LOCK: bank 60% at +41%, riding 40% for the tail\n",
                "    PARTIAL LOCK NOT DONE (ZeroQuote) — riding the whole position\n",
                "    CLIFF (-"},
       .held_before = 1'000},
      // 0.05 SOL buys 15,800,000 tokens of this curve.
      {.name = "a position of 20,000,000 tokens or fewer takes no partial lock",
       .curve = {curve_at(1, kLoopsSmallVt), curve_at(1.5, kLoopsSmallVt)},
       .vt = kLoopsSmallVt,
       .says = {"    PROFIT TARGET +"},
       .never_says = "PARTIAL LOCK"},
      // The net figure counts the rent that the exit's close gets back, as what was paid counts
      // the rent of the account the buy opened.
      {.name = "the time limit exits without a message",
       .curve = {fresh},
       .params = {.trail = 15, .stop = 20, .max_hold_s = 4, .target = 30},
       .says = {"    entry: sellable 0.04687 SOL (paid 0.05151) — riding trend...\n",
                "    hold: trend 0.0% | net -5.0% "}},
      // The exit sells only the ride's own tokens and closes nothing: no rent is counted.
      {.name = "with tokens held before, the net figure counts no rent",
       .curve = {fresh},
       .params = {.trail = 15, .stop = 20, .max_hold_s = 4, .target = 30},
       .says = {"    entry: sellable 0.04687 SOL (paid 0.05003) — riding trend...\n",
                "    hold: trend 0.0% | net -6.3% "},
       .held_before = 1'000},
      // 35,000 lamports is half a step of the fifth place: rounded away from zero, as every SOL
      // amount of the program is written.
      {.name = "a gain of half a step rounds up",
       .curve = {fresh},
       .params = {.trail = 15, .stop = 20, .max_hold_s = 4, .target = 30},
       .recorded = {-50'000'000, 50'035'000},
       .last_line = "    trade PnL 0.00004 SOL | cumulative 0.00004 SOL (3 trades)\n"},
      {.name = "earlier tokens are kept",
       .curve = {fresh, curve_at(0.6)},
       .says = {"    CLIFF"},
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
    for (int64_t change : row.recorded) {
      node_.admin("faults", R"({"method":"getTransaction","count":1,"result":)" +
                                transaction_result(wallet_.pubkey, change) + "}");
    }
    const std::string mint = to_base58(mint_);
    row.params.mint = mint;
    row.params.sol = "0.05";
    PumpRideCounters counters{.trades = 2, .cumulative = 0};
    CapturedStderr err;
    const PumpRideResult ride = pump_ride_trade(context(wallet_.path), row.params, counters);
    for (const std::string& piece : row.says) {
      EXPECT_NE(err.text.find(piece), std::string::npos) << err.text;
    }
    // One buy and the exit's sell ran (and a lock's, when one was banked); the ride booked what
    // they moved.
    const OnNode node = on_node(mint_);
    EXPECT_EQ(node.buys, 1u);
    EXPECT_GE(node.sells, 1u);
    const std::string last_line =
        row.last_line.empty() ? "    " + pnl_line(node.sol, node.sol, 3) : row.last_line;
    EXPECT_TRUE(err.text.ends_with(last_line)) << err.text << "\nwanted: " << last_line;
    if (row.recorded.empty()) {
      EXPECT_EQ(ride.pnl, node.sol);
      EXPECT_EQ(counters.cumulative, node.sol);
    }
    EXPECT_EQ(counters.trades, 3u);
    EXPECT_TRUE(ride.bought);
    EXPECT_TRUE(ride.exit.sold);
    EXPECT_EQ(counters.ledger.at_risk(), 0u);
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
    EXPECT_FALSE(pump_ride_trade(context(wallet_.path), p, counters).bought);
    EXPECT_EQ(err.text, "    SKIP " + missing + ": curve unreadable/graduated (rt -100.0%)\n");
  }
  {
    SCOPED_TRACE("a buy that fails is not ridden");
    node_.admin("pump", R"({"program":")" + to_base58(kPumpProgramId) + R"(","allowed":[]})");
    PumpRideParams p = params;
    p.mint = mint;
    CapturedStderr err;
    EXPECT_FALSE(pump_ride_trade(context(wallet_.path), p, counters).bought);
    EXPECT_TRUE(err.text.ends_with("    buy failed (TransactionFailed) — not riding\n"))
        << err.text;
    EXPECT_EQ(counters.ledger.refuses_buy(mint), "");
  }
  {
    // Every sell is refused (the curve reads drained once the buy is done): the tokens are still
    // held, counted at their whole cost, and the mint is not bought again.
    SCOPED_TRACE("an exit that failed outright is not booked");
    node_.reset();
    service_.reset();
    SetUp();
    script_reads("getAccountInfo", curve(mint_), {curve_at(1), curve_at(1), curve_at(0)}, 1000);
    PumpRideParams p = params;
    p.mint = mint;
    CapturedStderr err;
    const PumpRideResult ride = pump_ride_trade(context(wallet_.path), p, counters);
    EXPECT_TRUE(ride.bought);
    EXPECT_FALSE(ride.exit.sold);
    EXPECT_NE(err.text.find("    EXIT FAILED " + mint + " after 10 tries (ZeroQuote)"),
              std::string::npos)
        << err.text;
    EXPECT_TRUE(
        err.text.ends_with("    trade not booked: its exit failed, " + mint + " still held\n"))
        << err.text;
    EXPECT_GT(tokens(wallet_.pubkey, mint_), 0u);
    EXPECT_EQ(counters.ledger.at_risk(), 50'000'000u);
    CapturedStderr again;
    EXPECT_FALSE(pump_ride_trade(context(wallet_.path), p, counters).bought);
    EXPECT_EQ(again.text, "    SKIP " + mint + ": it is still held\n");
    EXPECT_EQ(on_node(mint_).buys, 1u);
  }
  EXPECT_EQ(counters.trades, 4u);
  EXPECT_EQ(counters.cumulative, -7);
}

// A ride whose tokens never show sells at once whatever the account holds (here nothing can be
// seen): the buy's SOL is spent all the same, and it is booked as the ride's result.
TEST_F(PumpLoops, ARideWhoseTokensNeverShowBooksItsBuy) {
  const std::string mint = to_base58(mint_);
  script_reads("getAccountInfo", ata(wallet_.pubkey, mint_),
               {R"({"context":{"slot":1},"value":null})"}, 20);
  PumpRideCounters counters;
  PumpRideParams p{.sol = "0.05", .trail = 15, .stop = 20, .max_hold_s = 60, .target = 30};
  p.mint = mint;
  CapturedStderr err;
  const PumpRideResult ride = pump_ride_trade(context(wallet_.path), p, counters);
  EXPECT_EQ(err.text.find("entry:"), std::string::npos) << err.text;
  const OnNode node = on_node(mint_);
  EXPECT_EQ(node.buys, 1u);
  EXPECT_EQ(node.sells, 0u);
  EXPECT_LT(node.sol, -50'000'000);
  EXPECT_TRUE(err.text.ends_with("No token account — nothing to sell.\n    " +
                                 pnl_line(node.sol, node.sol, 1)))
      << err.text;
  EXPECT_EQ(ride.pnl, node.sol);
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
    PumpLedger ledger;
    const PumpPositionId position = ledger.open(mint, wallet_.pubkey, account, row.held_before);
    ledger.set_state(position, PumpPositionState::Riding);
    CapturedStderr err;
    const PumpExitResult exit = pump_forced_exit(client(), ledger, position, 500, sell);
    EXPECT_EQ(asked, row.asked);
    EXPECT_EQ(exit.sold, row.sold);
    EXPECT_EQ(ledger.state(position), row.sold ? PumpPositionState::Sold : PumpPositionState::Held);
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
  // The feed's mints are read as written: a line feed in one stays in its runner's line.
  const std::string a = std::string(21, 'A') + "\n" + std::string(22, 'A'), b(44, 'B'), c(44, 'C');
  const std::string a_shown = std::string(21, 'A') + "?" + std::string(22, 'A');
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
                runner + a_shown +
                " 6.0 SOL/min prog=10.0%\n    [SCAN] would snipe (add --send)\n" + runner + b +
                " 6.0 SOL/min prog=10.0%\n    [SCAN] would snipe (add --send)\n" +
                "\n=== hunt done === trades=0 cumulative PnL 0.00000 SOL\n");
}

// The records of the ride's buy and sell say it lost exactly 0.05 SOL: the limit trips there.
TEST_F(PumpLoops, HuntCircuitBreakerAtExactlyTheLimit) {
  const std::string mint = to_base58(mint_);
  service_.script({{.path = "/pumpfun", .body = loops_feed({{mint, 10, 10}})},
                   {.path = "/pumpfun", .body = loops_feed({{mint, 12, 10}})},
                   {.path = "/pumpfun", .body = loops_feed({{mint, 14, 10}}), .always = true}});
  for (int64_t change : {-50'000'000, 0}) {
    node_.admin("faults", R"({"method":"getTransaction","count":1,"result":)" +
                              transaction_result(wallet_.pubkey, change) + "}");
  }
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

// A hunt whose buys may still land: each buy's reply is lost and the node cannot say what became
// of anything (its status queries fail, and the token account shows nothing), while every buy
// lands. Each mint is bought once and never again, past its cool-down; the run ends naming each
// buy and fails.
TEST_F(PumpLoops, HuntNeverBuysAgainAMintWhoseBuyMayStillLand) {
  const std::string a = to_base58(mint_), b = to_base58(t22_mint_);
  // Both keep accelerating for the whole run: each cycle 12% more SOL than the one before.
  std::vector<testing::ScriptedReply> feed;
  double sol = 10;
  for (int cycle = 0; cycle < 150; ++cycle, sol *= 1.12) {
    feed.push_back({.path = "/pumpfun", .body = loops_feed({{a, sol, 10}, {b, sol * 1.01, 10}})});
  }
  feed.back().always = true;
  service_.script(feed);
  statuses_unreadable();
  node_.admin(
      "faults",
      R"({"method":"sendTransaction","pump":"buy","count":100,"process":true,"hangUp":true})");
  for (const Pubkey& m : {mint_, t22_mint_}) {
    script_reads("getAccountInfo", ata(wallet_.pubkey, m),
                 {R"({"context":{"slot":1},"value":null})"}, 100000);
  }
  const std::vector<std::string_view> words = {"0.05",       "--send", "--max-loss", "1",
                                               "--duration", "1400",   "--max-hold", "4"};
  CapturedStderr err;
  const CommandResult result = pump_hunt(context(wallet_.path), words);
  ASSERT_FALSE(result) << err.text;
  EXPECT_EQ(result.error(), Error::ConfirmationTimeout);
  for (const Pubkey& m : {mint_, t22_mint_}) {
    SCOPED_TRACE(to_base58(m));
    const OnNode node = on_node(m);
    EXPECT_EQ(node.buys, 1u);
    EXPECT_EQ(node.sells, 0u);
  }
  // Past its cool-down each mint was a runner again, and was refused.
  EXPECT_NE(err.text.find("    SKIP " + b + ": its buy "), std::string::npos) << err.text;
  EXPECT_NE(err.text.find("    SKIP " + a + ": its buy "), std::string::npos) << err.text;
  const size_t end = err.text.find(
      "\n=== hunt done === trades=0 cumulative PnL 0.00000 SOL\n2 "
      "buys not settled: ");
  ASSERT_NE(end, std::string::npos) << err.text;
  EXPECT_TRUE(err.text.ends_with(" may still land\n")) << err.text;
}

// Every sell of the run misses its floor on chain: the first exit fails and its position, 0.05 SOL,
// is at risk, past the 0.02 the run may lose. Nothing more is bought, though another runner is
// there, and the stop line says what it counted.
TEST_F(PumpLoops, HuntStopsBuyingOnceAFailedExitIsAtRisk) {
  const std::string a = to_base58(mint_), b = to_base58(t22_mint_);
  service_.script(
      {{.path = "/pumpfun", .body = loops_feed({{a, 10, 10}, {b, 10, 10}})},
       {.path = "/pumpfun", .body = loops_feed({{a, 12, 10}, {b, 11, 10}})},
       {.path = "/pumpfun", .body = loops_feed({{a, 15, 10}, {b, 13, 10}}), .always = true}});
  node_.admin("program-error", R"({"code":6003,"count":1000,"scope":"send","programId":")" +
                                   std::string(kDefaultProgramIdText) + R"("})");
  const std::vector<std::string_view> words = {"0.05", "--send",     "--max-loss",
                                               "0.02", "--max-hold", "4"};
  CapturedStderr err;
  const CommandResult result = pump_hunt(context(wallet_.path), words);
  ASSERT_FALSE(result) << err.text;
  EXPECT_EQ(result.error(), Error::CommandFailed);
  EXPECT_EQ(on_node(mint_).buys, 1u);
  EXPECT_EQ(on_node(t22_mint_).buys, 0u);
  EXPECT_TRUE(err.text.ends_with(
      "\n!! CIRCUIT BREAKER: cumulative 0.0000 SOL and 0.0500 SOL at risk (1 exit failed) <= "
      "-0.02 — stopping.\n\n=== hunt done === trades=0 cumulative PnL 0.00000 SOL\n1 exit "
      "failed: " +
      a + " still held\n"))
      << err.text;
  EXPECT_GT(tokens(wallet_.pubkey, mint_), 0u);
}

// The first ride's sell is held back by the node and lands while the second ride holds its
// position: each ride books the SOL of its own transactions, the first once its sell is known to
// have landed, and the two together are what the wallet lost or gained. The node cannot say what
// became of anything, so what landed is told by the token accounts.
TEST_F(PumpLoops, ASellLandingDuringTheNextRideIsBookedToItsOwnRide) {
  const std::string a = to_base58(mint_), b = to_base58(t22_mint_);
  statuses_unreadable();
  node_.admin("faults", R"({"method":"sendTransaction","pump":"sell","count":1,"hold":true})");
  const uint64_t before = rpc_get_balance_default(client(), wallet_.pubkey).value();
  PumpRideCounters counters;
  CapturedStderr err;
  PumpRideParams first{.sol = "0.05", .trail = 15, .stop = 20, .max_hold_s = 4, .target = 30};
  first.mint = a;
  const PumpRideResult one = pump_ride_trade(context(wallet_.path), first, counters);
  EXPECT_FALSE(one.pnl.has_value());
  EXPECT_NE(err.text.find("    trade not booked: its sell "), std::string::npos) << err.text;
  EXPECT_EQ(on_node(mint_).sells, 0u);

  land_held_at_ = now_ms_ + 10'000;
  PumpRideParams second = first;
  second.mint = b;
  second.max_hold_s = 60;
  const PumpRideResult two = pump_ride_trade(context(wallet_.path), second, counters);
  EXPECT_EQ(land_held_at_, 0);  // the first ride's sell landed during the second's hold
  EXPECT_EQ(on_node(mint_).sells, 1u);
  const OnNode second_on_node = on_node(t22_mint_);
  EXPECT_EQ(two.pnl, second_on_node.sol);
  EXPECT_NE(err.text.find("    " + pnl_line(second_on_node.sol, second_on_node.sol, 1)),
            std::string::npos)
      << err.text;

  pump_settle_run(client(), counters);
  const OnNode first_on_node = on_node(mint_);
  const int64_t both = first_on_node.sol + second_on_node.sol;
  EXPECT_TRUE(err.text.ends_with("    " + a + " settled: " + pnl_line(first_on_node.sol, both, 2)))
      << err.text;
  EXPECT_EQ(counters.cumulative, both);
  EXPECT_EQ(static_cast<int64_t>(rpc_get_balance_default(client(), wallet_.pubkey).value()) -
                static_cast<int64_t>(before),
            both);
  EXPECT_EQ(counters.ledger.at_risk(), 0u);
  EXPECT_TRUE(counters.ledger.end());
}

// Two rides of a hunt end with their sells held back by the node. Before the hunt ends, the first
// has landed and the second's blockhash has expired with its tokens still held: the first is
// booked, the second's position is named as held, and nothing is left that "may still land".
TEST_F(PumpLoops, OpenSellsAreSettledBeforeTheRunEnds) {
  const std::string a = to_base58(mint_), b = to_base58(t22_mint_);
  service_.script(
      {{.path = "/pumpfun", .body = loops_feed({{a, 10, 10}, {b, 10, 10}})},
       {.path = "/pumpfun", .body = loops_feed({{a, 12, 10}, {b, 11, 10}})},
       {.path = "/pumpfun", .body = loops_feed({{a, 15, 10}, {b, 13, 10}})},
       {.path = "/pumpfun", .body = loops_feed({{a, 19, 10}, {b, 16, 10}}), .always = true}});
  statuses_unreadable();
  node_.admin("faults", R"({"method":"sendTransaction","pump":"sell","count":2,"hold":true})");
  // Once both rides are over (the hunt waits its 7 s poll with both sells held), the first held
  // sell lands, the node can read statuses again, and the chain moves past every blockhash the
  // run signed with.
  Context ctx = context(wallet_.path);
  ctx.set_seams(Seams{.clock = [this] { return now_ms_; },
                      .sleeper =
                          [this](uint64_t ms) {
                            now_ms_ += static_cast<int64_t>(ms);
                            if (ms != 7'000 || late_done_ ||
                                occurrences_of(node_.log(), R"("held":true)") < 2) {
                              return;
                            }
                            late_done_ = true;
                            node_.admin("land-held", R"({"count":1})");
                            node_.admin("clear-faults", R"({"method":"getSignatureStatuses"})");
                            node_.admin("advance", R"({"blocks":300})");
                          }});
  const std::vector<std::string_view> words = {
      "0.05", "--send", "--max-loss", "1", "--duration", "400", "--max-hold", "4", "--poll", "7"};
  CapturedStderr err;
  const CommandResult result = pump_hunt(ctx, words);
  ASSERT_TRUE(late_done_);
  ASSERT_FALSE(result) << err.text;
  EXPECT_EQ(result.error(), Error::CommandFailed);
  const OnNode landed = on_node(mint_), expired = on_node(t22_mint_);
  EXPECT_EQ(landed.buys, 1u);
  EXPECT_EQ(landed.sells, 1u);
  EXPECT_EQ(expired.buys, 1u);
  EXPECT_EQ(expired.sells, 0u);
  EXPECT_EQ(occurrences_of(err.text, "    EXIT NOT SETTLED " + a + " after 1 tries"), 1u)
      << err.text;
  EXPECT_EQ(occurrences_of(err.text, "    EXIT NOT SETTLED " + b + " after 1 tries"), 1u)
      << err.text;
  EXPECT_TRUE(err.text.ends_with("    " + a + " settled: " + pnl_line(landed.sol, landed.sol, 1) +
                                 "\n=== hunt done === trades=1 cumulative PnL " +
                                 fmt::format("{:.5f}", static_cast<double>(landed.sol) / 1e9) +
                                 " SOL\n1 exit failed: " + b + " still held\n"))
      << err.text;
  EXPECT_GT(tokens(wallet_.pubkey, t22_mint_), 0u);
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
  // The swarm's figure is its one closed position's, from its own three transactions.
  const OnNode node = on_node(t22_mint_);
  EXPECT_TRUE(err.text.ends_with("=== SWARM done === 1 positions closed | PnL " +
                                 signed_sol_text(node.sol, 5) + " SOL\n"))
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
// selling again, and the swarm ends naming it, with ConfirmationTimeout, and leaves it out of its
// figure. The node answers the buy's status, then cannot say what became of anything, and takes
// every sell without running it, so that the tokens still held tell nothing either.
TEST_F(PumpLoops, SwarmEndsNamingAnExitThatIsNotSettled) {
  const std::string mint = to_base58(mint_);
  script_reads("getAccountInfo", curve(mint_), {curve_at(1), curve_at(1), curve_at(1.35)}, 40);
  statuses_unreadable_after_one();
  node_.admin("faults", R"({"method":"sendTransaction","pump":"sell","count":100000,"drop":true})");
  CapturedStderr err;
  const CommandResult result = swarm_on_one_runner(mint);
  ASSERT_FALSE(result) << err.text;
  EXPECT_EQ(result.error(), Error::ConfirmationTimeout);
  const std::string signature = testing::first_unknown_outcome(err.text);
  ASSERT_FALSE(signature.empty()) << err.text;
  EXPECT_NE(err.text.find("=== SWARM winding down — closing 1 open positions ===\n"),
            std::string::npos)
      << err.text;
  EXPECT_TRUE(
      err.text.ends_with("=== SWARM done === 0 positions closed | PnL 0.00000 SOL (1 open "
                         "position left out)\n1 sell not settled: " +
                         signature + " may still land\n"))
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
  EXPECT_TRUE(
      err.text.ends_with(" (1 open position left out)\n1 exit failed: " + mint + " still held\n"))
      << err.text;
  EXPECT_GT(tokens(wallet_.pubkey, mint_), 0u);
}

}  // namespace
}  // namespace vmr
