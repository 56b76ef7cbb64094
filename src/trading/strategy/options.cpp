#include "trading/strategy/options.hpp"

#include <algorithm>

#include "core/args.hpp"
#include "core/numbers.hpp"
#include "trading/strategy/subcommands.hpp"

namespace vmr {
namespace {

constexpr OptionSpec kPreset{"--preset", OptionKind::Value, "-p"};
constexpr OptionSpec kPool{"--pool", OptionKind::Value};
constexpr OptionSpec kAmount{"--amount", OptionKind::Value, "-a"};
constexpr OptionSpec kMinOut{"--min-out", OptionKind::Value};
constexpr OptionSpec kPriorityFee{kPriorityFeeOption.name, OptionKind::Value};
constexpr OptionSpec kStrategy{"--strategy", OptionKind::Value};
constexpr OptionSpec kEvolve{"--evolve", OptionKind::Value};
constexpr OptionSpec kTrace{"--trace", OptionKind::Flag, "-t"};
constexpr OptionSpec kAllowPartial{"--allow-partial", OptionKind::Flag};
constexpr OptionSpec kAllowEngineMismatch{"--allow-engine-mismatch", OptionKind::Flag};
constexpr OptionSpec kAllAmounts{"--all-amounts", OptionKind::Flag};
constexpr OptionSpec kBacktest{"--backtest", OptionKind::Flag};

// The numbers are scanned as plain values and checked here, since a bad one is refused without
// the scan's message. "--help" stays out of the table: as a word of its own it is positional, so
// it keeps its place among the values and a bad value before it is refused first.
constexpr OptionSpec kOptions[] = {
    kPreset,   kPool,  kAmount,       kMinOut,       kPriorityFee,         kStrategy,
    kEvolve,   kTrace, kDryRunOption, kAllowPartial, kAllowEngineMismatch, kAllAmounts,
    kBacktest,
};

// Options whose value is required: standing last without one is refused.
constexpr std::string_view kNeedValue[] = {
    kPreset.name,  kPreset.alias, kPool.name,        kAmount.name,
    kAmount.alias, kMinOut.name,  kPriorityFee.name,
};

bool needs_value(std::string_view word) {
  return std::find(std::begin(kNeedValue), std::end(kNeedValue), word) != std::end(kNeedValue);
}

}  // namespace

Result<StrategyOptions> strategy_parse_options(Args args) {
  // Any: a word no option takes is positional, also an option word left without its value.
  auto scanned = scan_options(args, 0, kOptions, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  StrategyOptions o;
  for (const ScannedWord& w : scanned->in_line_order()) {
    if (w.option.empty()) {
      if (w.word == "--help" || w.word == "-h") {
        print_strategy_help();
        return fail(Error::HelpRequested);
      }
      if (needs_value(w.word)) return fail(Error::InvalidArgument);
    } else if (w.option == kPool.name) {
      if (o.pool_count == kStrategyMaxPools) return fail(Error::InvalidArgument);
      o.pools[o.pool_count++] = w.word;
    } else if (w.option == kAmount.name || w.option == kMinOut.name ||
               w.option == kPriorityFee.name) {
      auto n = parse_decimal<uint64_t>(w.word);
      if (!n) return fail(Error::InvalidArgument);
      if (w.option == kAmount.name) o.amount = *n;
      if (w.option == kMinOut.name) o.min_out = *n;
      if (w.option == kPriorityFee.name) o.priority_fee = *n;
    } else if (w.option == kPreset.name) {
      o.preset = w.word;
    } else if (w.option == kStrategy.name) {
      o.strategy_pda = w.word;
    } else if (w.option == kEvolve.name) {
      o.evolve = parse_decimal<uint32_t>(w.word).value_or(kStrategyDefaultEvolve);
    }
  }
  o.trace = scanned->has(kTrace.name);
  o.dry_run = scanned->has(kDryRunOption.name);
  o.allow_partial = scanned->has(kAllowPartial.name);
  o.allow_engine_mismatch = scanned->has(kAllowEngineMismatch.name);
  o.all_amounts = scanned->has(kAllAmounts.name);
  o.backtest = scanned->has(kBacktest.name);
  return o;
}

std::optional<CommandResult> strategy_options_refusal(const Result<StrategyOptions>& options) {
  if (options) return std::nullopt;
  if (options.error() == Error::HelpRequested) return CommandResult{};
  return fail(options.error());
}

}  // namespace vmr
