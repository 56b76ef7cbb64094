// The one route search of two and three hops, under the arbitrage scan (`vmr strategy scan`, which
// looks for cycles back to the borrowed token) and the trade form's route view (paths from the
// input token to the output token). The walk decides which chains of hops are routes; what a route
// is worth (a quote, a simulation) and which one wins stays with the caller's visitor.
//
// Where the two roads differ, the difference is said here:
// - which hops follow a mint: the caller's `next_hops` (the scan offers every later pool, so that
//   no cycle is missed and each is tried from its first pool only; the trade form offers the pools
//   its MintGraph keeps for the mint);
// - RouteWalkRules::simple_paths: a path visits no token twice and ends at the target; a cycle
//   scan tries every chain whose tokens follow on (the target is also the start there).
// In both, a route never uses one pool twice, and hops are offered and visited in the order
// `next_hops` gives them, so the caller's tie rules (first found wins) see one fixed order.
#pragma once

#include <cstdint>

#include "core/base58.hpp"

namespace vmr {

// One hop: the pool (an index into the caller's list) and the side of its input (0: the pool's
// first mint goes in).
struct WalkHop {
  uint16_t pool = 0;
  uint8_t side = 0;
};

struct RouteWalkRules {
  // true (trade form): no middle token is the start, the target or the middle token before it,
  // and a route that reaches the target ends there. false (cycle scan): every chain is tried,
  // and a two-hop route that reached the target may still go on to a third hop.
  bool simple_paths = true;
};

// The hops after `first` (which takes `start` in and gives `mid1`) that reach `target` in one or
// two more hops. `next_hops(mint, offer)` calls `offer(hop, out_mint)` for each hop whose input is
// `mint`, in its own order. The visitor is told:
//   visit.two(first, second)                  a two-hop route;
//   visit.enter(first, second) -> bool        before the third hops after `second` are tried
//                                             (false: none are);
//   visit.three(first, second, third)         a three-hop route.
template <class NextHops, class Visitor>
void walk_routes_after(const WalkHop& first, const Pubkey& start, const Pubkey& mid1,
                       const Pubkey& target, const RouteWalkRules& rules, NextHops&& next_hops,
                       Visitor& visit) {
  next_hops(mid1, [&](const WalkHop& second, const Pubkey& mid2) {
    if (second.pool == first.pool) return;
    if (mid2 == target) {
      visit.two(first, second);
      if (rules.simple_paths) return;
    }
    if (rules.simple_paths && (mid2 == start || mid2 == mid1)) return;
    if (!visit.enter(first, second)) return;
    next_hops(mid2, [&](const WalkHop& third, const Pubkey& end) {
      if (third.pool == first.pool || third.pool == second.pool) return;
      if (end != target) return;
      visit.three(first, second, third);
    });
  });
}

// Every route from `start` to `target`: the first hops are those `next_hops` offers for `start`.
// Under simple paths a first hop into the target itself (a pool of the traded pair: the direct
// swap, not a route) or back into the start is passed over. `visit.first(hop)` is asked before the
// hops after a first hop are tried (false: none are).
template <class NextHops, class Visitor>
void walk_routes(const Pubkey& start, const Pubkey& target, const RouteWalkRules& rules,
                 NextHops&& next_hops, Visitor& visit) {
  next_hops(start, [&](const WalkHop& first, const Pubkey& mid1) {
    if (rules.simple_paths && (mid1 == target || mid1 == start)) return;
    if (!visit.first(first)) return;
    walk_routes_after(first, start, mid1, target, rules, next_hops, visit);
  });
}

}  // namespace vmr
