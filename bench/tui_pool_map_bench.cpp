// The terminal application's pool map: 10,000 new pools, 10,000 updates of stored pools, and a
// walk of 10,000 in the TVL order that every pool list draws from. Run with `make bench`.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/pool_map.hpp"

namespace vmr::tui {
namespace {

constexpr size_t kBenchPools = 10'000;

// Address and account bytes are held apart because pool_map_upsert takes them as two arguments.
struct BenchPool {
  Pubkey address;
  std::vector<uint8_t> data;
};

// Writes v little-endian, lowest byte first: 12,345 (0x3039) puts 0x39 at `at` and 0x30 at `at +
// 1`. There is no bounds check, so data must already reach at + 8.
void put_u64(std::vector<uint8_t>& data, size_t at, uint64_t v) {
  for (size_t i = 0; i < 8; ++i) data[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Pool accounts with distinct addresses and mints, amplification and balances varying.
std::vector<BenchPool> bench_pools(uint64_t balance_shift) {
  std::vector<BenchPool> pools(kBenchPools);
  for (size_t i = 0; i < kBenchPools; ++i) {
    BenchPool& p = pools[i];
    // Distinct addresses: the index in the first four bytes, spread bytes after it.
    for (size_t b = 0; b < 32; ++b) p.address.bytes[b] = static_cast<uint8_t>(i * 31 + b * 7);
    // The spread pattern repeats after 256 pools, so these index bytes are what keep addresses
    // apart: pool 256 starts 0, 1, 0, 0 where pool 0 starts 0, 0, 0, 0.
    for (size_t b = 0; b < 4; ++b) p.address.bytes[b] = static_cast<uint8_t>(i >> (8 * b));
    p.data.assign(kPoolAccountSize, 0);
    std::memcpy(p.data.data(), kPoolMagic.data(), kPoolMagic.size());
    for (size_t b = 0; b < 32; ++b) {
      p.data[40 + b] = static_cast<uint8_t>(i + b);      // mint0
      p.data[72 + b] = static_cast<uint8_t>(i * 3 + b);  // mint1
    }
    put_u64(p.data, 200, i % 3 == 0 ? 100 : 1);
    // Pool 1 gets balances 7,919 and 104,729 at shift 0, and 20,264 and 117,074 at shift 12,345.
    // The modulo keeps both below 10^9.
    put_u64(p.data, 256, (i * 7'919 + balance_shift) % 1'000'000'000);
    put_u64(p.data, 264, (i * 104'729 + balance_shift) % 1'000'000'000);
  }
  return pools;
}

void BM_PoolMapInsertNew(benchmark::State& bench) {
  const std::vector<BenchPool> pools = bench_pools(0);
  auto state = tui_new_state(Network::Localhost);
  for (auto _ : bench) {
    bench.PauseTiming();
    // Emptied with the timer paused, so that each pass inserts into an empty map and freeing the
    // old entries is not measured.
    state->pool_map = PoolMap{};
    bench.ResumeTiming();
    // Taken inside the loop, so the lock's cost is part of the measured pass.
    StateLock held(*state);
    for (const BenchPool& p : pools) {
      benchmark::DoNotOptimize(pool_map_upsert(held, state->pool_map, p.address, p.data));
    }
  }
  bench.SetItemsProcessed(bench.iterations() * kBenchPools);
  bench.counters["pools"] = static_cast<double>(state->pool_map.entries.size());
}
BENCHMARK(BM_PoolMapInsertNew)->Unit(benchmark::kMillisecond);

void BM_PoolMapUpdate(benchmark::State& bench) {
  const std::vector<BenchPool> first = bench_pools(0);
  // Addresses depend on the index alone, so these hit the pools stored from `first`; the shift
  // changes just the balances.
  const std::vector<BenchPool> updates = bench_pools(12'345);
  auto state = tui_new_state(Network::Localhost);
  StateLock held(*state);
  for (const BenchPool& p : first) (void)pool_map_upsert(held, state->pool_map, p.address, p.data);
  for (auto _ : bench) {
    for (const BenchPool& p : updates) {
      benchmark::DoNotOptimize(pool_map_upsert(held, state->pool_map, p.address, p.data));
    }
  }
  bench.SetItemsProcessed(bench.iterations() * kBenchPools);
}
BENCHMARK(BM_PoolMapUpdate)->Unit(benchmark::kMillisecond);

void BM_PoolMapWalkByTvl(benchmark::State& bench) {
  const std::vector<BenchPool> pools = bench_pools(0);
  auto state = tui_new_state(Network::Localhost);
  StateLock held(*state);
  for (const BenchPool& p : pools) (void)pool_map_upsert(held, state->pool_map, p.address, p.data);
  for (auto _ : bench) {
    // The sum gives the walk a result to hand to DoNotOptimize; without it the compiler could drop
    // the reads.
    uint64_t sum = 0;
    for (const PoolInfo& info : pools_by_tvl(held, state->pool_map)) sum += info.tvl;
    benchmark::DoNotOptimize(sum);
  }
  bench.SetItemsProcessed(bench.iterations() * kBenchPools);
}
BENCHMARK(BM_PoolMapWalkByTvl)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vmr::tui
