// What a multi-hop route through two-token pools is expected to pay out: each hop quoted by the
// pool quote routine on the pool's current balances, amplification and fee, the output of one hop
// being the input of the next. Shared by `pool multihop`, `route execute` and the tool server's
// multi-hop tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/accounts/pool_account.hpp"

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

}  // namespace vmr
