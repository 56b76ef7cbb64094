/*
 * Turns a slot's raw integer fields into the figures shown for it, with the price worked out once
 * and reused for the market cap.
 */
#include "protocol/vpool/curve.hpp"

namespace vmr {

double vpool_current_price_sol(const VpoolSlot& slot) {
  // The fields become doubles before the multiplication, because slope * sold can exceed 64 bits.
  // A slope of 5,000,000 with 250,000,000 sold adds 1,250,000 to the base.
  const double base = static_cast<double>(slot.base_price);
  const double slope = static_cast<double>(slot.slope);
  const double sold = static_cast<double>(slot.tokens_sold);
  return (base + slope * sold / kLamportsPerSol) / kLamportsPerSol;
}

VpoolCurveFigures vpool_curve_figures(const VpoolSlot& slot) {
  VpoolCurveFigures f;
  f.current_price_sol = vpool_current_price_sol(slot);
  f.base_price_sol = static_cast<double>(slot.base_price) / kLamportsPerSol;
  f.tokens_remaining =
      slot.tokens_sold < slot.total_supply ? slot.total_supply - slot.tokens_sold : 0;
  const double supply = static_cast<double>(slot.total_supply);
  // A slot created with no supply has sold nothing of it, rather than NaN percent.
  f.percent_sold =
      slot.total_supply == 0 ? 0.0 : static_cast<double>(slot.tokens_sold) / supply * 100.0;
  f.market_cap_sol = f.current_price_sol * supply;
  f.graduation_target = compute_vpool_graduation_target(slot);
  f.progress_pct = compute_vpool_progress_pct(slot);
  return f;
}

}  // namespace vmr
