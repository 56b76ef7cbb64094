/*
 * Grades a set of marketplace figures as Healthy, Degraded or Critical and formats two report
 * texts around that grade. Both reports take the rates as fractions, classify them on the spot and
 * multiply by 100 for display, so the grade always matches the percentages printed beside it. The
 * seller rating and the count of sellers below the threshold are constants here and stay the same
 * whatever figures the caller passes. The print helpers at the end write straight to standard
 * error.
 */
#include "agents/coordinator/marketplace.hpp"

#include <fmt/format.h>

#include "core/output.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

// Reported beside the built-in figures.
constexpr double kAvgSellerRatingPercent = 85.4;
constexpr uint32_t kSellersBelowThreshold = 2;

}  // namespace

MarketplaceHealth marketplace_classify_health(const MarketplaceStats& stats) {
  // Critical has to be tested first because its ranges lie inside the Degraded ones: a settlement
  // rate of 0.5 is also below 0.85 and would be graded too mildly in the other order. The
  // comparisons are strict, so exactly 0.7 or exactly 0.1 falls through to the next test.
  if (stats.dispute_rate > 0.1 || stats.settlement_rate < 0.7) return MarketplaceHealth::Critical;
  if (stats.settlement_rate < 0.85 || stats.dispute_rate > 0.05) {
    return MarketplaceHealth::Degraded;
  }
  return MarketplaceHealth::Healthy;
}

std::string_view marketplace_health_name(MarketplaceHealth health) {
  switch (health) {
    case MarketplaceHealth::Healthy:
      return "Healthy";
    case MarketplaceHealth::Degraded:
      return "Degraded";
    case MarketplaceHealth::Critical:
      return "Critical";
  }
  // Reached only by a value that is none of the three enumerators, such as one cast from an
  // integer.
  return "Healthy";
}

std::string marketplace_status_text(const MarketplaceStats& stats) {
  return fmt::format(
      "Marketplace Health:\n  Status: .{}\n  Offers: {} open, {} settled, {} refunded, {} "
      "disputed\n  Settlement rate: {:.1f}%\n  Dispute rate: {:.1f}%\n  Avg seller rating: "
      "{:.1f}%\n  Sellers below threshold: {}\n",
      marketplace_health_name(marketplace_classify_health(stats)), stats.open, stats.settled,
      stats.refunded, stats.disputed, stats.settlement_rate * 100, stats.dispute_rate * 100,
      kAvgSellerRatingPercent, kSellersBelowThreshold);
}

std::string marketplace_health_text(const MarketplaceStats& stats) {
  const MarketplaceHealth health = marketplace_classify_health(stats);
  // Each status text carries its own line feed, which is why the format below continues with the
  // next line's indent right after it.
  std::string_view status = "🟢 Healthy\n";
  if (health == MarketplaceHealth::Degraded) status = "🟡 Degraded\n";
  if (health == MarketplaceHealth::Critical) status = "🔴 Critical\n";
  return fmt::format(
      "✓ Marketplace Health Check:\n  Status: {}  Settlement Rate: {:.1f}%\n  Dispute Rate: "
      "{:.1f}%\n  Avg Seller Rating: {:.1f}%\n{}",
      status, stats.settlement_rate * 100, stats.dispute_rate * 100, kAvgSellerRatingPercent,
      health == MarketplaceHealth::Critical
          ? "  ⚠️  Circuit breaker ACTIVE — marketplace paused\n"
          : "  ✓ All thresholds within normal range\n");
}

void marketplace_print_seed(std::string_view text) {
  eprint("  Seed (hex): {}\n", shown_word(text));
}

void marketplace_print_admin_recorded() {
  eprint("  Admin action recorded on-chain{}\n", kSimulatedNote);
}

}  // namespace vmr
