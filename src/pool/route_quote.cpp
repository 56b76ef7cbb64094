#include "pool/route_quote.hpp"

#include "pool/quote.hpp"

namespace vmr {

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

}  // namespace vmr
