#include "protocol/flashroute/route_quote.hpp"

#include "core/decimal_amount.hpp"
#include "core/little_endian.hpp"
#include "pool/quote.hpp"

namespace vmr {
namespace {

// Decimals of a percentage that make it billionths of the whole.
constexpr uint8_t kPercentDecimals = 7;

}  // namespace

RouteQuote quote_route(std::span<const PoolAccount> pools, std::span<const uint8_t> directions,
                       uint64_t amount_in) {
  uint64_t amount = amount_in;
  for (size_t i = 0; i < pools.size(); ++i) {
    const PoolAccount& pool = pools[i];
    const SwapDirection dir = i < directions.size() && directions[i] == 0
                                  ? SwapDirection::ZeroToOne
                                  : SwapDirection::OneToZero;
    const DirectedBalances reserves = directed_balances(dir, pool.balance0, pool.balance1);
    auto out = quote_swap_out_checked(reserves.in, reserves.out, amount, pool.amp, pool.fee_bps);
    if (!out || *out == 0) return RouteQuote{.amount_out = 0, .failed_hop = i + 1};
    amount = *out;
  }
  return RouteQuote{.amount_out = amount, .failed_hop = 0};
}

Result<uint64_t> parse_slippage_percent(std::string_view text) {
  auto billionths = parse_decimal_amount(text, kPercentDecimals);
  if (!billionths || *billionths > kSlippageScale) return fail(Error::InvalidArgument);
  return *billionths;
}

uint64_t min_out_after_slippage(uint64_t expected, uint64_t slippage) {
  if (slippage >= kSlippageScale) return 0;
  return static_cast<uint64_t>(static_cast<u128>(expected) * (kSlippageScale - slippage) /
                               kSlippageScale);
}

}  // namespace vmr
