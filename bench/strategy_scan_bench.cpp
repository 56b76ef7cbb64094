// The route search of `vmr strategy scan`: routes simulated per second of wall time over a few
// hundred generated pools, with one worker thread and with t, in the same run. The counter
// x_single is the rate over the single-thread rate measured first; goal_x is the goal,
// 0.7 x min(t, cores), cores being those the process may run on. Run with `make bench`.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "trading/strategy/route_search.hpp"

namespace vmr {
namespace {

constexpr size_t kPools = 200;
constexpr uint8_t kMints = 12;

// Pools over a small set of mints, with reserves spread by a fixed generator so that some
// cycles pay and most do not.
struct Generated {
  std::vector<PoolListEntry> pools;
  std::vector<PoolSlotSpec> specs;
};

const Generated& generated() {
  static const Generated g = [] {
    Generated out;
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    auto next = [&x] {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      return x;
    };
    for (size_t i = 0; i < kPools; ++i) {
      const uint8_t m0 = static_cast<uint8_t>(next() % kMints);
      uint8_t m1 = static_cast<uint8_t>(next() % kMints);
      if (m1 == m0) m1 = static_cast<uint8_t>((m1 + 1) % kMints);
      PoolListEntry entry;
      entry.pool.mint0.bytes[0] = m0 + 1;
      entry.pool.mint1.bytes[0] = m1 + 1;
      entry.address.bytes[0] = static_cast<uint8_t>(i);
      entry.address.bytes[1] = static_cast<uint8_t>(i >> 8);
      out.pools.push_back(entry);
      const uint64_t r0 = 1'000'000'000'000ULL + next() % 1'000'000'000'000ULL;
      const uint64_t r1 = 1'000'000'000'000ULL + next() % 1'000'000'000'000ULL;
      out.specs.push_back(PoolSlotSpec{.reserve0 = r0,
                                       .reserve1 = r1,
                                       .lp_supply = r0 + r1,
                                       .amp = (i % 3 == 0) ? 100u : 1u,
                                       .fee_bps = static_cast<uint16_t>(4 + i % 30),
                                       .admin_pct = 50});
    }
    return out;
  }();
  return g;
}

double single_thread_rate = 0;

// The cores this process may run on (a `taskset` narrows them).
double usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

void BM_RouteScan(benchmark::State& state) {
  const size_t threads = static_cast<size_t>(state.range(0));
  const Generated& g = generated();
  uint64_t tested = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto list = std::make_unique<RouteList>();
    const auto start = std::chrono::steady_clock::now();
    run_route_scan(g.pools, g.specs, 1'000'000'000, 0, threads, *list);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tested += list->tested;
    benchmark::DoNotOptimize(list->count);
  }
  if (seconds <= 0) return;
  const double rate = static_cast<double>(tested) / seconds;
  if (threads == 1) single_thread_rate = rate;
  state.counters["routes_per_s"] = rate;
  state.counters["routes_per_scan"] = static_cast<double>(tested) / state.iterations();
  if (single_thread_rate > 0) {
    const double cores = usable_cores();
    state.counters["x_single"] = rate / single_thread_rate;
    state.counters["goal_x"] = 0.7 * std::min(static_cast<double>(threads), cores);
  }
}
// One thread first: the others are measured against it.
BENCHMARK(BM_RouteScan)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vmr
