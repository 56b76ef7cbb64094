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
// The paid amount read off the balance must be more than this to be believed.
constexpr uint64_t kRidePaidMin = 100'000;
// A sale's proceeds show once the balance rises more than this above the settled one.
constexpr uint64_t kRideExitRise = 200'000;

constexpr int kRideSettlePolls = 12;
constexpr uint64_t kRideSettleWaitMs = 3000;
constexpr int kRideTokenPolls = 8;
constexpr uint64_t kRideTokenWaitMs = 3000;
constexpr int kRideQuoteTries = 4;
constexpr uint64_t kRideQuoteRetryMs = 2000;
constexpr uint64_t kRidePollMs = 2000;
constexpr uint64_t kRideLockWaitMs = 5000;
constexpr uint64_t kRideExitWaitMs = 6000;
constexpr int kRideExitPolls = 12;
constexpr uint64_t kRideExitPollMs = 4000;

double sol_of(double lamports) { return lamports / 1e9; }

// Waits for the balance to drop below `b0` and stay put for two polls; the settled balance.
uint64_t ride_settled_balance(const RpcClient& client, const Pubkey& user, uint64_t b0) {
  uint64_t prev = b0;
  int stable = 0;
  for (int poll = 0; poll < kRideSettlePolls && stable < 2; ++poll) {
    client.seams.sleep_ms(kRideSettleWaitMs);
    const auto b = rpc_get_balance_default(client, user);
    if (!b || *b >= b0) continue;
    stable = *b == prev ? stable + 1 : 0;
    prev = *b;
  }
  return prev;
}

// The balance once a sale's proceeds have landed and held for a poll; the last reading when they
// never do.
uint64_t ride_final_balance(const RpcClient& client, const Pubkey& user, uint64_t b0,
                            uint64_t settled) {
  client.seams.sleep_ms(kRideExitWaitMs);
  uint64_t last = rpc_get_balance_default(client, user).value_or(b0);
  std::optional<uint64_t> previous;
  for (int poll = 0; poll < kRideExitPolls; ++poll) {
    client.seams.sleep_ms(kRideExitPollMs);
    const auto b = rpc_get_balance_default(client, user);
    if (!b) continue;
    last = *b;
    if (*b > settled + kRideExitRise && previous == *b) break;
    previous = *b;
  }
  return last;
}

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

PumpExitTry pump_sell_position(const Context& ctx, std::string_view mint, uint64_t held_before,
                               uint64_t tokens, std::span<const std::string> extra) {
  std::vector<std::string> words{std::string(mint), "--tuple"};
  if (held_before > 0) {
    if (tokens == 0) return {};
    words.insert(words.end(), {"--amount", std::to_string(tokens)});
  }
  words.insert(words.end(), extra.begin(), extra.end());
  words.emplace_back("--send");
  return pump_exit_sell(ctx, words);
}

PumpExitTry pump_exit_sell(const Context& ctx, const std::vector<std::string>& words) {
  const std::vector<std::string_view> views(words.begin(), words.end());
  std::optional<SentTransaction> open;
  CommandResult result = pump_sell_keeping_open(ctx, views, open);
  return PumpExitTry(std::move(result), std::move(open));
}

PumpExitResult pump_forced_exit(const RpcClient& client, std::optional<Pubkey> token_account,
                                std::string_view mint, uint64_t held_before, uint64_t tokens,
                                const PumpExitSell& sell, int tries,
                                std::optional<SentTransaction> open) {
  const std::string shown = sanitize_outside_text(mint);
  PumpExitResult result{.sold = false};
  // While a sell may still land, each tick follows it instead of signing another.
  const auto say_following = [&](int next) {
    eprint(
        "    EXIT NOT SETTLED {} — its sell may still land: following {} rather than selling "
        "again ({}/{})\n",
        shown, to_base58(open->signature), next, tries);
  };
  for (int attempt = 1; attempt <= tries; ++attempt) {
    if (attempt > 1) client.seams.sleep_ms(kPumpExitRetryMs);
    if (open) {
      const SentOutcome outcome = follow_sent_transaction(client, *open);
      if (outcome == SentOutcome::Landed) {
        eprint("    exit {}: its sell landed: {}\n", shown, to_base58(open->signature));
        return PumpExitResult{.sold = true, .tries = result.tries};
      }
      if (outcome == SentOutcome::Unknown) {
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
      if (now <= held_before) return PumpExitResult{.sold = true, .tries = result.tries};
      tokens = std::min(tokens, now - held_before);
    }
    ++result.tries;
    PumpExitTry sold = sell(tokens);
    if (sold.result) return PumpExitResult{.sold = true, .tries = result.tries};
    result.error = sold.result.error();
    open = std::move(sold.open);
    if (attempt < tries) {
      if (open) {
        say_following(attempt + 1);
      } else {
        eprint("    EXIT NOT DONE {} ({}) — retrying with a fresh quote ({}/{})\n", shown,
               error_name(*result.error), attempt + 1, tries);
      }
    }
  }
  if (open) {
    eprint(
        "    EXIT NOT SETTLED {} after {} tries: its sell {} may still land — look it up before "
        "selling again ('vmr pump sell {} --tuple --send')\n",
        shown, result.tries, to_base58(open->signature), shown);
    result.open = std::move(open);
    return result;
  }
  eprint(
      "    EXIT FAILED {} after {} tries ({}): the position is still held — sell it with "
      "'vmr pump sell {} --tuple --send'\n",
      shown, result.tries, result.error ? error_name(*result.error) : "no try", shown);
  return result;
}

namespace {

// "a, b, c" of `items` as `shown` writes each.
template <typename T, typename Shown>
std::string listed(const std::vector<T>& items, Shown shown) {
  std::string text;
  for (const T& item : items) {
    if (!text.empty()) text += ", ";
    text += shown(item);
  }
  return text;
}

}  // namespace

void PumpRunExits::record(std::string_view mint, const PumpExitResult& exit, bool whole) {
  if (exit.open) {
    add_unsettled(mint, exit.open->signature);
    return;
  }
  const auto failed = std::find(failed_.begin(), failed_.end(), mint);
  if (!exit.sold) {
    if (failed == failed_.end()) failed_.emplace_back(mint);
  } else if (whole && failed != failed_.end()) {
    failed_.erase(failed);
  }
}

void PumpRunExits::add_unsettled(std::string_view mint, const Signature& signature) {
  const bool known = std::any_of(unsettled_.begin(), unsettled_.end(), [&](const OpenSell& s) {
    return s.signature.bytes == signature.bytes;
  });
  if (!known) unsettled_.push_back({std::string(mint), signature});
}

std::string PumpRunExits::open_sells(std::string_view mint) const {
  std::vector<Signature> open;
  for (const OpenSell& s : unsettled_) {
    if (s.mint == mint) open.push_back(s.signature);
  }
  if (open.empty()) return {};
  return fmt::format("its sell{} {}", open.size() == 1 ? "" : "s",
                     listed(open, [](const Signature& s) { return to_base58(s); }));
}

CommandResult PumpRunExits::end() const {
  const auto exits = [](size_t n) { return fmt::format("{} exit{}", n, n == 1 ? "" : "s"); };
  if (!unsettled_.empty()) {
    eprint("{} not settled: {} may still land\n", exits(unsettled_.size()),
           listed(unsettled_, [](const OpenSell& s) { return to_base58(s.signature); }));
  }
  if (!failed_.empty()) {
    eprint("{} failed: {} still held\n", exits(failed_.size()),
           listed(failed_, [](const std::string& m) { return sanitize_outside_text(m); }));
  }
  if (!unsettled_.empty()) return fail(Error::ConfirmationTimeout);
  if (!failed_.empty()) return fail(Error::CommandFailed);
  return {};
}

CommandResult pump_run(const Context& ctx, CommandResult (*handler)(const Context&, Args),
                       const std::vector<std::string>& words) {
  const std::vector<std::string_view> views(words.begin(), words.end());
  return handler(ctx, views);
}

namespace {

// A ride's position, from its entry to its exit.
struct RidePosition {
  RpcClient client;
  Pubkey user;
  Pubkey curve;
  Pubkey token_account;
  uint64_t lamports = 0;  // what the buy spends
  uint64_t b0 = 0;        // the SOL balance before the buy
  uint64_t held = 0;      // tokens of the mint held before the buy
  uint64_t settled = 0;   // the SOL balance once the buy has settled
  uint64_t tokens = 0;    // what the buy added, less what a partial lock sold
  double paid = 0;        // lamports paid for `tokens`
  // A partial lock's sell whose outcome was unknown when the ride sold the rest.
  std::optional<Signature> open_lock;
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

  pos.b0 = rpc_get_balance_default(pos.client, pos.user).value_or(0);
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

// The buy on the direct route, then what it cost (read off the settled balance, else the amount
// spent) and the tokens it added, once they show. False when the buy failed.
bool ride_buy(const Context& ctx, const PumpRideParams& p, RidePosition& pos) {
  pos.held = pump_token_amount(pos.client, pos.token_account);
  const auto bought = pump_run(
      ctx, pump_buy, {std::string(p.mint), std::string(p.sol), "--tuple", "--direct", "--send"});
  if (!bought) {
    eprint("    buy failed ({}) — not riding\n", error_name(bought.error()));
    return false;
  }
  pos.settled = ride_settled_balance(pos.client, pos.user, pos.b0);
  // A drop too small to be the buy (fees only, or a balance read before it settled) is not
  // believed: the amount spent stands in.
  pos.paid = pos.b0 > pos.settled && pos.b0 - pos.settled > kRidePaidMin
                 ? static_cast<double>(pos.b0 - pos.settled)
                 : static_cast<double>(pos.lamports);
  for (int poll = 0; poll < kRideTokenPolls && pos.tokens == 0; ++poll) {
    ctx.sleep_ms(kRideTokenWaitMs);
    const uint64_t amount = pump_token_amount(pos.client, pos.token_account);
    if (amount > pos.held) pos.tokens = amount - pos.held;
  }
  return true;
}

// Rides the position until one of its exit rules says sell: a rug at entry, a cliff between two
// polls, the profit target (first a partial lock of 60% that raises the target for the rest), a
// reversal from the peak in profit, the stop on the trend, or the time limit.
void ride_hold(const Context& ctx, const PumpRideParams& p, RidePosition& pos) {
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
      const PumpExitTry sold = pump_exit_sell(
          ctx, {std::string(p.mint), "--tuple", "--amount", std::to_string(lock), "--send"});
      CommandResult locked = sold.result;
      // A lock that may still land is followed to its end: no second lock is signed beside it.
      if (!locked && sold.open) {
        const SentOutcome end = follow_sent_transaction(pos.client, *sold.open);
        if (end == SentOutcome::Landed) locked = {};
        if (end == SentOutcome::Unknown) {
          eprint(
              "    PARTIAL LOCK NOT SETTLED — its sell may still land: {}; selling the rest now\n",
              to_base58(sold.open->signature));
          pos.open_lock = sold.open->signature;
          return;
        }
      }
      ctx.sleep_ms(kRideLockWaitMs);
      if (!locked) {
        // Nothing was banked: the whole position rides on, and the lock is tried again at the
        // next poll over the target.
        eprint("    PARTIAL LOCK NOT DONE ({}) — riding the whole position\n",
               error_name(locked.error()));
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

// Entry, buy, hold, then the forced exit and the trade booked from the wallet's SOL balance, once
// its exit has sold and settled.
PumpExitResult pump_ride_trade(const Context& ctx, const PumpRideParams& p,
                               PumpRideCounters& counters) {
  // Nothing sells a mint again while an earlier sell of it may still land: no ride starts on it.
  if (const std::string open = counters.exits.open_sells(p.mint); !open.empty()) {
    eprint("    SKIP {}: {} may still land\n", sanitize_outside_text(p.mint), open);
    return {};
  }
  auto pos = ride_entry(ctx, p);
  if (!pos) return {};
  if (!ride_buy(ctx, p, *pos)) return {};
  const uint64_t held = pos->held;
  const auto exit_sell = [&](uint64_t n) { return pump_sell_position(ctx, p.mint, held, n); };
  // Only a trade bought and sold is booked. A sell that may still land (the exit's, or a partial
  // lock's) leaves the balance open, and an exit that failed leaves the tokens held: no profit or
  // loss can be read from the balance then. The exit is recorded however it ended.
  const auto settled = [&](const PumpExitResult& exit) {
    std::vector<Signature> open;
    if (pos->open_lock) open.push_back(*pos->open_lock);
    if (exit.open) open.push_back(exit.open->signature);
    for (const Signature& signature : open) {
      counters.exits.add_unsettled(p.mint, signature);
      eprint("    trade not booked: its sell {} may still land\n", to_base58(signature));
    }
    counters.exits.record(p.mint, exit, held == 0);
    if (!open.empty()) return false;
    if (!exit.sold) {
      eprint("    trade not booked: its exit failed, {} still held\n",
             sanitize_outside_text(p.mint));
      return false;
    }
    return true;
  };
  if (pos->tokens == 0) {
    // The tokens never showed: with none held before, whatever lands later is this buy's.
    if (held > 0) return {};
    PumpExitResult exit =
        pump_forced_exit(pos->client, pos->token_account, p.mint, held, 0, exit_sell);
    settled(exit);
    return exit;
  }
  ride_hold(ctx, p, *pos);

  const PumpExitResult exit =
      pump_forced_exit(pos->client, pos->token_account, p.mint, held, pos->tokens, exit_sell);
  if (!settled(exit)) return exit;
  const uint64_t final_balance = ride_final_balance(pos->client, pos->user, pos->b0, pos->settled);
  const int64_t pnl = static_cast<int64_t>(final_balance) - static_cast<int64_t>(pos->b0);
  counters.trades += 1;
  counters.cumulative += pnl;
  eprint("    trade PnL {} SOL | cumulative {} SOL ({} trades)\n", signed_sol_text(pnl, 5),
         signed_sol_text(counters.cumulative, 5), counters.trades);
  return exit;
}

}  // namespace vmr
