// Preset comparisons by simulation only (nothing is signed or sent): `compete` races two presets
// over rounds of randomly drawn pools, `sweep` runs one preset over seven input amounts, and
// `backtest` replays one preset over a pool's last 24 hourly candles by rescaling its second
// reserve to each hour's price. Every run starts from a freshly reset interpreter state.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/command.hpp"
#include "core/little_endian.hpp"

namespace vmr {

// The amounts of `sweep`, in lamports, with the label of its SOL column.
struct SweepAmount {
  uint64_t lamports;
  std::string_view label;
};
inline constexpr std::array<SweepAmount, 7> kSweepAmounts = {{
    {1'000'000, "0.001"},
    {10'000'000, "0.01"},
    {100'000'000, "0.1"},
    {1'000'000'000, "1"},
    {10'000'000'000, "10"},
    {100'000'000'000, "100"},
    {1'000'000'000'000, "1000"},
}};

// "  <name padded to 16> wins=<wins in 5>  avg_profit=<mean in 12>  variance=<variance>". The
// variance is printed whole: large profits give variances past 64 bits.
void print_compete_line(std::string_view name, uint32_t wins, int64_t mean, i128 variance);
// 72 "-" and a line break.
void print_rule_line();

// The words after `compete`, `sweep` and `backtest`.
CommandResult strategy_compete(const Context& ctx, Args words);
CommandResult strategy_sweep(const Context& ctx, Args words);
CommandResult strategy_backtest(const Context& ctx, Args words);

}  // namespace vmr
