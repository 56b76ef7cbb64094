// The Pool detail panel: the selected pool's balances, parameters and ramp, its last 24 hourly
// prices, trade statistics and order book; in the compact layout also a scan of price
// differences between pools of one pair.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "tui/state/pool_map.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {

class StateLock;
struct AppState;
struct SelectedPool;

void draw_pool_detail_panel(const StateLock& held, const Window& win, const AppState& state,
                            const SelectedPool& selected);

// The cells of the wide layout, each into its own cell window.
void draw_detail_balances(const Window& cell, const PoolInfo& info);
void draw_detail_parameters(const Window& cell, const PoolInfo& info);
void draw_detail_price(const Window& cell, const PoolInfo& info);
void draw_detail_trade_stats(const Window& cell, const PoolInfo& info);

// One price difference between two pools of a pair; the indexes count the priced pools (both
// balances non-zero) of the scanned list from 0.
struct ArbOpportunity {
  uint32_t low_price = 0;  // balance1 per balance0, scaled by 10^6
  uint32_t high_price = 0;
  uint16_t low_index = 0;
  uint16_t high_index = 0;
  uint16_t spread_bps = 0;  // capped at 65,535
  uint16_t net_bps = 0;     // spread less both pools' fees, capped at 65,535
};
inline constexpr size_t kArbOpportunities = 4;
inline constexpr size_t kArbPricedPools = 32;

// A priced pool (both balances non-zero) as the scan compares it: balance1 per balance0 scaled by
// 10^6 (capped to 32 bits), its fee (capped to 16 bits) and a key of its pair.
struct PricedPool {
  uint32_t price = 0;
  uint16_t fee = 0;
  uint16_t key = 0;
  bool grouped = false;
};
std::optional<PricedPool> priced_pool(const PoolInfo& info);

// The scan of the priced pools in order (the grouped marks are written).
uint8_t scan_priced_pools(std::span<PricedPool> priced,
                          std::array<ArbOpportunity, kArbOpportunities>& out);

// The pair-price scan over `pools` (PoolInfo records sorted by TVL, largest first): per pair the
// cheapest and the dearest of the first 32 priced pools, kept when the spread is above 10 bps and
// beats both fees; at most four, largest net first. Returns how many were found.
template <class Pools>
uint8_t scan_pair_prices(const Pools& pools, std::array<ArbOpportunity, kArbOpportunities>& out) {
  std::array<PricedPool, kArbPricedPools> priced{};
  size_t count = 0;
  for (const PoolInfo& info : pools) {
    if (count == priced.size()) break;
    if (auto p = priced_pool(info)) priced[count++] = *p;
  }
  return scan_priced_pools(std::span(priced.data(), count), out);
}

}  // namespace vmr::tui
