/*
 * Quotes a route by feeding each hop's output into the next hop as its input. One template serves
 * both pool types behind the two quote_route overloads and works in two passes: the first compares
 * the mints of neighbouring hops, the second runs the amounts. The outcome is told by the fields
 * of RouteQuote, and the two functions at the end turn a gap into a message and an error.
 */
#include "pool/route_quote.hpp"

#include <fmt/format.h>

#include "core/output.hpp"
#include "pool/quote.hpp"

namespace vmr {
namespace {

// A hop without a direction byte counts as taking token1, so a list shorter than the route is not
// read past its end.
bool takes_token0(std::span<const uint8_t> directions, size_t hop) {
  return hop < directions.size() && directions[hop] == 0;
}

// PoolAccount and PoolViewFields name the fields a quote needs alike.
template <class Pool>
RouteQuote quote_pools(std::span<const Pool> pools, std::span<const uint8_t> directions,
                       uint64_t amount_in) {
  RouteQuote quote;
  // The hops are checked against each other before anything is quoted: a chain of quotes through
  // hops that do not connect would be a number for a trade the program cannot make.
  for (size_t i = 1; i < pools.size(); ++i) {
    const Pool& before = pools[i - 1];
    const Pubkey& paid = takes_token0(directions, i - 1) ? before.mint1 : before.mint0;
    const Pubkey& taken = takes_token0(directions, i) ? pools[i].mint0 : pools[i].mint1;
    if (taken != paid) {
      quote.gap_hop = i + 1;
      quote.gap_takes_in = taken;
      quote.gap_previous_pays_out = paid;
      return quote;
    }
  }
  // With no pools the loop does not run, and amount_out is then amount_in itself.
  uint64_t amount = amount_in;
  for (size_t i = 0; i < pools.size(); ++i) {
    const Pool& pool = pools[i];
    const SwapDirection dir =
        takes_token0(directions, i) ? SwapDirection::ZeroToOne : SwapDirection::OneToZero;
    const DirectedBalances reserves = directed_balances(dir, pool.balance0, pool.balance1);
    auto out = quote_swap_out_checked(reserves.in, reserves.out, amount, pool.amp, pool.fee_bps);
    // amount_out stays 0 here, while hop_out keeps the hops already quoted: a failure at hop 3
    // leaves two entries.
    if (!out || *out == 0) {
      quote.failed_hop = i + 1;
      return quote;
    }
    amount = *out;
    quote.hop_out.push_back(amount);
  }
  quote.amount_out = amount;
  return quote;
}

}  // namespace

RouteQuote quote_route(std::span<const PoolAccount> pools, std::span<const uint8_t> directions,
                       uint64_t amount_in) {
  return quote_pools(pools, directions, amount_in);
}

RouteQuote quote_route(std::span<const PoolViewFields> pools, std::span<const uint8_t> directions,
                       uint64_t amount_in) {
  return quote_pools(pools, directions, amount_in);
}

// A recorded gap_hop is at least 2, as the check starts at the second pool, so gap_hop - 1 names a
// real hop.
std::string route_gap_refusal(const RouteQuote& quote) {
  return fmt::format("Error: hop {} does not connect: it takes {} in, hop {} pays {} out",
                     quote.gap_hop, to_base58(quote.gap_takes_in), quote.gap_hop - 1,
                     to_base58(quote.gap_previous_pays_out));
}

// Looks at the gap alone. A route with failed_hop set also passes, so callers have to test that
// field themselves.
Result<void> refuse_route_gap(const RouteQuote& quote) {
  if (quote.gap_hop == 0) return {};
  stderr_write(route_gap_refusal(quote) + "\n");
  return fail(Error::InvalidArgument);
}

}  // namespace vmr
