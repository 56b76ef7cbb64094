#include "trading/pump/ride.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/clock.hpp"
#include "core/config.hpp"
#include "core/decimal_amount.hpp"
#include "core/keypair_file.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/sanitize.hpp"
#include "trading/pump/accounts.hpp"
#include "trading/pump/commands.hpp"

namespace vmr {
namespace {

// The rent of the token account that a full sell closes, added back to the sellable value of a
// position that the exit sells in full.
constexpr double kRideRentBack = 2'040'000;
constexpr double kRideEntrySkipPercent = -25;
constexpr double kRideRugPercent = -35;
// A fall below this percentage of the previous value between two polls is a cliff.
constexpr double kRideCliffPercent = 65;
// Only a position of more tokens than this takes a partial lock.
constexpr uint64_t kRidePartialMinTokens = 20'000'000;
constexpr double kRideVolatilityWeight = 0.3;
constexpr double kRideReversalMinNet = 1;
constexpr double kRideTargetAfterLock = 50;

constexpr int kRideTokenPolls = 8;
constexpr uint64_t kRideTokenWaitMs = 3000;
constexpr int kRideQuoteTries = 4;
constexpr uint64_t kRideQuoteRetryMs = 2000;
constexpr uint64_t kRidePollMs = 2000;
constexpr uint64_t kRideLockWaitMs = 5000;

double sol_of(double lamports) { return lamports / 1e9; }

}  // namespace

double pump_ride_entry_percent(std::optional<std::span<const uint8_t>> curve_data,
                               uint64_t lamports) {
  if (!curve_data || curve_data->size() < 24 || lamports == 0) return -100;
  const ByteReader r(*curve_data);
  const u128 vt = r.u64(kCurveVirtualTokensAt);
  const u128 vs = r.u64(kCurveVirtualSolAt);
  if (vt == 0 || vs == 0) return -100;
  const u128 net = u128{lamports} * 99 / 100;
  const u128 tokens = vt - vt * vs / (vs + net);
  if (tokens == 0) return -100;
  const u128 back = tokens * (vs + net) / vt;
  const u128 sellable = back * 99 / 100;
  return ((static_cast<double>(sellable) + kRideRentBack) / static_cast<double>(lamports) - 1) *
         100;
}

std::optional<Pubkey> pump_user_token_account(const RpcClient& client, const Pubkey& user,
                                              const Pubkey& mint) {
  const auto mint_account = pump_read_account(client, mint);
  if (!mint_account) return std::nullopt;
  auto ata = derive_ata(user, mint, mint_account->owner);
  if (!ata) return std::nullopt;
  return *ata;
}

uint64_t pump_token_amount(const RpcClient& client, const Pubkey& token_account) {
  const auto account = pump_read_account(client, token_account);
  return account ? pump_token_amount_of(account->data) : 0;
}

PumpTrade pump_sell_position(const Context& ctx, std::string_view mint, uint64_t held_before,
                             uint64_t tokens, std::span<const std::string> extra) {
  std::vector<std::string> words{std::string(mint), "--tuple"};
  if (held_before > 0) {
    if (tokens == 0) return {};
    words.insert(words.end(), {"--amount", std::to_string(tokens)});
  }
  words.insert(words.end(), extra.begin(), extra.end());
  words.emplace_back("--send");
  return pump_run_sell(ctx, words);
}

PumpTrade pump_run_buy(const Context& ctx, const std::vector<std::string>& words) {
  const std::vector<std::string_view> views(words.begin(), words.end());
  std::optional<PumpSent> sent;
  CommandResult result = pump_buy_recording(ctx, views, sent);
  return PumpTrade(std::move(result), std::move(sent));
}

PumpTrade pump_run_sell(const Context& ctx, const std::vector<std::string>& words) {
  const std::vector<std::string_view> views(words.begin(), words.end());
  std::optional<PumpSent> sent;
  CommandResult result = pump_sell_recording(ctx, views, sent);
  return PumpTrade(std::move(result), std::move(sent));
}

PumpBuyDone pump_position_buy(const Context& ctx, const RpcClient& client, PumpLedger& ledger,
                              PumpPositionId position, const std::vector<std::string>& words,
                              uint64_t lamports, uint64_t tokens_before) {
  const bool first = ledger.state(position) == PumpPositionState::Buying;
  const PumpTrade bought = pump_run_buy(ctx, words);
  PumpBuyDone done;
  if (!bought.result) done.error = bought.result.error();
  if (!bought.sent) {
    if (first) ledger.set_state(position, PumpPositionState::Empty);
    return done;
  }
  done.row = ledger.add_buy(position, *bought.sent, lamports, tokens_before);
  PumpOutcome outcome = bought.sent->outcome;
  if (outcome == PumpOutcome::Unknown) {
    // As a sell that may still land is: followed to its blockhash's expiry, then the token account
    // read; nothing else is bought meanwhile.
    eprint("    BUY NOT SETTLED {}: following {} before going on\n",
           sanitize_outside_line(ledger.mint(position)), to_base58(bought.sent->signature));
    outcome = ledger.look_again(client, *done.row, true);
  }
  if (outcome == PumpOutcome::Landed) {
    if (first) ledger.set_state(position, PumpPositionState::Riding);
    done.landed = true;
    done.error.reset();
  } else if (outcome == PumpOutcome::Unknown) {
    done.may_land = true;
  } else if (first) {
    ledger.set_state(position, PumpPositionState::Empty);
  }
  return done;
}

int64_t pump_book_position(const RpcClient& client, PumpRideCounters& counters,
                           PumpPositionId position, bool say, std::string_view lead) {
  const int64_t pnl = counters.ledger.book(client, position);
  counters.trades += 1;
  counters.cumulative += pnl;
  if (say) {
    eprint("{}trade PnL {} SOL | cumulative {} SOL ({} trades)\n", lead.empty() ? "    " : lead,
           signed_sol_text(pnl, 5), signed_sol_text(counters.cumulative, 5), counters.trades);
  }
  return pnl;
}

std::optional<std::string> pump_loss_limit(const PumpRideCounters& counters, double max_loss) {
  const uint64_t risk = counters.ledger.at_risk();
  const double counted = static_cast<double>(counters.cumulative) - static_cast<double>(risk);
  if (counted / 1e9 > -max_loss) return std::nullopt;
  if (risk == 0) return std::string();
  return fmt::format(" and {} SOL at risk ({})", sol_text(risk, 4), counters.ledger.at_risk_text());
}

void pump_settle_run(const RpcClient& client, PumpRideCounters& counters, bool say) {
  counters.ledger.look_again_all(client);
  for (PumpPositionId position : counters.ledger.bookable_positions()) {
    const std::string lead =
        fmt::format("    {} settled: ", sanitize_outside_line(counters.ledger.mint(position)));
    pump_book_position(client, counters, position, say, lead);
  }
}

PumpExitResult pump_forced_exit(const RpcClient& client, PumpLedger& ledger,
                                PumpPositionId position, uint64_t tokens, const PumpExitSell& sell,
                                int tries) {
  const std::string shown = sanitize_outside_line(ledger.mint(position));
  const uint64_t held_before = ledger.held_before(position);
  const std::optional<Pubkey> token_account = ledger.token_account(position);
  PumpExitResult result{.sold = false};
  // An earlier exit's sell that may still land is followed before anything is signed.
  std::optional<size_t> open = ledger.open_exit_sell(position);
  const auto say_following = [&](int next) {
    eprint(
        "    EXIT NOT SETTLED {} — its sell may still land: following {} rather than selling "
        "again ({}/{})\n",
        shown, to_base58(ledger.signature(*open)), next, tries);
  };
  const auto sold = [&] {
    ledger.set_state(position, PumpPositionState::Sold);
    return PumpExitResult{.sold = true, .tries = result.tries};
  };
  for (int attempt = 1; attempt <= tries; ++attempt) {
    if (attempt > 1) client.seams.sleep_ms(kPumpExitRetryMs);
    if (open) {
      const PumpOutcome outcome = ledger.look_again(client, *open);
      if (outcome == PumpOutcome::Landed) {
        eprint("    exit {}: its sell landed: {}\n", shown, to_base58(ledger.signature(*open)));
        return sold();
      }
      if (outcome == PumpOutcome::Unknown) {
        result.error = Error::ConfirmationTimeout;
        if (attempt < tries) say_following(attempt + 1);
        continue;
      }
      // It failed on chain, or its blockhash expired without it: nothing of it was sold.
      open.reset();
    }
    // A try that timed out may have landed: only what this position still holds is sold.
    if (attempt > 1 && held_before > 0 && token_account) {
      const auto account = rpc_get_account_info(client, *token_account, kPumpCommitment);
      if (!account) {
        eprint("    exit {}: token account unreadable ({}) — next tick\n", shown,
               error_name(account.error()));
        continue;
      }
      const uint64_t now = *account ? pump_token_amount_of((*account)->data) : 0;
      if (now <= held_before) return sold();
      tokens = std::min(tokens, now - held_before);
    }
    ++result.tries;
    PumpTrade tried = sell(tokens);
    if (tried.sent) {
      const size_t row = ledger.add_sell(position, *tried.sent, tokens, held_before + tokens, true);
      if (tried.sent->outcome == PumpOutcome::Unknown) open = row;
    }
    if (tried.result) return sold();
    result.error = tried.result.error();
    if (attempt < tries) {
      if (open) {
        say_following(attempt + 1);
      } else {
        eprint("    EXIT NOT DONE {} ({}) — retrying with a fresh quote ({}/{})\n", shown,
               error_name(*result.error), attempt + 1, tries);
      }
    }
  }
  ledger.set_state(position, PumpPositionState::Held);
  if (open) {
    eprint(
        "    EXIT NOT SETTLED {} after {} tries: its sell {} may still land — look it up before "
        "selling again ('vmr pump sell {} --tuple --send')\n",
        shown, result.tries, to_base58(ledger.signature(*open)), shown);
    result.open = ledger.signature(*open);
    return result;
  }
  eprint(
      "    EXIT FAILED {} after {} tries ({}): the position is still held — sell it with "
      "'vmr pump sell {} --tuple --send'\n",
      shown, result.tries, result.error ? error_name(*result.error) : "no try", shown);
  return result;
}

namespace {

// A ride's position, from its entry to its exit.
struct RidePosition {
  RpcClient client;
  Pubkey user;
  Pubkey curve;
  Pubkey token_account;
  uint64_t lamports = 0;  // what the buy spends
  uint64_t held = 0;      // tokens of the mint held before the buy
  uint64_t tokens = 0;    // what the buy added, less what a partial lock sold
  double paid = 0;        // lamports paid for `tokens`
  PumpPositionId id = 0;  // in the run's ledger
};

// The entry: the mint, its curve, the configuration's keypair and the user's token account, then
// the curve's round trip estimated. Nothing (silently, or after its SKIP line) when any is
// missing or the estimate says the curve is gone.
std::optional<RidePosition> ride_entry(const Context& ctx, const PumpRideParams& p) {
  const auto mint = pubkey_from_base58(p.mint);
  if (!mint) return std::nullopt;
  const auto curve = pump_bonding_curve(*mint);
  if (!curve) return std::nullopt;
  const Result<Config>& config = ctx.config();
  if (!config || !config->keypair_path) return std::nullopt;
  // The buy and the sells load the keypair themselves; the ride needs only its address.
  const auto keypair = load_keypair_file(*config->keypair_path);
  if (!keypair) return std::nullopt;
  RidePosition pos{.client = ctx.rpc_client(*config), .user = keypair->public_key, .curve = *curve};
  const auto token_account = pump_user_token_account(pos.client, pos.user, *mint);
  if (!token_account) return std::nullopt;
  pos.token_account = *token_account;

  const auto lamports = parse_decimal_amount(p.sol, kSolDecimals);
  if (!lamports) {
    eprint("    SKIP {}: invalid SOL amount {}\n", p.mint, sanitize_outside_text(p.sol));
    return std::nullopt;
  }
  pos.lamports = *lamports;
  const auto curve_account = pump_read_account(pos.client, pos.curve);
  const double rt = pump_ride_entry_percent(
      curve_account ? std::optional<std::span<const uint8_t>>(curve_account->data) : std::nullopt,
      pos.lamports);
  if (rt < kRideEntrySkipPercent) {
    eprint("    SKIP {}: curve unreadable/graduated (rt {:.1f}%)\n", p.mint, rt);
    return std::nullopt;
  }
  return pos;
}

// The buy on the direct route, a row of the ride's position; then what it cost (the SOL its own
// transaction moved, as the node recorded it) and the tokens it added, once they show. False when
// no buy landed: one that failed, or one that may still land (the position then stays in the
// ledger, its mint not bought again).
bool ride_buy(const Context& ctx, const PumpRideParams& p, PumpLedger& ledger, RidePosition& pos) {
  pos.held = pump_token_amount(pos.client, pos.token_account);
  pos.id = ledger.open(p.mint, pos.user, pos.token_account, pos.held);
  const PumpBuyDone bought =
      pump_position_buy(ctx, pos.client, ledger, pos.id,
                        {std::string(p.mint), std::string(p.sol), "--tuple", "--direct", "--send"},
                        pos.lamports, pos.held);
  if (bought.may_land) {
    eprint("    BUY NOT SETTLED {}: its buy {} may still land — not riding, nor buying it again\n",
           sanitize_outside_line(p.mint), to_base58(ledger.signature(*bought.row)));
    return false;
  }
  if (!bought.landed) {
    eprint("    buy failed ({}) — not riding\n",
           bought.error ? error_name(*bought.error) : "ConfirmationTimeout");
    return false;
  }
  const int64_t spent = -ledger.row_sol(pos.client, *bought.row);
  pos.paid = spent > 0 ? static_cast<double>(spent) : static_cast<double>(pos.lamports);
  for (int poll = 0; poll < kRideTokenPolls && pos.tokens == 0; ++poll) {
    ctx.sleep_ms(kRideTokenWaitMs);
    const uint64_t amount = pump_token_amount(pos.client, pos.token_account);
    if (amount > pos.held) pos.tokens = amount - pos.held;
  }
  return true;
}

// A partial lock of `lock` tokens, a row of the ride's position: true once it landed. One that may
// still land is followed to its end, and while it is unknown nothing else is locked.
struct LockOutcome {
  bool banked = false;
  bool unknown = false;
  std::optional<Error> error;
};
LockOutcome ride_lock(const Context& ctx, const PumpRideParams& p, PumpLedger& ledger,
                      RidePosition& pos, uint64_t lock) {
  const PumpTrade sold = pump_run_sell(
      ctx, {std::string(p.mint), "--tuple", "--amount", std::to_string(lock), "--send"});
  LockOutcome out;
  if (sold.result) {
    out.banked = true;
  } else {
    out.error = sold.result.error();
  }
  if (!sold.sent) return out;
  const size_t row = ledger.add_sell(pos.id, *sold.sent, lock, pos.held + pos.tokens, false);
  if (out.banked || sold.sent->outcome != PumpOutcome::Unknown) return out;
  const PumpOutcome end = ledger.look_again(pos.client, row);
  out.banked = end == PumpOutcome::Landed;
  out.unknown = end == PumpOutcome::Unknown;
  if (out.unknown) {
    eprint("    PARTIAL LOCK NOT SETTLED — its sell may still land: {}; selling the rest now\n",
           to_base58(ledger.signature(row)));
  }
  return out;
}

// Rides the position until one of its exit rules says sell: a rug at entry, a cliff between two
// polls, the profit target (first a partial lock of 60% that raises the target for the rest), a
// reversal from the peak in profit, the stop on the trend, or the time limit.
void ride_hold(const Context& ctx, const PumpRideParams& p, PumpLedger& ledger, RidePosition& pos) {
  std::optional<uint64_t> first;
  for (int attempt = 0; attempt < kRideQuoteTries && !first; ++attempt) {
    first = pump_curve_quote(pos.client, pos.curve, pos.tokens);
    if (!first) ctx.sleep_ms(kRideQuoteRetryMs);
  }
  double v0 = first ? static_cast<double>(*first) : pos.paid;
  eprint("    entry: sellable {:.5f} SOL (paid {:.5f}) — riding trend...\n", sol_of(v0),
         sol_of(pos.paid));

  // Net figures count the rent a full sell gets back, so a flat curve reads as a small gain; with
  // tokens held before, the exit sells only its own and the account (and its rent) stays.
  const double rent_back = pos.held == 0 ? kRideRentBack : 0;
  const double entry = ((v0 + rent_back) / pos.paid - 1) * 100;
  if (entry < kRideRugPercent) {
    eprint("    RUG at entry ({:.0f}% underwater) — cutting immediately\n", entry);
    return;
  }
  const int64_t t0 = ctx.now_unix_seconds();
  double last = v0, peak = v0, vol = 0, target = p.target;
  bool partial = false;
  while (ctx.now_unix_seconds() - t0 < p.max_hold_s) {
    ctx.sleep_ms(kRidePollMs);
    const auto quoted = pump_curve_quote(pos.client, pos.curve, pos.tokens);
    if (!quoted) continue;
    const double v = static_cast<double>(*quoted);
    peak = std::max(peak, v);
    if (v * 100 < last * kRideCliffPercent) {
      eprint("    CLIFF (-{:.0f}% in one poll) → sell NOW\n", (1 - v / last) * 100);
      return;
    }
    const double trend = (v / v0 - 1) * 100;
    const double pullback = (1 - v / peak) * 100;
    const double net = ((v + rent_back) / pos.paid - 1) * 100;
    // The trail widens with the recent moves (an exponential average of the poll-to-poll
    // change), so that ordinary noise on a volatile curve does not end the ride.
    vol = (1 - kRideVolatilityWeight) * vol + kRideVolatilityWeight * std::fabs(v / last - 1) * 100;
    const double trail_eff = 1.5 * vol + p.trail;
    last = v;
    eprint(
        "    hold: trend {:.1f}% | net {:.1f}% (pullback {:.1f}% / trail {:.1f}%, vol {:.1f}%)\n",
        trend, net, pullback, trail_eff, vol);
    if (net >= target) {
      if (partial || pos.tokens <= kRidePartialMinTokens) {
        eprint("    PROFIT TARGET +{:.0f}% → sell rest\n", net);
        return;
      }
      const uint64_t lock = pos.tokens / 10 * 6;
      eprint("    PARTIAL LOCK: bank 60% at +{:.0f}%, riding 40% for the tail\n", net);
      const LockOutcome locked = ride_lock(ctx, p, ledger, pos, lock);
      if (locked.unknown) return;
      ctx.sleep_ms(kRideLockWaitMs);
      if (!locked.banked) {
        // Nothing was banked: the whole position rides on, and the lock is tried again at the
        // next poll over the target.
        eprint("    PARTIAL LOCK NOT DONE ({}) — riding the whole position\n",
               error_name(locked.error.value_or(Error::TransactionFailed)));
        continue;
      }
      pos.tokens -= lock;
      if (const auto rest = pump_curve_quote(pos.client, pos.curve, pos.tokens)) {
        last = static_cast<double>(*rest);
      }
      // What is left is judged on its own: its share of the cost, a fresh peak, a higher target.
      peak = last;
      pos.paid *= 0.4;
      v0 *= 0.4;
      target = p.target + kRideTargetAfterLock;
      partial = true;
      continue;
    }
    if (pullback >= trail_eff && net > kRideReversalMinNet) {
      stderr_write("    TREND REVERSAL + profit → sell top\n");
      return;
    }
    if (trend <= -p.stop) {
      eprint("    STOP (trend faded {:.1f}%)\n", trend);
      return;
    }
  }
}

}  // namespace

// Entry, buy, hold, then the forced exit and the trade booked from the SOL its own rows moved, once
// its exit has sold and every row is settled.
PumpRideResult pump_ride_trade(const Context& ctx, const PumpRideParams& p,
                               PumpRideCounters& counters) {
  PumpLedger& ledger = counters.ledger;
  // A mint held, or with a buy or sell that may still land, is never bought again in the run.
  if (const std::string why = ledger.refuses_buy(p.mint); !why.empty()) {
    eprint("    SKIP {}: {}\n", sanitize_outside_line(p.mint), why);
    return {};
  }
  auto pos = ride_entry(ctx, p);
  if (!pos) return {};
  PumpRideResult ride;
  const bool landed = ride_buy(ctx, p, ledger, *pos);
  ride.position = pos->id;
  if (!landed) {
    ride.bought = ledger.state(pos->id) == PumpPositionState::Buying;
    return ride;
  }
  ride.bought = true;
  const uint64_t held = pos->held;
  const auto exit_sell = [&](uint64_t n) { return pump_sell_position(ctx, p.mint, held, n); };
  if (pos->tokens == 0 && held > 0) {
    // The tokens never showed beside older ones: nothing tells this buy's from those.
    eprint("    tokens never showed — {} is not sold: its position is still held\n",
           sanitize_outside_line(p.mint));
    ledger.set_state(pos->id, PumpPositionState::Held);
    ride.exit = PumpExitResult{.sold = false};
    return ride;
  }
  // With none held before, whatever lands is this buy's: the exit sells it all.
  if (pos->tokens > 0) ride_hold(ctx, p, ledger, *pos);
  ride.exit = pump_forced_exit(pos->client, ledger, pos->id, pos->tokens, exit_sell);
  if (ledger.bookable(pos->id)) {
    ride.pnl = pump_book_position(pos->client, counters, pos->id);
    return ride;
  }
  // Only a trade bought, sold and settled is booked: its position stays open in the ledger, and
  // the run's end looks at it again.
  if (const std::string open = ledger.unsettled(p.mint); !open.empty()) {
    eprint("    trade not booked: {}\n", open);
  } else if (!ride.exit.sold) {
    eprint("    trade not booked: its exit failed, {} still held\n", sanitize_outside_line(p.mint));
  }
  return ride;
}

}  // namespace vmr
