// What a multi-hop route through two-token pools is expected to pay out: each hop quoted by the
// pool quote routine on the pool's current balances, amplification and fee, the output of one hop
// being the input of the next. Shared by `pool multihop`, `route execute`, the tool server's
// multi-hop tool and the terminal application's route worker, so every road checks that the hops
// connect and quotes them the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

// The quote of a whole route.
struct RouteQuote {
  uint64_t amount_out = 0;  // what the last hop pays out; 0 when a hop gave nothing
  size_t failed_hop = 0;    // 1-based hop whose quote gave nothing or failed; 0 when all quoted
  // 1-based hop whose input token is not the token the hop before it pays out; 0 when every hop
  // connects. Such a route is not quoted at all (amount_out 0, failed_hop 0).
  size_t gap_hop = 0;
  Pubkey gap_takes_in{};           // the input mint of gap_hop
  Pubkey gap_previous_pays_out{};  // the output mint of the hop before it
  std::vector<uint64_t> hop_out;   // what each hop quoted pays out, up to the failed hop
};

// Quotes `amount_in` through `pools` in order, hop i taking token0 in when directions[i] is 0 and
// token1 otherwise. `directions` holds one byte per pool. The hops' mints are checked first: a
// route whose hop k takes in another token than hop k-1 pays out is not quoted (gap_hop). A hop
// that gives 0 (an empty side, an amount too small to buy anything) or whose curve fails ends the
// quote at that hop.
RouteQuote quote_route(std::span<const PoolAccount> pools, std::span<const uint8_t> directions,
                       uint64_t amount_in);
// The same over the fields the terminal application keeps of each pool.
RouteQuote quote_route(std::span<const PoolViewFields> pools, std::span<const uint8_t> directions,
                       uint64_t amount_in);

// The refusal of a route whose hops do not connect: "Error: hop K does not connect: it takes
// <mint> in, hop K-1 pays <mint> out". Meaningful only when quote.gap_hop is not 0.
std::string route_gap_refusal(const RouteQuote& quote);

// When the hops of `quote` do not connect: prints route_gap_refusal and a line end, and gives
// InvalidArgument.
Result<void> refuse_route_gap(const RouteQuote& quote);

}  // namespace vmr
