// The shared route walk on small pool sets, under both of its rules: the routes it offers, and in
// which order, for simple paths (the trade form) and for cycles (the arbitrage scan).
#include "trading/strategy/route_walk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::fixture_key;

const Pubkey kWalkX = fixture_key(0x21), kWalkY = fixture_key(0x22), kWalkM = fixture_key(0x23),
             kWalkN = fixture_key(0x24);

using WalkPools = std::vector<std::pair<Pubkey, Pubkey>>;  // each pool's first and second mint

// Every route the walk offers, written "pool.side pool.side ...", in the order offered.
struct WalkRecorder {
  std::vector<std::string> routes;
  static std::string hop(const WalkHop& h) {
    return std::to_string(h.pool) + "." + std::to_string(h.side);
  }
  bool first(const WalkHop&) { return true; }
  void two(const WalkHop& a, const WalkHop& b) { routes.push_back(hop(a) + " " + hop(b)); }
  bool enter(const WalkHop&, const WalkHop&) { return true; }
  void three(const WalkHop& a, const WalkHop& b, const WalkHop& c) {
    routes.push_back(hop(a) + " " + hop(b) + " " + hop(c));
  }
};

// The hops out of a mint: every pool that holds it, on the mint's side, in list order.
auto walk_hops_of(const WalkPools& pools) {
  return [&pools](const Pubkey& mint, const auto& offer) {
    for (size_t k = 0; k < pools.size(); ++k) {
      if (pools[k].first == mint) offer(WalkHop{static_cast<uint16_t>(k), 0}, pools[k].second);
      if (pools[k].second == mint) offer(WalkHop{static_cast<uint16_t>(k), 1}, pools[k].first);
    }
  };
}

std::vector<std::string> walk_of(const WalkPools& pools, const Pubkey& start, const Pubkey& target,
                                 bool simple) {
  const auto all_pools = walk_hops_of(pools);
  WalkRecorder recorder;
  walk_routes(start, target, RouteWalkRules{.simple_paths = simple}, all_pools, recorder);
  return recorder.routes;
}

TEST(StrategyRouteWalk, SimplePathsAndCyclesOnTheSamePools) {
  struct Case {
    std::string name;
    WalkPools pools;
    Pubkey start, target;
    std::vector<std::string> simple;  // the trade form's rule
    std::vector<std::string> cycle;   // the scan's rule
  };
  const std::vector<Case> cases = {
      // Where no token repeats, both rules find the same routes in the same order.
      {"two and three hops",
       {{kWalkX, kWalkM}, {kWalkM, kWalkY}, {kWalkM, kWalkN}, {kWalkN, kWalkY}},
       kWalkX,
       kWalkY,
       {"0.0 1.0", "0.0 2.0 3.0"},
       {"0.0 1.0", "0.0 2.0 3.0"}},
      {"a pool is never used twice",
       {{kWalkX, kWalkM}, {kWalkY, kWalkM}},
       kWalkX,
       kWalkY,
       {"0.0 1.1"},
       {"0.0 1.1"}},
      {"cycles back to the start",
       {{kWalkX, kWalkM}, {kWalkM, kWalkX}},
       kWalkX,
       kWalkX,
       {"0.0 1.0", "1.1 0.1"},
       {"0.0 1.0", "1.1 0.1"}},
      // Where they part, the routes are the scan's only: a first hop straight into the target
      // (another pool of the traded pair) ...
      {"the traded pair as a first hop",
       {{kWalkX, kWalkY}, {kWalkY, kWalkM}, {kWalkM, kWalkY}},
       kWalkX,
       kWalkY,
       {},
       {"0.0 1.0 2.0", "0.0 2.1 1.1"}},
      // ... a middle token that comes back to the start ...
      {"back through the start",
       {{kWalkX, kWalkM}, {kWalkM, kWalkX}, {kWalkX, kWalkY}},
       kWalkX,
       kWalkY,
       {},
       {"0.0 1.0 2.0", "1.1 0.1 2.0"}},
      // ... and a third hop after the target was reached (here a pool of one mint twice).
      {"on past the target",
       {{kWalkX, kWalkM}, {kWalkM, kWalkY}, {kWalkY, kWalkY}},
       kWalkX,
       kWalkY,
       {"0.0 1.0"},
       {"0.0 1.0", "0.0 1.0 2.0", "0.0 1.0 2.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(walk_of(c.pools, c.start, c.target, true), c.simple);
    EXPECT_EQ(walk_of(c.pools, c.start, c.target, false), c.cycle);
  }
}

// The visitor stops a branch: a first hop it refuses has no routes after it, and a second hop it
// refuses has no third hops (its two-hop route still counts).
TEST(StrategyRouteWalk, TheVisitorPrunesWhatItRefuses) {
  struct Pruner : WalkRecorder {
    bool first(const WalkHop& h) { return h.pool != 0; }
    bool enter(const WalkHop&, const WalkHop& b) { return b.pool != 3; }
  };
  const WalkPools pools = {
      {kWalkX, kWalkM}, {kWalkX, kWalkN}, {kWalkN, kWalkY}, {kWalkN, kWalkM}, {kWalkM, kWalkY}};
  const auto all_pools = walk_hops_of(pools);
  Pruner pruner;
  walk_routes(kWalkX, kWalkY, RouteWalkRules{}, all_pools, pruner);
  EXPECT_EQ(pruner.routes, (std::vector<std::string>{"1.0 2.0"}));
  WalkRecorder all;
  walk_routes(kWalkX, kWalkY, RouteWalkRules{}, all_pools, all);
  EXPECT_EQ(all.routes,
            (std::vector<std::string>{"0.0 3.1 2.0", "0.0 4.0", "1.0 2.0", "1.0 3.0 4.0"}));
}

}  // namespace
}  // namespace vmr
