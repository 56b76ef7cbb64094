// The minimum output a slippage tolerance allows a multi-hop route, whose quote is the pool
// family's (pool/route_quote.hpp). Pure integer routines over raw token units, shared by
// `route execute` and the tool server's multi-hop tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "pool/route_quote.hpp"

namespace vmr {

// A slippage tolerance in billionths of the output (5,000,000 = 0.5%).
inline constexpr uint64_t kSlippageScale = 1'000'000'000;

// Reads a tolerance typed as a percentage ("0.5", "1", "2.25") to billionths. Anything that is
// not whole basis points from 0 to 100 percent (parse_slippage_percent_bps: a third decimal, a
// sign, a unit) is InvalidArgument.
Result<uint64_t> parse_slippage_percent(std::string_view text);

// expected * (kSlippageScale - slippage) / kSlippageScale rounded down; 0 for a tolerance of the
// whole output or more.
uint64_t min_out_after_slippage(uint64_t expected, uint64_t slippage);

}  // namespace vmr
