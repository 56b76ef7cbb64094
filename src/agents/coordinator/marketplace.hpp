// The memory marketplace's figures and their health classification. The marketplace commands are
// a local walkthrough of its flow: they check their words and print, and nothing they announce
// (payments, messages, on-chain actions) takes place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vmr {

struct MarketplaceStats {
  uint32_t open = 0;
  uint32_t settled = 0;
  uint32_t refunded = 0;
  uint32_t disputed = 0;
  double settlement_rate = 0;  // 0..1
  double dispute_rate = 0;     // 0..1
};

// The built-in figures the reports show.
inline constexpr MarketplaceStats kMarketplaceStats{47, 38, 5, 2, 0.88, 0.05};

enum class MarketplaceHealth : uint8_t { Healthy = 0, Degraded = 1, Critical = 2 };

// Critical when the dispute rate is above 0.1 or the settlement rate below 0.7; else Degraded when
// the settlement rate is below 0.85 or the dispute rate above 0.05; else Healthy.
MarketplaceHealth marketplace_classify_health(const MarketplaceStats& stats);

std::string_view marketplace_health_name(MarketplaceHealth health);

// The texts of `marketplace-status` and `marketplace-health` for `stats`.
std::string marketplace_status_text(const MarketplaceStats& stats);
std::string marketplace_health_text(const MarketplaceStats& stats);

// Appended to every line that tells of a payment, settlement, refund, message or on-chain action.
inline constexpr std::string_view kSimulatedNote = " (simulated — nothing was sent)";

// "  Seed (hex): <text>\n", the text as shown_word shows it.
void marketplace_print_seed(std::string_view text);
// "  Admin action recorded on-chain" and kSimulatedNote.
void marketplace_print_admin_recorded();

}  // namespace vmr
