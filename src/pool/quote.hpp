// Swap quotes for two-token pools: the output after the pool's fee, how far a trade falls short of
// the spot price, and the fixed-tolerance minimum that `pool quote` shows. Pure routines over raw
// token units, shared by `pool swap`, the tool server, the terminal application and the advisor.
// Fees and slippage are in basis points (1/10000), price impact in millionths.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "pool/swap_direction.hpp"

namespace vmr {

// Output of swapping amount_in, after a fee of fee_bps, over the StableSwap curve (amp 0 counts
// as 1; volatile pools are pools with amp 0 or 1). Returns 0 when any of the three amounts is 0 or
// the curve gives no output. A fee_bps above 10000 would take more than the whole output: such a
// fee yields 0 rather than wrapping.
uint64_t quote_swap_out(uint64_t balance_in, uint64_t balance_out, uint64_t amount_in, uint64_t amp,
                        uint64_t fee_bps);

// quote_swap_out, except that a zero output from a stable pool (amp >= 2) with non-zero amounts is
// MathOverflow. Zero amounts still give 0 without an error.
Result<uint64_t> quote_swap_out_checked(uint64_t balance_in, uint64_t balance_out,
                                        uint64_t amount_in, uint64_t amp, uint64_t fee_bps);

// How far amount_out falls short of the spot-price output balance_out * amount_in / balance_in,
// in basis points (0..10000). 0 when balance_in or amount_in is 0, when the spot-price output
// rounds to 0, or when amount_out reaches it. Note the order: the trade first, the reserves last.
uint64_t compute_slippage_bps(uint64_t amount_in, uint64_t amount_out, uint64_t balance_in,
                              uint64_t balance_out);

// How far the execution price amount_out / amount_in lies below the spot price
// balance_out / balance_in, in millionths (0..1000000), both prices scaled by 10^12. 0 when a
// balance or amount_in is 0, when the scaled spot price is 0, or when execution is not below spot.
// Note the order: the reserves first, the trade last.
uint64_t compute_price_impact_ppm(uint64_t balance_in, uint64_t balance_out, uint64_t amount_in,
                                  uint64_t amount_out);

// The minimum output `pool quote` shows: what `pool swap` would sign for `out` at its default 0.5%
// slippage (swap_signed_min_out): 99.5% of out rounded down, and at least 1 for a nonzero out.
uint64_t quote_min_out(uint64_t out);

// True for a stable pool (amp of 2 or more); pools with amp 0 or 1 are volatile.
constexpr bool is_stable_amp(uint64_t amp) { return amp >= 2; }

// The pool's balances seen from one direction.
struct DirectedBalances {
  uint64_t in;
  uint64_t out;
};
constexpr DirectedBalances directed_balances(SwapDirection dir, uint64_t balance0,
                                             uint64_t balance1) {
  return dir == SwapDirection::ZeroToOne ? DirectedBalances{balance0, balance1}
                                         : DirectedBalances{balance1, balance0};
}

// Everything `pool quote` prints about a trade, for callers that quote a pool record in one call.
struct SwapQuote {
  uint64_t balance_in;
  uint64_t balance_out;
  uint64_t amount_in;
  uint64_t amount_out;  // after the fee
  uint64_t min_out;     // quote_min_out(amount_out)
  uint64_t slippage_bps;
  uint64_t price_impact_ppm;
};

// Quotes amount_in in direction dir on a pool with balances balance0 / balance1, amplification
// amp and fee fee_bps. Fails with MathOverflow exactly where quote_swap_out_checked does.
Result<SwapQuote> quote_swap(SwapDirection dir, uint64_t balance0, uint64_t balance1, uint64_t amp,
                             uint64_t fee_bps, uint64_t amount_in);

}  // namespace vmr
