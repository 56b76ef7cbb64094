// The figures the virtual-pool commands show for one slot's bonding curve. The price and the
// shares are floating-point figures for display; the amounts stay integers.
#pragma once

#include <cstdint>

#include "core/accounts/vpool_account.hpp"
#include "core/decimal_amount.hpp"

namespace vmr {

struct VpoolCurveFigures {
  double current_price_sol = 0;    // per raw token unit: (base + slope * sold / 10^9) / 10^9
  double base_price_sol = 0;       // base / 10^9
  uint64_t tokens_remaining = 0;   // supply - sold, 0 once sold reaches supply
  double percent_sold = 0;         // sold / supply * 100; 0 without supply
  double market_cap_sol = 0;       // current price * supply
  uint64_t graduation_target = 0;  // lamports (compute_vpool_graduation_target)
  double progress_pct = 0;         // SOL raised / target * 100
};

VpoolCurveFigures vpool_curve_figures(const VpoolSlot& slot);

// The current price alone, as the listing shows it.
double vpool_current_price_sol(const VpoolSlot& slot);

}  // namespace vmr
