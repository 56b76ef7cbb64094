/*
 * Runs strategy presets through the interpreter and prints what each input amount brought back.
 * The three commands share one path: refuse bad words, turn a preset into a program, reset a
 * VmState with an amount and pools, simulate, then compare the output with the input. The reset
 * comes before the simulation because it supplies both the amount and the pools the program works
 * on. A failed simulation does not end a command: compete counts it as an output of 0, while sweep
 * and backtest print a row for it and leave it out of the best amount or the totals.
 */
#include "trading/strategy/comparisons.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/args.hpp"
#include "core/config.hpp"
#include "core/context.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/saturating.hpp"
#include "core/settings.hpp"
#include "trading/strategy/interpreter.hpp"
#include "trading/strategy/options.hpp"
#include "trading/strategy/pool_slots.hpp"
#include "trading/strategy/presets.hpp"
#include "trading/strategy/printers.hpp"
#include "trading/strategy/xorshift.hpp"

namespace vmr {
namespace {

constexpr OptionSpec kCompeteA{"--a", OptionKind::Value};
constexpr OptionSpec kCompeteB{"--b", OptionKind::Value};
constexpr OptionSpec kCompeteRounds{"--rounds", OptionKind::Value};
// The short form -a belongs to --amount, not to --a: `-a 3000000` sets the input and leaves preset
// A at its default.
constexpr OptionSpec kCompeteAmount{"--amount", OptionKind::Value, "-a"};
constexpr OptionSpec kCompeteOptions[] = {kCompeteA, kCompeteB, kCompeteRounds, kCompeteAmount};
constexpr uint32_t kCompeteDefaultRounds = 1000;

// The pools of a round lie between 0.7T and 1.3T on each side.
constexpr uint64_t kRoundReserveSpan = 600'000'000'000;
// A draw r becomes r % span + base, so the smallest reserve is 700,000,000,000 and the largest
// 1,299,999,999,999.
constexpr uint64_t kRoundReserveBase = 700'000'000'000;

// Larger pool fees are cut to this before the backtest narrows them to 16 bits, which hold at most
// 65,535.
constexpr uint64_t kBacktestMaxFeeBps = 10'000;
constexpr uint8_t kComparisonAdminPct = 50;
constexpr uint64_t kRatioScale = 1'000'000;

// One side of a competition.
struct Competitor {
  StrategyPreset preset;
  StrategyProgram program;
  uint32_t wins = 0;
  // Signed 128 bits leave room for the longest run: 2^32 profits of magnitude 2^63 add up to 2^95.
  i128 sum = 0;
  u128 sum_squares = 0;
};

// What a run gives: its output, or 0 when it failed.
uint64_t competition_outcome(const StrategyProgram& program, uint64_t amount,
                             const PoolSlotSpec& pool) {
  // The state is local to the call, so side B meets the pool as drawn, not as side A's trades left
  // it.
  VmState state;
  reset_uniform_pool_state(state, amount, pool);
  const VmResult result = strategy_simulate(state, program);
  return result.failed ? 0 : result.success.output;
}

// The unsigned difference wraps below zero and the cast turns it into a signed profit: outcome 0
// with amount 3,000,000 gives -3,000,000. A failed run is thus recorded as the loss of the whole
// input.
void record_profit(Competitor& side, uint64_t outcome, uint64_t amount) {
  const auto profit = static_cast<int64_t>(outcome - amount);
  side.sum += profit;
  side.sum_squares += static_cast<u128>(i128{profit} * profit);
}

// Needs a round count above 0. The variance is the mean of the squares minus the square of the
// mean, in whole numbers: profits 1 and 4 give mean 5 / 2 = 2, squares 17 / 2 = 8 and variance 8 -
// 4 = 4, where exact arithmetic gives 2.25.
void print_competitor(const Competitor& side, uint32_t rounds) {
  const auto mean = static_cast<int64_t>(side.sum / rounds);
  i128 variance = static_cast<i128>(side.sum_squares / rounds) - i128{mean} * mean;
  if (variance < 0) variance = 0;
  print_compete_line(side.preset.name, side.wins, mean, variance);
}

std::string sweep_failed_row(const SweepAmount& amount) {
  return fmt::format("{:>8}  {:>16}  {:>16}  {:>8}  {:>12}  -\n", amount.label, amount.lamports,
                     "FAIL", "-", "-");
}

// The first of `pool_texts` that is a pool of the program, read whole; the others are skipped
// without a word.
Result<PoolAccount> first_decodable_pool(const Context& ctx, const Config& config,
                                         std::span<const std::string_view> pool_texts) {
  const RpcClient client = ctx.rpc_client(config);
  Error why = Error::AccountNotFound;  // of the last pool that was no pool
  for (const std::string_view text : pool_texts) {
    auto address = pubkey_from_base58(text);
    if (!address) {
      why = Error::InvalidAddress;
      continue;
    }
    // Two layers to unpack: the outer result fails when the read itself is refused, and a good
    // read can still be empty when there is no such account.
    auto read = rpc_get_program_account(client, *address, config.program_id, "confirmed");
    if (!read) {
      why = read.error();
      continue;
    }
    if (!*read) {
      why = Error::AccountNotFound;
      continue;
    }
    // Starts out as a failure so that data shorter than a pool account keeps this error and never
    // reaches the parser.
    Result<PoolAccount> pool = fail(Error::InvalidAccountData);
    if ((*read)->data.size() >= kPoolAccountSize) pool = parse_pool_account((*read)->data);
    if (pool) return *pool;
    why = pool.error();
  }
  return fail(why);
}

// reserve1 rescaled by `ratio` / 1,000,000, or the largest u64 when that does not fit.
uint64_t rescaled_reserve(uint64_t ratio, uint64_t reserve1) {
  // With ratio 2,000,000,000 and reserve1 10^16 the result would be 2 * 10^19, past the u64 limit
  // of about 1.8 * 10^19, so it saturates.
  return mul_div_saturating(ratio, reserve1, kRatioScale);
}

// Counts back from the newest hour: k = 0 is "-23h", k = 22 is "-1h" and k = 23 is "now".
std::string backtest_hour_label(size_t k) {
  return k == kHourlyCandleCount - 1 ? std::string("now")
                                     : fmt::format("-{}h", kHourlyCandleCount - 1 - k);
}

}  // namespace

void print_compete_line(std::string_view name, uint32_t wins, int64_t mean, i128 variance) {
  eprint("  {:<16} wins={:>5}  avg_profit={:>12}  variance={}\n", name, wins, mean, variance);
}

void print_rule_line() { stderr_write(std::string(72, '-') + "\n"); }

CommandResult strategy_compete(const Context& ctx, Args words) {
  auto scanned = scan_options(words, 0, kCompeteOptions);
  if (!scanned) return fail(scanned.error());
  const std::string_view a_name = scanned->value(kCompeteA.name).value_or("2hop");
  const std::string_view b_name = scanned->value(kCompeteB.name).value_or("split-50-50");
  const uint32_t rounds =
      scanned->number_as<uint32_t>(kCompeteRounds.name).value_or(kCompeteDefaultRounds);
  const uint64_t amount =
      scanned->number_as<uint64_t>(kCompeteAmount.name).value_or(kStrategyDefaultAmount);
  const auto preset_a = find_preset(a_name);
  if (!preset_a) {
    eprint("Unknown preset A: {}\n", shown_word(a_name));
    return fail(Error::InvalidArgument);
  }
  const auto preset_b = find_preset(b_name);
  if (!preset_b) {
    eprint("Unknown preset B: {}\n", shown_word(b_name));
    return fail(Error::InvalidArgument);
  }
  // The means divide by the round count.
  if (rounds == 0) {
    stderr_write("Error: --rounds must be at least 1.\n");
    return fail(Error::InvalidArgument);
  }
  eprint("Strategy Competition: {} vs {}\n{} rounds, {} lamports input\n\n", preset_a->name,
         preset_b->name, rounds, amount);

  // One program per side serves all rounds, since the amount it is built for does not change; only
  // the pool differs.
  Competitor a{*preset_a, preset_program(*preset_a, amount, 0, 0)};
  Competitor b{*preset_b, preset_program(*preset_b, amount, 0, 0)};
  uint32_t ties = 0;
  // The clock is the only source of randomness, so two runs with the same milliseconds draw the
  // same pools.
  uint64_t rng = static_cast<uint64_t>(ctx.now_ms());
  for (uint32_t round = 0; round < rounds; ++round) {
    // Three draws per round in a fixed order: first reserve, second reserve, then amp, which lands
    // in 10..209. Changing the order or number of draws changes the pools that a given seed
    // produces.
    const uint64_t r1 = xorshift_next(rng);
    const uint64_t r2 = xorshift_next(rng);
    const uint64_t r3 = xorshift_next(rng);
    PoolSlotSpec pool{
        .reserve0 = r1 % kRoundReserveSpan + kRoundReserveBase,
        .reserve1 = r2 % kRoundReserveSpan + kRoundReserveBase,
        .lp_supply = 0,
        .amp = r3 % 200 + 10,
        .high = 0,
        .low = 0,
        .fee_bps = 30,
        .admin_pct = kComparisonAdminPct,
        .vault_a = kVaultDefault,
        .vault_b = kVaultDefault,
        .paused = 0,
    };
    pool.lp_supply = pool.reserve0 + pool.reserve1;
    const uint64_t outcome_a = competition_outcome(a.program, amount, pool);
    const uint64_t outcome_b = competition_outcome(b.program, amount, pool);
    // Two failed runs both count as 0 and therefore tie. Exactly one of the three counters moves,
    // so wins and ties add up to the round count.
    if (outcome_b > outcome_a) {
      ++b.wins;
    } else if (outcome_a > outcome_b) {
      ++a.wins;
    } else {
      ++ties;
    }
    record_profit(a, outcome_a, amount);
    record_profit(b, outcome_b, amount);
  }

  stderr_write("Results:\n");
  print_competitor(a, rounds);
  print_competitor(b, rounds);
  eprint("  ties: {}\n\n", ties);
  std::string_view winner = "TIE";
  uint64_t rate = 50;
  if (a.wins != b.wins) {
    const Competitor& best = a.wins > b.wins ? a : b;
    winner = best.preset.name;
    // The percentage is of all rounds, ties included, and rounds down: 5 wins in 20 rounds is 25
    // even if the other side won 3. Widening first matters because wins * 100 leaves 32 bits from
    // 42,949,673 wins on.
    rate = uint64_t{best.wins} * 100 / rounds;
  }
  eprint("Winner: {} ({}% win rate)\n", winner, rate);
  return {};
}

// Rebuilds the program and the state for each amount, because both depend on it. With --pool the
// accounts are also read anew for each amount; without it the synthetic pools stand in.
CommandResult strategy_sweep(const Context& ctx, Args words) {
  const auto options = strategy_parse_options(words);
  if (auto refused = strategy_options_refusal(options)) return *refused;
  const auto preset = required_preset(options->preset);
  if (!preset) return fail(preset.error());
  // The configuration is needed only to read --pool accounts.
  const Config* config = nullptr;
  if (options->pool_count > 0) {
    const Result<Config>& loaded = ctx.config();
    if (!loaded) return fail(loaded.error());
    config = &*loaded;
  }

  eprint("Amount sweep: {}\n\n{:>8}  {:>16}  {:>16}  {:>8}  {:>12}  Net\n", preset->name, "SOL",
         "Input", "Output", "Slip", "Fees");
  print_rule_line();
  // Any successful row can replace this minimum. If every amount fails, it is printed as it
  // stands, next to the label of the first amount.
  int64_t best_net = std::numeric_limits<int64_t>::min();
  size_t best = 0;
  // A pool named but not loaded has said why; the sweep still runs, and then fails.
  CommandResult left_out;
  for (size_t i = 0; i < kSweepAmounts.size(); ++i) {
    const SweepAmount& amount = kSweepAmounts[i];
    const StrategyProgram program = preset_program(*preset, amount.lamports, 0, 0);
    VmState state;
    if (config != nullptr) {
      vm_reset_state(state, amount.lamports);
      std::vector<FetchedPool> fetched;
      Error why = Error::InvalidAccountData;
      const uint8_t loaded = strategy_fetch_pools(ctx.rpc_client(*config), config->program_id,
                                                  state, options->pool_texts(), fetched, &why);
      // left_out converts to true while it still holds success, so the first shortfall is kept and
      // later ones do not overwrite it.
      if (loaded < options->pool_count && left_out) left_out = fail(why);
    } else {
      reset_synthetic_pool_state(state, amount.lamports);
    }
    const VmResult result = strategy_simulate(state, program);
    if (result.failed) {
      stderr_write(sweep_failed_row(amount));
      continue;
    }
    const uint64_t out = result.success.output;
    const uint64_t a = amount.lamports;
    // Loss in basis points of the input, rounded down: 1,000,000 in and 997,000 out is 3,000 *
    // 10,000 / 1,000,000 = 30. The largest swept amount keeps the product at or below 10^16, well
    // inside 64 bits.
    const uint64_t slip = out >= a ? 0 : (a - out) * 10'000 / a;
    const u128 fees = u128{result.success.admin_fees} + result.success.lp_fees;
    const auto net = static_cast<int64_t>(out - a);
    eprint("{:>8}  {:>16}  {:>16}  {:>6}bp  {:>12}  {:>10}\n", amount.label, a, out, slip, fees,
           net);
    // The strict comparison leaves a tie with the earlier, smaller amount.
    if (net > best_net) {
      best_net = net;
      best = i;
    }
  }
  eprint("\nOptimal: {} SOL ({} lamports)\n", kSweepAmounts[best].label, best_net);
  return left_out;
}

CommandResult strategy_backtest(const Context& ctx, Args words) {
  const auto options = strategy_parse_options(words);
  if (auto refused = strategy_options_refusal(options)) return *refused;
  if (options->pool_count == 0) {
    stderr_write("Error: --pool <addr> required for backtest.\n");
    return fail(Error::InvalidArgument);
  }
  const auto preset = required_preset(options->preset.value_or("roundtrip"));
  if (!preset) return fail(preset.error());
  const uint64_t amount = options->amount;
  eprint("Backtest: {} over 24h candle history\nAmount: {}\n\n", preset->name, amount);
  const Result<Config>& config = ctx.config();
  if (!config) return fail(config.error());
  const Result<PoolAccount> pool = first_decodable_pool(ctx, *config, options->pool_texts());
  if (!pool) {
    stderr_write("No pools fetched.\n");
    return fail(pool.error());
  }

  eprint("{:>6}  {:>12}  {:>12}  {:>12}  {:>10}  Status\n", "Hour", "Balance0", "Balance1",
         "Output", "P/L");
  print_rule_line();
  const StrategyProgram program = preset_program(*preset, amount, 0, 0);
  // The newest candle's open is the reference price for all hours. When it is 0, the next line
  // puts 1 in its place so that the ratio below never divides by zero.
  const uint32_t now_open = pool->hourly_candles[pool->hourly_index % kHourlyCandleCount].open;
  const uint64_t current = now_open == 0 ? 1 : now_open;
  i128 total = 0;
  uint32_t profitable = 0;
  for (size_t k = 0; k < kHourlyCandleCount; ++k) {
    // Starts one slot after the newest candle, which is the oldest in the ring. With hourly_index
    // 5, k = 0 reads slot 6 and k = 23 reads slot 29 % 24 = 5.
    const Candle& candle = pool->hourly_candles[(pool->hourly_index + 1 + k) % kHourlyCandleCount];
    const std::string label = backtest_hour_label(k);
    if (candle.open == 0) {
      eprint("{:>6}  {:>12}  {:>12}  {:>12}  {:>10}  empty\n", label, "-", "-", "-", "-");
      continue;
    }
    // An open of 1,000,000 against a newest open of 2,000,000 gives 500,000, which halves the
    // second reserve for that hour.
    const uint64_t ratio = uint64_t{candle.open} * kRatioScale / current;
    const uint64_t reserve1 = rescaled_reserve(ratio, pool->balance1);
    const PoolSlotSpec hour{
        .reserve0 = pool->balance0,
        .reserve1 = reserve1,
        .lp_supply = pool->lp_supply,
        .amp = pool->amp,
        .high = 0,
        .low = 0,
        .fee_bps = static_cast<uint16_t>(std::min(pool->fee_bps, kBacktestMaxFeeBps)),
        .admin_pct = kComparisonAdminPct,
        .vault_a = kVaultDefault,
        .vault_b = kVaultDefault,
        .paused = 0,
    };
    VmState state;
    reset_uniform_pool_state(state, amount, hour);
    const VmResult result = strategy_simulate(state, program);
    if (result.failed) {
      eprint("{:>6}  {:>12}  {:>12}  {:>12}  {:>10}  error\n", label, pool->balance0, reserve1,
             "FAIL", "-");
      continue;
    }
    const uint64_t out = result.success.output;
    const auto pl = static_cast<int64_t>(out - amount);
    // Breaking even is shown as a loss: PROFIT needs at least 1 lamport.
    eprint("{:>6}  {:>12}  {:>12}  {:>12}  {:>10}  {}\n", label, pool->balance0, reserve1, out, pl,
           pl >= 1 ? "PROFIT" : "loss");
    total += pl;
    if (pl >= 1) ++profitable;
  }
  // The 24 is fixed text, so empty and failed hours count in the denominator though they add
  // nothing to the total.
  eprint("\n{}/24 hours profitable, total P/L: {} lamports\n", profitable, total);
  return {};
}

}  // namespace vmr
