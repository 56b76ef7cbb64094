// `vmr pump hunt` and `vmr pump swarm`: loops over the live feed that trade "runners", launches
// whose curve fills fast. Hunt rides the strongest accelerating runner of a cycle to its exit
// before it looks again; swarm keeps up to eight positions, averages into them in tranches while
// they hold up and exits each on its own rules. Both stop after their duration or past a loss.
#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/clock.hpp"
#include "core/config.hpp"
#include "core/decimal_amount.hpp"
#include "core/little_endian.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/sanitize.hpp"
#include "trading/pump/accounts.hpp"
#include "trading/pump/commands.hpp"
#include "trading/pump/feed.hpp"
#include "trading/pump/ride.hpp"

namespace vmr {
namespace {

// A runner entered is left alone this long.
constexpr int64_t kScannerCooldownS = 600;
// A runner's momentum must beat its previous reading by this factor.
constexpr double kScannerAcceleration = 1.1;

// The runner filter both loops share; `previous` is the runner's momentum before this reading.
struct RunnerFilter {
  double min_momentum = 0;
  double min_prog = 0;
  double max_prog = 0;
  bool passes(const PumpRunnerTable::Momentum& m, const PumpRunnerState& runner,
              int64_t now) const {
    return m.now > kScannerAcceleration * m.previous && m.now >= min_momentum &&
           min_prog <= runner.progress && runner.progress <= max_prog &&
           now >= runner.cooldown_until;
  }
};

std::string shown(double value) { return format_f64_alloc(value); }

// The --poll seconds in milliseconds, never wrapping past u64.
uint64_t poll_interval_ms(const ScannedOptions& scanned, uint64_t fallback_s) {
  constexpr uint64_t kMaxSeconds = std::numeric_limits<uint64_t>::max() / 1000;
  return std::min(scanned.number_or("--poll", fallback_s), kMaxSeconds) * 1000;
}

// ---- hunt

constexpr OptionSpec kHuntOptions[] = {
    {"--send", OptionKind::Flag},      pump_real_value("--target"),
    pump_real_value("--min-momentum"), pump_real_value("--min-prog"),
    pump_real_value("--max-prog"),     pump_real_value("--trail"),
    pump_real_value("--stop"),         pump_whole_value("--max-hold"),
    pump_whole_value("--duration"),    pump_whole_value("--poll"),
    pump_real_value("--max-loss"),
};

}  // namespace

bool pump_reads_as_whole(std::string_view word) {
  const auto n = parse_decimal<int64_t>(word);
  return n && *n >= 0;
}

double pump_real_option(const ScannedOptions& scanned, std::string_view name, double fallback) {
  const auto text = scanned.value(name);
  if (!text) return fallback;
  return parse_float<double>(*text).value_or(fallback);
}

CommandResult pump_hunt(const Context& ctx, Args words) {
  if (words.empty()) {
    stderr_write(
        "Usage: vmr pump hunt <budget_sol> [--min-momentum 3] [--min-prog 2] [--max-prog 45] "
        "[--trail 18] [--stop 22] [--max-hold 200] [--duration 1800] [--poll 10] [--send]\n");
    return fail(Error::MissingArgument);
  }
  const auto budget = parse_decimal_amount(words[0], kSolDecimals);
  if (!budget) {
    stderr_write("invalid budget\n");
    return fail(Error::InvalidArgument);
  }
  auto scanned = scan_send_options(words, 1, kHuntOptions, {"vmr pump hunt"});
  if (!scanned) return fail(scanned.error());
  const bool send = scanned->has("--send");
  const double target = pump_real_option(*scanned, "--target", 30);
  const RunnerFilter filter{.min_momentum = pump_real_option(*scanned, "--min-momentum", 3),
                            .min_prog = pump_real_option(*scanned, "--min-prog", 2),
                            .max_prog = pump_real_option(*scanned, "--max-prog", 45)};
  const double trail = pump_real_option(*scanned, "--trail", 18);
  const double stop = pump_real_option(*scanned, "--stop", 22);
  const auto max_hold = scanned->number_as<int64_t>("--max-hold").value_or(200);
  const auto duration = scanned->number_as<int64_t>("--duration").value_or(1800);
  const uint64_t poll_ms = poll_interval_ms(*scanned, 10);
  const double max_loss = pump_real_option(*scanned, "--max-loss", 0.02);
  const Result<Config>& config = ctx.config();
  if (!config) return fail(config.error());
  const std::string budget_text = format_decimal_amount_short(*budget, kSolDecimals);

  eprint(
      "=== pump hunt [{}] === budget {} SOL, momentum>{} SOL/min, prog {}-{}%, trail {}%/stop "
      "{}%, {} min\n",
      send ? "LIVE" : "SCAN", budget_text, shown(filter.min_momentum), shown(filter.min_prog),
      shown(filter.max_prog), shown(trail), shown(stop), duration / 60);

  const int64_t t0 = ctx.now_unix_seconds();
  PumpRideCounters counters;
  PumpRunnerTable runners;
  // A hunt that never read the feed scanned nothing: it fails with the feed's error.
  std::optional<Error> feed_error;
  bool fed = false;
  while (ctx.now_unix_seconds() - t0 < duration) {
    // What the rides booked, less what the run still risks (positions held, rows that may land).
    if (const auto at_risk = pump_loss_limit(counters, max_loss)) {
      eprint("\n!! CIRCUIT BREAKER: cumulative {:.4f} SOL{} <= -{} — stopping.\n",
             static_cast<double>(counters.cumulative) / 1e9, *at_risk, shown(max_loss));
      break;
    }
    const auto feed = pump_fetch_feed(ctx.settings());
    if (!feed) {
      feed_error = feed.error();
      ctx.sleep_ms(poll_ms);
      continue;
    }
    fed = true;
    const int64_t now = ctx.now_unix_seconds();
    std::string best;
    double best_momentum = 0;
    PumpFeedScan scan(*feed);
    while (const auto item = scan.next()) {
      const auto momentum = runners.update(*item, now);
      if (!momentum) continue;
      const PumpRunnerState* runner = runners.find(item->mint);
      if (filter.passes(*momentum, *runner, now) && momentum->now > best_momentum) {
        best = item->mint;
        best_momentum = momentum->now;
      }
    }
    if (!best.empty()) {
      PumpRunnerState* runner = runners.find(best);
      eprint("\n>>> RUNNER {} {:.1f} SOL/min prog={:.1f}%\n", sanitize_outside_line(best),
             runner->momentum, runner->progress);
      runner->cooldown_until = now + kScannerCooldownS;
      if (send) {
        pump_ride_trade(ctx,
                        {.mint = best,
                         .sol = budget_text,
                         .trail = trail,
                         .stop = stop,
                         .max_hold_s = max_hold,
                         .target = target},
                        counters);
      } else {
        stderr_write("    [SCAN] would snipe (add --send)\n");
      }
    }
    ctx.sleep_ms(poll_ms);
  }
  // Every row that may still land is looked at again before the run ends, and booked once known.
  pump_settle_run(ctx.rpc_client(*config), counters);
  eprint("\n=== hunt done === trades={} cumulative PnL {:.5f} SOL\n", counters.trades,
         static_cast<double>(counters.cumulative) / 1e9);
  if (auto ended = counters.ledger.end(); !ended) return ended;
  if (!fed && feed_error) return fail(*feed_error);
  return {};
}

// ---- swarm

namespace {

constexpr OptionSpec kSwarmOptions[] = {
    {"--send", OptionKind::Flag},
    pump_whole_value("--positions"),
    pump_whole_value("--tranches"),
    pump_real_value("--min-momentum"),
    pump_real_value("--min-prog"),
    pump_real_value("--max-prog"),
    pump_real_value("--stop"),
    pump_real_value("--target"),
    pump_real_value("--trail"),
    pump_whole_value("--duration"),
    pump_whole_value("--poll"),
    pump_real_value("--max-loss"),
    kKeypairOrKOption,
};
constexpr size_t kSwarmMaxPositions = 8;
constexpr uint64_t kSwarmMaxTranches = 255;
// A slot down this much or more gets no further tranche; one gets added no sooner than this.
constexpr double kSwarmDcaFloorPercent = -3;
constexpr int64_t kSwarmDcaSpacingS = 17;
constexpr uint64_t kSwarmCliffPercent = 60;
constexpr double kSwarmTrailMinNet = 1;
constexpr uint64_t kSwarmBuyWaitMs = 3000;
constexpr int kSwarmTokenPolls = 6;
constexpr uint64_t kSwarmTokenWaitMs = 2000;
constexpr uint64_t kSwarmWindDownWaitMs = 10'000;

struct SwarmSlot {
  std::string mint;
  Pubkey curve;
  Pubkey token_account;      // under the mint's own token program
  uint64_t held_before = 0;  // of the mint, in the wallet before the slot's first tranche
  uint64_t tokens = 0;       // the slot's own
  uint64_t paid = 0;         // lamports
  double peak = 0;           // highest net percent seen
  uint64_t last = 0;         // sellable value at the previous check
  int64_t last_entry = 0;
  uint64_t tranches = 0;
  bool open = false;
  bool exiting = false;  // its exit failed: the next check tries it again before anything else
  PumpPositionId position = 0;  // in the run's ledger
};

struct SwarmRules {
  double stop = 0;
  double target = 0;
  double trail = 0;
  uint64_t tranches = 1;
  uint64_t tranche_lamports = 0;
  std::string tranche_text;
};

// The swarm's run: its slots, rules, record and the words every trade it starts carries.
class Swarm {
 public:
  Swarm(const Context& ctx, RpcClient client, const Pubkey& user, SwarmRules rules,
        std::vector<std::string> key_words, PumpRideCounters& counters)
      : ctx_(ctx),
        client_(std::move(client)),
        user_(user),
        rules_(std::move(rules)),
        key_words_(std::move(key_words)),
        counters_(counters) {}

  size_t open_count() const {
    return static_cast<size_t>(
        std::count_if(slots_.begin(), slots_.end(), [](const SwarmSlot& s) { return s.open; }));
  }
  uint64_t closed() const { return closed_; }

  // Checks every open slot: exits it on its rules or adds a tranche.
  void check_slots(int64_t now) {
    for (SwarmSlot& slot : slots_) {
      if (slot.open) check_slot(slot, now);
    }
  }

  // Opens a slot on `mint` (a runner) when one is free; the slot stays closed when the mint cannot
  // be read, its buy did not land or its tokens never landed.
  void open_slot(std::string_view mint_text, double momentum, double progress, int64_t now);

  void close_all() {
    for (SwarmSlot& slot : slots_) {
      if (slot.open) close(slot);
    }
  }

 private:
  // A tranche's buy for the slot's position, its token account holding `tokens_before`.
  PumpBuyDone buy(const SwarmSlot& slot, uint64_t tokens_before) {
    std::vector<std::string> words{slot.mint, rules_.tranche_text, "--tuple", "--direct"};
    words.insert(words.end(), key_words_.begin(), key_words_.end());
    words.emplace_back("--send");
    return pump_position_buy(ctx_, client_, counters_.ledger, slot.position, words,
                             rules_.tranche_lamports, tokens_before);
  }
  // A forced exit of the slot's position, booked from its own rows once sold and settled; true
  // when it sold.
  bool exit_position(const SwarmSlot& slot) {
    const auto sell = [&](uint64_t tokens) {
      return pump_sell_position(ctx_, slot.mint, slot.held_before, tokens, key_words_);
    };
    const PumpExitResult exit =
        pump_forced_exit(client_, counters_.ledger, slot.position, slot.tokens, sell);
    if (exit.sold && counters_.ledger.bookable(slot.position)) {
      pump_book_position(client_, counters_, slot.position, false);
    }
    return exit.sold;
  }
  // A slot whose exit never got done stays open and exits again at the next check.
  void close(SwarmSlot& slot) {
    if (!exit_position(slot)) {
      slot.exiting = true;
      return;
    }
    slot.open = false;
    ++closed_;
  }
  void check_slot(SwarmSlot& slot, int64_t now);

  const Context& ctx_;
  RpcClient client_;
  Pubkey user_;
  SwarmRules rules_;
  std::vector<std::string> key_words_;
  PumpRideCounters& counters_;
  std::array<SwarmSlot, kSwarmMaxPositions> slots_{};
  uint64_t closed_ = 0;
};

void Swarm::check_slot(SwarmSlot& slot, int64_t now) {
  const std::string shown_mint = sanitize_outside_line(slot.mint);
  if (slot.exiting) {
    eprint("  [{}] EXIT again (the last one was not done)\n", shown_mint);
    close(slot);
    return;
  }
  const auto value = pump_curve_quote(client_, slot.curve, slot.tokens);
  if (!value) {
    eprint("  [{}] (curve read failed — skip cycle)\n", shown_mint);
    return;
  }
  const double v = static_cast<double>(*value);
  const double net = (v / static_cast<double>(slot.paid) - 1) * 100;
  slot.peak = std::max(slot.peak, net);
  const bool cliff = slot.last != 0 && u128{*value} * 100 < u128{slot.last} * kSwarmCliffPercent;
  slot.last = *value;
  eprint("  [{}] net {:.1f}% (peak {:.1f}%) tranches {}/{}\n", shown_mint, net, slot.peak,
         slot.tranches, rules_.tranches);
  std::string_view reason;
  if (cliff) {
    reason = "CLIFF/rug";
  } else if (net >= rules_.target) {
    reason = "TARGET";
  } else if (net > kSwarmTrailMinNet && slot.peak - net >= rules_.trail) {
    reason = "TRAIL-profit";
  } else if (net <= -rules_.stop) {
    reason = "STOP";
  }
  if (!reason.empty()) {
    eprint("  [{}] EXIT {} net {:.1f}% (peak {:.1f}%)\n", shown_mint, reason, net, slot.peak);
    close(slot);
    return;
  }
  if (net <= kSwarmDcaFloorPercent || slot.tranches >= rules_.tranches ||
      now - slot.last_entry <= kSwarmDcaSpacingS) {
    return;
  }
  // No tranche is added beside one that may still land.
  if (const std::string open = counters_.ledger.refuses_tranche(slot.position); !open.empty()) {
    eprint("  [{}] no tranche: {}\n", shown_mint, open);
    return;
  }
  eprint("  [{}] DCA add tranche {}/{} (net {:.1f}%)\n", shown_mint, slot.tranches + 1,
         rules_.tranches, net);
  // A tranche whose buy did not land adds nothing; the next try waits as a bought one would.
  slot.last_entry = now;
  if (!buy(slot, slot.held_before + slot.tokens).landed) return;
  slot.tranches += 1;
  slot.paid += rules_.tranche_lamports;
  ctx_.sleep_ms(kSwarmBuyWaitMs);
  const uint64_t amount = pump_token_amount(client_, slot.token_account);
  if (amount > slot.held_before && amount - slot.held_before > slot.tokens) {
    slot.tokens = amount - slot.held_before;
  }
  if (const auto fresh = pump_curve_quote(client_, slot.curve, slot.tokens)) slot.last = *fresh;
}

void Swarm::open_slot(std::string_view mint_text, double momentum, double progress, int64_t now) {
  auto free =
      std::find_if(slots_.begin(), slots_.end(), [](const SwarmSlot& s) { return !s.open; });
  if (free == slots_.end()) return;
  const auto mint = pubkey_from_base58(mint_text);
  if (!mint) return;
  const std::string shown_mint = sanitize_outside_line(mint_text);
  eprint("  >>> OPEN {} rate {:.1f} prog {:.1f}% — tranche 1/{}\n", shown_mint, momentum, progress,
         rules_.tranches);
  const auto curve = pump_bonding_curve(*mint);
  if (!curve) return;
  SwarmSlot slot{.mint = std::string(mint_text), .curve = *curve};
  const auto token_account = pump_user_token_account(client_, user_, *mint);
  if (!token_account) return;
  slot.token_account = *token_account;
  slot.held_before = pump_token_amount(client_, slot.token_account);
  slot.position = counters_.ledger.open(mint_text, user_, slot.token_account, slot.held_before);
  const PumpBuyDone bought = buy(slot, slot.held_before);
  if (bought.may_land) {
    eprint("  [{}] BUY NOT SETTLED: its buy {} may still land — slot left closed\n", shown_mint,
           to_base58(counters_.ledger.signature(*bought.row)));
  }
  if (!bought.landed) return;
  ctx_.sleep_ms(kSwarmBuyWaitMs);
  for (int poll = 0; poll < kSwarmTokenPolls; ++poll) {
    const uint64_t amount = pump_token_amount(client_, slot.token_account);
    if (amount > slot.held_before) {
      slot.tokens = amount - slot.held_before;
      break;
    }
    ctx_.sleep_ms(kSwarmTokenWaitMs);
  }
  if (slot.tokens == 0) {
    eprint("  [{}] tokens never landed — abandoning slot\n", shown_mint);
    if (slot.held_before > 0) {
      // Nothing tells this buy's tokens from the older ones: the run's end names them as held.
      counters_.ledger.set_state(slot.position, PumpPositionState::Held);
    } else {
      // Whatever of them landed is this buy's: sold at once, as a ride's are.
      exit_position(slot);
    }
    return;
  }
  slot.paid = rules_.tranche_lamports;
  slot.tranches = 1;
  slot.last = pump_curve_quote(client_, slot.curve, slot.tokens).value_or(slot.paid);
  slot.peak = (static_cast<double>(slot.last) / static_cast<double>(slot.paid) - 1) * 100;
  slot.last_entry = now;
  slot.open = true;
  *free = std::move(slot);
}

}  // namespace

CommandResult pump_swarm(const Context& ctx, Args words) {
  if (words.empty()) {
    stderr_write(
        "Usage: vmr pump swarm <full_size_sol> [--positions 6] [--tranches 5] [--min-momentum 5] "
        "[--min-prog 25] [--max-prog 72] [--stop 20] [--target 20] [--trail 15] [--duration "
        "1200] [--poll 8] [--max-loss 0.1] [--send]\n");
    return fail(Error::MissingArgument);
  }
  const auto full = parse_decimal_amount(words[0], kSolDecimals);
  if (!full) {
    stderr_write("invalid full size\n");
    return fail(Error::InvalidArgument);
  }
  auto scanned = scan_send_options(words, 1, kSwarmOptions, {"vmr pump swarm"});
  if (!scanned) return fail(scanned.error());
  if (!scanned->has("--send")) {
    stderr_write("SWARM is a LIVE trading tool (holds real positions) — pass --send to run.\n");
    return {};
  }
  const size_t positions =
      std::min<uint64_t>(scanned->number_or("--positions", 6), kSwarmMaxPositions);
  const uint64_t tranches =
      std::clamp<uint64_t>(scanned->number_or("--tranches", 5), 1, kSwarmMaxTranches);
  const RunnerFilter filter{.min_momentum = pump_real_option(*scanned, "--min-momentum", 5),
                            .min_prog = pump_real_option(*scanned, "--min-prog", 25),
                            .max_prog = pump_real_option(*scanned, "--max-prog", 72)};
  SwarmRules rules{.stop = pump_real_option(*scanned, "--stop", 20),
                   .target = pump_real_option(*scanned, "--target", 20),
                   .trail = pump_real_option(*scanned, "--trail", 15),
                   .tranches = tranches,
                   .tranche_lamports = *full / tranches};
  rules.tranche_text = format_decimal_amount_short(rules.tranche_lamports, kSolDecimals);
  const auto duration = scanned->number_as<int64_t>("--duration").value_or(1200);
  const uint64_t poll_ms = poll_interval_ms(*scanned, 8);
  const double max_loss = pump_real_option(*scanned, "--max-loss", 0.1);

  const Result<Config>& config = ctx.config();
  if (!config) return fail(config.error());
  const auto keypair_arg = scanned->value(kKeypairOrKOption.name);
  auto signer = pump_signer(keypair_arg, *config);
  if (!signer) return signer.error();
  const Pubkey user = signer->public_key;
  // The wallet watched is the one that signs every trade.
  std::vector<std::string> key_words;
  if (keypair_arg) key_words = {"-k", std::string(*keypair_arg)};

  eprint(
      "=== pump SWARM [LIVE] === {} positions x {} tranches of {} SOL (full {}), prog {}-{}%, "
      "target +{}%/stop {}%/trail {}%, {} min\n",
      positions, tranches, sol_text(rules.tranche_lamports, 4), sol_text(*full, 4),
      shown(filter.min_prog), shown(filter.max_prog), shown(rules.target), shown(rules.stop),
      shown(rules.trail), duration / 60);

  const RpcClient client = ctx.rpc_client(*config);
  const int64_t t0 = ctx.now_unix_seconds();
  PumpRideCounters counters;
  Swarm swarm(ctx, client, user, std::move(rules), std::move(key_words), counters);
  PumpRunnerTable runners;
  for (int64_t now = t0; now - t0 < duration; now = ctx.now_unix_seconds()) {
    // What the closed positions booked, less what the run still risks; positions being ridden
    // count once they close.
    if (const auto at_risk = pump_loss_limit(counters, max_loss)) {
      eprint("!! SWARM circuit breaker: down {:.4f} SOL{} — stopping new entries\n",
             -static_cast<double>(counters.cumulative) / 1e9, *at_risk);
      break;
    }
    swarm.check_slots(now);
    if (swarm.open_count() < positions) {
      if (const auto feed = pump_fetch_feed(ctx.settings())) {
        struct Qualified {
          std::string mint;
          double momentum;
          double progress;
        };
        std::vector<Qualified> qualified;
        PumpFeedScan scan(*feed);
        while (const auto item = scan.next()) {
          const auto momentum = runners.update(*item, now);
          if (!momentum) continue;
          const PumpRunnerState* runner = runners.find(item->mint);
          if (filter.passes(*momentum, *runner, now)) {
            qualified.push_back({std::string(item->mint), momentum->now, runner->progress});
          }
        }
        for (const Qualified& q : qualified) {
          if (swarm.open_count() >= positions) break;
          // A mint held, or with a buy or sell that may still land, is not bought again.
          if (!counters.ledger.refuses_buy(q.mint).empty()) continue;
          runners.find(q.mint)->cooldown_until = now + kScannerCooldownS;
          swarm.open_slot(q.mint, q.momentum, q.progress, now);
        }
      }
    }
    ctx.sleep_ms(poll_ms);
  }

  eprint("=== SWARM winding down — closing {} open positions ===\n", swarm.open_count());
  swarm.close_all();
  ctx.sleep_ms(kSwarmWindDownWaitMs);
  pump_settle_run(client, counters, false);
  // The figure is the closed positions' own: what is still open is left out, and named below.
  const size_t left_open = counters.ledger.open_positions();
  const std::string left_out = left_open == 0 ? std::string()
                                              : fmt::format(" ({} open position{} left out)",
                                                            left_open, left_open == 1 ? "" : "s");
  eprint("=== SWARM done === {} positions closed | PnL {} SOL{}\n", swarm.closed(),
         signed_sol_text(counters.cumulative, 5), left_out);
  return counters.ledger.end();
}

}  // namespace vmr
