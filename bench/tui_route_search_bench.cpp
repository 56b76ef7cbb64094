// The trade form's route search over a full pool list: 128 pools among 64 mints, so every mint
// sits in several pools and the three-hop walk runs through all of them. Run with `make bench`.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/pool_map.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/trade/route_search.hpp"

namespace vmr::tui {
namespace {

constexpr size_t kRouteBenchPools = 128;
constexpr size_t kRouteBenchMints = 64;

void route_bench_put_u64(std::vector<uint8_t>& data, size_t at, uint64_t v) {
  for (size_t i = 0; i < 8; ++i) data[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Pubkey route_bench_key(uint8_t kind, size_t index) {
  Pubkey key;
  key.bytes.fill(static_cast<uint8_t>(0x80 | kind));
  key.bytes[30] = static_cast<uint8_t>(index >> 8);
  key.bytes[31] = static_cast<uint8_t>(index);
  return key;
}

// A state whose pools join mint i with mints i+1 and i+7 (mod 64), balances varying.
std::unique_ptr<AppState> route_bench_state() {
  auto state = tui_new_state(Network::Localhost);
  StateLock held(*state);
  for (size_t i = 0; i < kRouteBenchPools; ++i) {
    const size_t a = i % kRouteBenchMints;
    const size_t b = (a + (i < kRouteBenchMints ? 1 : 7)) % kRouteBenchMints;
    std::vector<uint8_t> data(kPoolAccountSize, 0);
    std::memcpy(data.data(), kPoolMagic.data(), kPoolMagic.size());
    std::memcpy(data.data() + 40, route_bench_key(1, a).bytes.data(), 32);
    std::memcpy(data.data() + 72, route_bench_key(1, b).bytes.data(), 32);
    route_bench_put_u64(data, 200, i % 3 == 1 ? 100 : 1);
    route_bench_put_u64(data, 240, 30);
    // The traded pool (the first) is thin, so that routes beat it.
    const uint64_t depth = i == 0 ? 50'000'000'000 : 1'000'000'000'000;
    route_bench_put_u64(data, 256, depth + i * 7'919'000);
    route_bench_put_u64(data, 264, depth + i * 104'729'000);
    (void)pool_map_upsert(held, state->pool_map, route_bench_key(2, i), data);
  }
  return state;
}

void BM_FindRoutes(benchmark::State& bench) {
  auto state = route_bench_state();
  UiState ui;
  ui.app = state.get();
  ui.trade.pool = route_bench_key(2, 0);
  ui.trade.has_pool = true;
  ui.trade.direction = kTradeSell;
  ui.trade.amount.assign("25");
  for (auto _ : bench) {
    find_routes(ui);
    benchmark::DoNotOptimize(ui.trade.routes);
  }
  bench.counters["two_hop_out"] = static_cast<double>(ui.trade.routes.two_hop.final_out);
  bench.counters["three_hop_out"] = static_cast<double>(ui.trade.routes.three_hop.final_out);
}
BENCHMARK(BM_FindRoutes);

}  // namespace
}  // namespace vmr::tui
