// What a multi-hop route is expected to pay out, and the minimum output a slippage tolerance
// allows. Each hop is quoted by the pool family's quote routine on the pool's current balances,
// amplification and fee, the output of one hop being the input of the next. Pure integer routines
// over raw token units, shared by `route execute` and the tool server's multi-hop tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/accounts/pool_account.hpp"
#include "core/error.hpp"

namespace vmr {

// The quote of a whole route.
struct RouteQuote {
  uint64_t amount_out = 0;  // what the last hop pays out; 0 when a hop gave nothing
  size_t failed_hop = 0;    // 1-based hop whose quote gave nothing or failed; 0 when all quoted
};

// Quotes `amount_in` through `pools` in order, hop i taking token0 in when directions[i] is 0 and
// token1 otherwise. `directions` holds one byte per pool. A hop that gives 0 (an empty side, an
// amount too small to buy anything) or whose curve fails ends the quote at that hop.
RouteQuote quote_route(std::span<const PoolAccount> pools, std::span<const uint8_t> directions,
                       uint64_t amount_in);

// A slippage tolerance in billionths of the output (5,000,000 = 0.5%).
inline constexpr uint64_t kSlippageScale = 1'000'000'000;

// Reads a tolerance typed as a percentage ("0.5", "1", "2.25"), exactly, to billionths: digits
// beyond the seventh decimal are dropped. Anything that is not a plain decimal from 0 to 100 is
// InvalidArgument.
Result<uint64_t> parse_slippage_percent(std::string_view text);

// expected * (kSlippageScale - slippage) / kSlippageScale rounded down; 0 for a tolerance of the
// whole output or more.
uint64_t min_out_after_slippage(uint64_t expected, uint64_t slippage);

}  // namespace vmr
