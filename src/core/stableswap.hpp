// The StableSwap curve of two-token pools in unsigned 128-bit integer arithmetic: the invariant D
// of two reserves and the output of a swap before fees. Stable pools (amp above 1) and volatile
// pools (amp 0 or 1) share these two functions; there is no separate constant-product formula.
// Pure, allocation-free and bounded (at most 255 iterations per loop), so quotes, trading tools and
// strategy loops may call them freely.
#pragma once

#include <cstdint>

#include "core/little_endian.hpp"

namespace vmr {

// Iteration bound of both Newton loops.
inline constexpr int kStableSwapIterations = 255;

// The invariant D of reserves x and y with amplification amp (Ann = 4 * amp).
// Returns x + y when either reserve is 0, and 0 when no D was found: the iteration did not settle
// within 255 steps (very large reserves, where the saturated products stall it), or a denominator
// reached 0 (amp 0 on two non-empty reserves).
u128 compute_stableswap_d(uint64_t x, uint64_t y, uint64_t amp);

// The output of swapping amount_in into a pool with reserves reserve_in / reserve_out, before any
// fee. amp 0 counts as 1. Returns 0 when any argument is 0, when no D exists, when the new
// out-reserve does not settle within 255 steps, or when it does not fall below reserve_out.
uint64_t compute_stableswap_amount_out(uint64_t reserve_in, uint64_t reserve_out,
                                       uint64_t amount_in, uint64_t amp);

// The 128-bit building blocks, exposed so that their rules can be tested one by one.
namespace stableswap_detail {

u128 saturating_add(u128 a, u128 b);
u128 saturating_mul(u128 a, u128 b);

// (p * d) / q when p * d fits in 128 bits, else (p / q) * d modulo 2^128. q must not be 0.
u128 two_step_product(u128 p, u128 d, u128 q);

// The denominator of one D step: (ann * d saturating, minus d stopping at 0) plus 3 * d_p
// saturating, where that final addition wraps modulo 2^128 (the only one that does).
u128 d_denominator(u128 ann, u128 d, u128 d_p);

}  // namespace stableswap_detail

}  // namespace vmr
