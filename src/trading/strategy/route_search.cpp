#include "trading/strategy/route_search.hpp"

#include <pthread.h>

#include <algorithm>
#include <limits>
#include <tuple>

#include "trading/strategy/emitters.hpp"
#include "trading/strategy/interpreter.hpp"
#include "trading/strategy/route_walk.hpp"

namespace vmr {
namespace {

constexpr size_t kMaxScanPools = size_t{std::numeric_limits<uint16_t>::max()} + 1;

// How routes of equal value rank: by first pool, hop count, later pools, then directions.
auto route_key(const ScanRoute& r) {
  return std::tie(r.pools[0], r.hops, r.pools[1], r.pools[2], r.dirs[0], r.dirs[1], r.dirs[2]);
}

bool same_cycle(const ScanRoute& a, const ScanRoute& b) {
  if (a.hops != b.hops) return false;
  for (size_t j = 0; j < a.hops && j < 3; ++j) {
    if (a.pools[j] != b.pools[j] || a.dirs[j] != b.dirs[j]) return false;
  }
  return true;
}

const Pubkey& hop_input_mint(const PoolAccount& pool, uint8_t dir) {
  return dir == 0 ? pool.mint0 : pool.mint1;
}
const Pubkey& hop_output_mint(const PoolAccount& pool, uint8_t dir) {
  return dir == 0 ? pool.mint1 : pool.mint0;
}

// One worker's own state: the interpreter's and its count of tested routes.
class RouteRunner {
 public:
  explicit RouteRunner(const ScanContext& ctx) : ctx_(ctx) {}

  void run(const ScanRoute& candidate) {
    vm_reset_state(state_, ctx_.flash_amount);
    for (size_t j = 0; j < candidate.hops; ++j) {
      vm_set_pool_slot(state_, 3 * j, ctx_.specs[candidate.pools[j]]);
    }
    const StrategyProgram program = arb_route_program(candidate, ctx_.flash_amount);
    const VmResult result = strategy_simulate(state_, program);
    ++tested_;
    const uint64_t profit = result.failed ? 0 : result.success.output;
    if (profit <= ctx_.min_profit) return;
    ScanRoute route = candidate;
    route.value = profit;
    // A list of the worker's own, merged once at the end: a shared list taken for every
    // profitable route made the workers wait on each other. Both keep the best routes by one
    // total order, so the merged list is the one a single worker would have found.
    route_list_add(found_, route);
  }

  // Adds this worker's routes and count to the scan's list; called once, with its lock held.
  void merge_into(RouteList& list) const {
    for (size_t i = 0; i < std::min<size_t>(found_.count, kRouteListCapacity); ++i) {
      route_list_add(list, found_.routes[i]);
    }
    list.tested += tested_;
  }

 private:
  const ScanContext& ctx_;
  VmState state_;
  RouteList found_;
  uint64_t tested_ = 0;
};

// The scan's side of the shared walk: every cycle from pool `a` is a two- or three-hop route back
// to the token it borrowed, run in the interpreter as it is found.
class CycleVisitor {
 public:
  explicit CycleVisitor(RouteRunner& runner) : runner_(runner) {}
  void two(const WalkHop& a, const WalkHop& b) {
    runner_.run(ScanRoute{.pools = {a.pool, b.pool, 0}, .dirs = {a.side, b.side, 0}, .hops = 2});
  }
  bool enter(const WalkHop&, const WalkHop&) { return true; }
  void three(const WalkHop& a, const WalkHop& b, const WalkHop& c) {
    runner_.run(
        ScanRoute{.pools = {a.pool, b.pool, c.pool}, .dirs = {a.side, b.side, c.side}, .hops = 3});
  }

 private:
  RouteRunner& runner_;
};

// Every cycle that starts at pool `a`. Only pools after `a` follow it, so each cycle is tried from
// its first pool alone, and every one of them is offered: the MintTable keeps 32 pools a mint,
// and a cycle through the 33rd must not be missed.
void scan_first_pool(const ScanContext& ctx, size_t a, RouteRunner& runner) {
  const size_t n = std::min(ctx.pools.size(), kMaxScanPools);
  const auto later_pools = [&](const Pubkey& mint, const auto& offer) {
    for (size_t b = a + 1; b < n; ++b) {
      const PoolAccount& pool = ctx.pools[b].pool;
      for (uint8_t d = 0; d < 2; ++d) {
        if (hop_input_mint(pool, d) != mint) continue;
        offer(WalkHop{static_cast<uint16_t>(b), d}, hop_output_mint(pool, d));
      }
    }
  };
  CycleVisitor visit(runner);
  const PoolAccount& pool_a = ctx.pools[a].pool;
  for (uint8_t da = 0; da < 2; ++da) {
    const Pubkey& start = hop_input_mint(pool_a, da);
    walk_routes_after(WalkHop{static_cast<uint16_t>(a), da}, start, hop_output_mint(pool_a, da),
                      start, RouteWalkRules{.simple_paths = false}, later_pools, visit);
  }
}

}  // namespace

void account_meta_table_add(MintTable& table, const Pubkey& key, uint16_t ref) {
  mint_index_add(table, key, ref);
}

void build_mint_table(MintTable& table, std::span<const PoolListEntry> pools) {
  for (size_t i = 0; i < pools.size() && i < kMaxScanPools; ++i) {
    mint_index_add_pool(table, static_cast<uint16_t>(i), pools[i].pool.mint0, pools[i].pool.mint1);
  }
}

bool route_ranks_before(const ScanRoute& a, const ScanRoute& b) {
  if (a.value != b.value) return a.value > b.value;
  return route_key(a) < route_key(b);
}

void route_list_add(RouteList& list, const ScanRoute& route) {
  const size_t count = std::min<size_t>(list.count, kRouteListCapacity);
  for (size_t i = 0; i < count; ++i) {
    if (same_cycle(list.routes[i], route)) return;
  }
  if (count < kRouteListCapacity) {
    list.routes[count] = route;
    ++list.count;
    return;
  }
  auto lowest = std::min_element(
      list.routes.begin(), list.routes.end(),
      [](const ScanRoute& x, const ScanRoute& y) { return route_ranks_before(y, x); });
  if (route_ranks_before(route, *lowest)) *lowest = route;
}

std::vector<ScanRoute> rank_routes(const RouteList& list) {
  std::vector<ScanRoute> ranked(
      list.routes.begin(), list.routes.begin() + std::min<size_t>(list.count, kRouteListCapacity));
  std::sort(ranked.begin(), ranked.end(), route_ranks_before);
  return ranked;
}

std::optional<size_t> FirstPoolQueue::take() {
  const size_t at = next_.fetch_add(1, std::memory_order_relaxed);
  if (at >= end_) return std::nullopt;
  return at;
}

StrategyProgram arb_route_program(const ScanRoute& route, uint64_t flash_amount) {
  StrategyProgram program;
  program.total_in = flash_amount;
  emit_flash_borrow(program, route.dirs[0]);
  for (size_t j = 0; j < route.hops && j < 3; ++j) {
    emit_swap(program, route.dirs[j], static_cast<uint8_t>(3 * j));
  }
  emit_flash_repay(program);
  return program;
}

void scan_arb_routes(const ScanContext& ctx) {
  RouteRunner runner(ctx);
  const size_t n = std::min(ctx.pools.size(), kMaxScanPools);
  while (const auto a = ctx.queue->take()) {
    if (*a >= n) break;
    scan_first_pool(ctx, *a, runner);
  }
  std::lock_guard<std::mutex> hold(ctx.list->lock);
  runner.merge_into(*ctx.list);
}

void* strategy_scan_thread(void* context) {
  scan_arb_routes(*static_cast<const ScanContext*>(context));
  return nullptr;
}

size_t scan_worker_count(size_t pool_count, size_t threads) {
  return std::min(pool_count, std::max<size_t>(threads, 1));
}

void run_route_scan(std::span<const PoolListEntry> pools, std::span<const PoolSlotSpec> specs,
                    uint64_t flash_amount, uint64_t min_profit, size_t threads, RouteList& list) {
  const size_t n = std::min(pools.size(), kMaxScanPools);
  FirstPoolQueue queue(0, n);
  const ScanContext ctx{.pools = pools.first(n),
                        .specs = specs,
                        .flash_amount = flash_amount,
                        .min_profit = min_profit,
                        .list = &list,
                        .queue = &queue};
  pthread_attr_t attr;
  const bool have_attr = pthread_attr_init(&attr) == 0;
  if (have_attr) pthread_attr_setstacksize(&attr, kScanThreadStack);
  std::vector<pthread_t> started;
  const size_t workers = scan_worker_count(n, threads);
  for (size_t i = 0; i < workers; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, have_attr ? &attr : nullptr, strategy_scan_thread,
                       const_cast<ScanContext*>(&ctx)) == 0) {
      started.push_back(thread);
    } else {
      scan_arb_routes(ctx);
    }
  }
  for (pthread_t thread : started) pthread_join(thread, nullptr);
  if (have_attr) pthread_attr_destroy(&attr);
}

}  // namespace vmr
