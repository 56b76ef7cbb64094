// Drawing one whole frame of the terminal application into the screen of cells: every panel
// visible and tiled on 200 x 60, over 2,000 and 50,000 pools with a day of hourly candles each
// (the panels walk the pool map's TVL order). Run with `make bench`.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/accounts/pool_account.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/pool_map.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/view/frame.hpp"

namespace vmr::tui {
namespace {

constexpr size_t kFrameBenchHourlyAt = 544;  // the hourly candle ring, 12 bytes a candle

void frame_bench_put_u64(std::vector<uint8_t>& data, size_t at, uint64_t v) {
  for (size_t i = 0; i < 8; ++i) data[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Pools with distinct addresses and mints, stable and volatile, balances and candles varying.
void frame_bench_fill(AppState& state, size_t count) {
  StateLock held(state);
  std::vector<uint8_t> data(kPoolAccountSize);
  for (size_t i = 0; i < count; ++i) {
    std::fill(data.begin(), data.end(), 0);
    std::memcpy(data.data(), kPoolMagic.data(), kPoolMagic.size());
    for (size_t b = 0; b < 32; ++b) {
      data[40 + b] = static_cast<uint8_t>(i + b);      // mint0
      data[72 + b] = static_cast<uint8_t>(i * 3 + b);  // mint1
    }
    frame_bench_put_u64(data, 200, i % 3 == 0 ? 100 : 1);
    frame_bench_put_u64(data, 256, (i * 7'919) % 1'000'000'000'000);
    frame_bench_put_u64(data, 264, (i * 104'729) % 1'000'000'000'000);
    for (size_t k = 0; k < 24; ++k) {
      const size_t at = kFrameBenchHourlyAt + 12 * k;
      const auto open = static_cast<uint32_t>(1'000 + (i * 37 + k * 11) % 500);
      std::memcpy(&data[at], &open, sizeof open);
      data[at + 10] = 1;  // volume: the candle is written
    }
    Pubkey address;
    for (size_t b = 0; b < 32; ++b)
      address.bytes[b] = static_cast<uint8_t>(i * 31 + b * 7 + (i >> 8));
    for (size_t b = 0; b < 4; ++b) address.bytes[28 + b] = static_cast<uint8_t>(i >> (8 * b));
    (void)pool_map_upsert(held, state.pool_map, address, data);
  }
  state.loading = false;
  state.ws_live = true;
}

void BM_FrameElevenPanelsTiled(benchmark::State& bench) {
  auto state = tui_new_state(Network::Devnet);
  frame_bench_fill(*state, static_cast<size_t>(bench.range(0)));
  for (int i = 0; i < 32; ++i) tui_log(*state, static_cast<uint8_t>(i % 3), "Loaded 2,000 pools");
  UiState ui;
  ui.app = state.get();
  ui.panel_visible.fill(true);
  Screen screen(60, 200);
  for (auto _ : bench) {
    screen.clear();
    StateLock held(*state);
    draw_frame(held, ui, screen.window());
    benchmark::DoNotOptimize(screen.cells().data());
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_FrameElevenPanelsTiled)->Arg(2'000)->Arg(50'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vmr::tui
