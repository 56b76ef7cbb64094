// A trade that would receive nothing is never signed: a quote of 0 (an empty or one-sided pool,
// an amount too small to get one unit out, a route hop that yields 0) is refused before anything
// is built, and no minimum output is ever derived from such a quote. Every trade that quotes
// (the pool and route commands, the concentrated-liquidity swap, the tool server's swap tools and
// the terminal application's Trade panel) refuses with this one text.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.hpp"

namespace vmr {

inline constexpr std::string_view kZeroQuoteRefusal =
    "Error: this swap would receive nothing (quote 0); nothing was sent";

// When `quote` is 0: prints kZeroQuoteRefusal and a line end, and gives ZeroQuote.
Result<void> refuse_zero_quote(uint64_t quote);

// The minimum output actually signed for a trade quoted at `quote`, given the minimum a tolerance
// derived from it (slippage, a percentage floor): a nonzero quote never yields a minimum of 0,
// which would leave the whole input to a sandwich, so the result is at least 1 raw unit. A quote
// of 0 gives 0; such a trade is refused before signing (refuse_zero_quote). Every trade that
// derives a minimum from a quote passes it through here.
constexpr uint64_t protected_min_out(uint64_t quote, uint64_t derived_min) {
  if (quote == 0) return 0;
  return derived_min == 0 ? 1 : derived_min;
}

// The quote of a trade whose curve only the program computes (concentrated liquidity, N-token
// pools): nothing comes out of a side that holds nothing, nor for nothing put in, so 0 then;
// otherwise `balance_out`, the most the trade could pay.
constexpr uint64_t unpriced_quote_bound(uint64_t amount_in, uint64_t balance_out) {
  return amount_in == 0 ? 0 : balance_out;
}

}  // namespace vmr
