/*
 * Computes swap quotes with integer arithmetic only, widening to 128 bits where products could
 * overflow. quote_swap orders the two balances by direction, gets the output after the fee, then
 * derives the minimum output, slippage and price impact from that same output. Both measures
 * therefore include the pool's fee as well as the movement along the curve.
 */
#include "pool/quote.hpp"

#include "core/little_endian.hpp"
#include "core/stableswap.hpp"
#include "pool/trade_amounts.hpp"

namespace vmr {

namespace {
constexpr uint64_t kBpsScale = 10'000;
constexpr uint64_t kPpmScale = 1'000'000;
constexpr u128 kPriceScale = 1'000'000'000'000;  // 10^12
}  // namespace

uint64_t quote_swap_out(uint64_t balance_in, uint64_t balance_out, uint64_t amount_in, uint64_t amp,
                        uint64_t fee_bps) {
  if (balance_in == 0 || balance_out == 0 || amount_in == 0) return 0;
  const uint64_t gross = compute_stableswap_amount_out(balance_in, balance_out, amount_in, amp);
  if (gross == 0) return 0;
  // The fee rounds down, in the trader's favour: a gross output of 1001 at 30 bps gives 30030 /
  // 10000 = 3, leaving 998.
  const u128 fee = static_cast<u128>(gross) * fee_bps / kBpsScale;
  // A fee above 10000 bps would exceed the output; the trader then gets nothing.
  if (fee >= gross) return 0;
  return gross - static_cast<uint64_t>(fee);
}

Result<uint64_t> quote_swap_out_checked(uint64_t balance_in, uint64_t balance_out,
                                        uint64_t amount_in, uint64_t amp, uint64_t fee_bps) {
  // Zero amounts leave before the overflow check, which could not tell their 0 from a failed
  // calculation.
  if (balance_in == 0 || balance_out == 0 || amount_in == 0) return 0;
  const uint64_t out = quote_swap_out(balance_in, balance_out, amount_in, amp, fee_bps);
  // A volatile pool may round to a zero output legitimately, so only stable pools turn it into an
  // error.
  if (out == 0 && is_stable_amp(amp)) return fail(Error::MathOverflow);
  return out;
}

uint64_t compute_slippage_bps(uint64_t amount_in, uint64_t amount_out, uint64_t balance_in,
                              uint64_t balance_out) {
  if (balance_in == 0 || amount_in == 0) return 0;
  const u128 ideal = static_cast<u128>(balance_out) * amount_in / balance_in;
  if (ideal == 0 || amount_out >= ideal) return 0;
  // (ideal - out) * 10000 / ideal can exceed 128 bits when ideal is near 2^128; the equal form
  // 10000 - ceil(out * 10000 / ideal) never does (out * 10000 < 2^78).
  const u128 scaled_out = static_cast<u128>(amount_out) * kBpsScale;
  // Rounding the share up makes the shortfall round down. With ideal 3 and output 2, 20000 / 3
  // rounds up to 6667, giving 3333 bps.
  const u128 ceil_share = scaled_out / ideal + (scaled_out % ideal != 0 ? 1 : 0);
  return kBpsScale - static_cast<uint64_t>(ceil_share);
}

uint64_t compute_price_impact_ppm(uint64_t balance_in, uint64_t balance_out, uint64_t amount_in,
                                  uint64_t amount_out) {
  if (balance_in == 0 || balance_out == 0 || amount_in == 0) return 0;
  // Both prices stay below 2^64 * 10^12 < 2^104, so the products below fit in 128 bits.
  const u128 spot = balance_out * kPriceScale / balance_in;
  // With both balances at 1000, trading 100 for 90 gives a spot price of 10^12 and an execution
  // price of 9 x 10^11, an impact of 100000 millionths, or 10%.
  const u128 exec = amount_out * kPriceScale / amount_in;
  if (spot == 0 || exec >= spot) return 0;
  return static_cast<uint64_t>((spot - exec) * kPpmScale / spot);
}

uint64_t quote_min_out(uint64_t out) { return swap_signed_min_out(out, kDefaultSwapSlippageBps); }

Result<SwapQuote> quote_swap(SwapDirection dir, uint64_t balance0, uint64_t balance1, uint64_t amp,
                             uint64_t fee_bps, uint64_t amount_in) {
  const DirectedBalances b = directed_balances(dir, balance0, balance1);
  const Result<uint64_t> out = quote_swap_out_checked(b.in, b.out, amount_in, amp, fee_bps);
  if (!out) return fail(out.error());
  return SwapQuote{
      .balance_in = b.in,
      .balance_out = b.out,
      .amount_in = amount_in,
      .amount_out = *out,
      .min_out = quote_min_out(*out),
      .slippage_bps = compute_slippage_bps(amount_in, *out, b.in, b.out),
      .price_impact_ppm = compute_price_impact_ppm(b.in, b.out, amount_in, *out),
  };
}

}  // namespace vmr
