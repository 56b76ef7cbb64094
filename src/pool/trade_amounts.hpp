// The amounts the trading subcommands show and send besides the curve's quote: the minimum output
// a slippage tolerance allows, the LP tokens a deposit is expected to mint, the tokens a
// withdrawal is expected to return, and the migration swap's fixed-rate output. Pure integer
// routines over raw token units; every product is taken in 128 bits and a quotient that would not
// fit 64 bits saturates at 2^64 - 1 instead of wrapping.
#pragma once

#include <cstdint>

namespace vmr {

// The smallest output a swap accepts: expected_out * (10000 - slippage_bps) / 10000 rounded down,
// and 0 for a tolerance of 10000 basis points or more.
uint64_t swap_min_out(uint64_t expected_out, uint64_t slippage_bps);

// The slippage a swap allows when it is not told one: 0.5%.
inline constexpr uint64_t kDefaultSwapSlippageBps = 50;

// The minimum a swap signs for `expected_out` at `slippage_bps`: swap_min_out, held at 1 raw unit
// or more for a nonzero expected output (protected_min_out). What `pool quote` shows and what
// `pool swap` signs, so the two never differ.
uint64_t swap_signed_min_out(uint64_t expected_out, uint64_t slippage_bps);

// LP tokens a two-sided deposit is expected to mint (shown, never sent). With no LP supply yet,
// amount0 + amount1 (saturating); otherwise the smaller of lp_supply * amount0 / balance0 and
// lp_supply * amount1 / balance1, a side whose balance is 0 counting as 0.
uint64_t expected_deposit_lp(uint64_t lp_supply, uint64_t balance0, uint64_t balance1,
                             uint64_t amount0, uint64_t amount1);

struct WithdrawalAmounts {
  uint64_t token0 = 0;
  uint64_t token1 = 0;
};

// Tokens that burning lp_amount is expected to return: lp_amount * balance / lp_supply for each
// side. `lp_supply` must not be 0 (callers refuse an empty pool first); 0 gives nothing.
WithdrawalAmounts expected_withdrawal(uint64_t lp_amount, uint64_t balance0, uint64_t balance1,
                                      uint64_t lp_supply);

// The migration swap's rate: one to one less 0.1337%, that is amount * 998663 / 1000000 rounded
// down. Always fits 64 bits.
uint64_t migration_expected_out(uint64_t amount_in);

// The migration swap's protection: 99% of the expected output, rounded down.
uint64_t migration_min_out(uint64_t expected_out);

}  // namespace vmr
