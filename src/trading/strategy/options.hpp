// The options of the strategy subcommands that run a preset against live pools (sim, exec, run):
// one record and its parser, read with the project's option scan. Texts are views into the
// argument words, which must outlive the record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/command.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr size_t kStrategyMaxPools = 16;
inline constexpr uint64_t kStrategyDefaultAmount = 1'000'000'000;
// What `--evolve` asks for when its value is not a number.
inline constexpr uint32_t kStrategyDefaultEvolve = 100;

struct StrategyOptions {
  std::optional<std::string_view> preset;                   // --preset, -p
  std::array<std::string_view, kStrategyMaxPools> pools{};  // --pool, repeatable
  uint64_t amount = kStrategyDefaultAmount;                 // --amount, -a
  uint64_t min_out = 0;                                     // --min-out
  std::optional<uint64_t> priority_fee;                     // --priority-fee, micro-lamports
  std::optional<std::string_view> strategy_pda;             // --strategy
  uint32_t evolve = 0;                                      // --evolve
  uint8_t pool_count = 0;                                   // the --pool values given
  bool trace = false;                                       // --trace, -t
  bool dry_run = false;
  bool allow_partial = false;
  bool allow_engine_mismatch = false;
  bool all_amounts = false;
  bool backtest = false;

  // The --pool values in the order given.
  std::span<const std::string_view> pool_texts() const { return {pools.data(), pool_count}; }
  bool operator==(const StrategyOptions&) const = default;
};

// Reads `args` left to right: an option that takes a value consumes the next word, a repeated
// option overwrites the earlier value, and words that match no option are ignored. `--help` or
// `-h` prints the family's help text and gives HelpRequested, which callers treat as success.
// Refused with InvalidArgument and no message, at the first such word: --preset, -p, --pool,
// --amount, -a, --min-out or --priority-fee as the last word; a value of --amount, --min-out or
// --priority-fee that is not an unsigned decimal (core/numbers.hpp); a seventeenth --pool.
// `--strategy` or `--evolve` as the last word is ignored; an `--evolve` value that is not a
// number asks for kStrategyDefaultEvolve.
Result<StrategyOptions> strategy_parse_options(Args args);

// What a subcommand ends with when strategy_parse_options refused its words: success after the
// help text, else the error. Nothing when the options were read.
std::optional<CommandResult> strategy_options_refusal(const Result<StrategyOptions>& options);

}  // namespace vmr
