/*
 * Computes what a trade should pay and the least it may pay, in raw token units. Products go
 * through saturating helpers, so a result too large for 64 bits is capped instead of wrapping to a
 * small one.
 */
#include "pool/trade_amounts.hpp"

#include <algorithm>
#include <limits>

#include "core/little_endian.hpp"
#include "core/saturating.hpp"
#include "pool/zero_quote.hpp"

namespace vmr {
namespace {

constexpr uint64_t kBasisPoints = 10'000;
constexpr uint64_t kMigrationRateNumerator = 998'663;  // 1 - 0.1337%, in millionths
constexpr uint64_t kMigrationRateDenominator = 1'000'000;
constexpr uint64_t kMigrationMinPercent = 99;

}  // namespace

// At 50 basis points, 1,000,000 expected gives 1,000,000 * 9,950 / 10,000 = 995,000.
uint64_t swap_min_out(uint64_t expected_out, uint64_t slippage_bps) {
  // Keeps the unsigned subtraction below from wrapping when the tolerance exceeds 10,000.
  if (slippage_bps >= kBasisPoints) return 0;
  return mul_div_saturating(expected_out, kBasisPoints - slippage_bps, kBasisPoints);
}

// The swap command both previews and signs this value, so the two cannot differ.
uint64_t swap_signed_min_out(uint64_t expected_out, uint64_t slippage_bps) {
  return protected_min_out(expected_out, swap_min_out(expected_out, slippage_bps));
}

uint64_t expected_deposit_lp(uint64_t lp_supply, uint64_t balance0, uint64_t balance1,
                             uint64_t amount0, uint64_t amount1) {
  // The first deposit has no share to measure against, so the amounts are simply added, capped on
  // overflow.
  if (lp_supply == 0) return saturating_add(amount0, amount1);
  // The scarcer side decides: with supply 1,000, balances 500 and 2,000 and deposits 50 and 100,
  // the sides give 100 and 50, so 50 is expected.
  return std::min(mul_div_saturating(lp_supply, amount0, balance0),
                  mul_div_saturating(lp_supply, amount1, balance1));
}

// Each balance is paid out by share of the supply: 100 of 1,000 LP over balances 500 and 2,000
// gives 50 and 200.
WithdrawalAmounts expected_withdrawal(uint64_t lp_amount, uint64_t balance0, uint64_t balance1,
                                      uint64_t lp_supply) {
  return {mul_div_saturating(lp_amount, balance0, lp_supply),
          mul_div_saturating(lp_amount, balance1, lp_supply)};
}

// 1,000,000 in gives 998,663 out, whatever the pool's balances are.
uint64_t migration_expected_out(uint64_t amount_in) {
  return mul_div_saturating(amount_in, kMigrationRateNumerator, kMigrationRateDenominator);
}

// The tolerance is a fixed 1% of the expected output: 1,000,000 gives 990,000.
uint64_t migration_min_out(uint64_t expected_out) {
  return mul_div_saturating(expected_out, kMigrationMinPercent, 100);
}

}  // namespace vmr
