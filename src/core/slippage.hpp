// A slippage tolerance as the user types it, in whole basis points: `--slippage 50` of a swap, or
// a percentage of at most two decimals (`--slippage 0.5` of a route), which is whole basis points
// too. Anything else (a fraction of a basis point, a sign, a unit, an exponent, more than the
// whole output) is refused rather than read as a default: a tolerance that is not the one typed
// would sign a looser minimum than the user asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vmr {

// The whole output: a tolerance of more is no tolerance.
inline constexpr uint64_t kMaxSlippageBps = 10'000;

// Digits only, 0 to 10000: the basis points typed. Nothing for anything else.
std::optional<uint64_t> parse_slippage_bps(std::string_view text);

// A percentage from 0 to 100 with at most two decimals (digits with at most one ".", at least one
// digit: "0.5", "1", ".25", "2."), in basis points. Nothing for anything else.
std::optional<uint64_t> parse_slippage_percent_bps(std::string_view text);

// For an option's `accepts`: whether parse_slippage_bps takes `text`.
inline bool is_slippage_bps(std::string_view text) { return parse_slippage_bps(text).has_value(); }

}  // namespace vmr
