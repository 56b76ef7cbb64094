/*
 * Estimates a farm's yearly return and formats it for the list.
 */
#include "protocol/farm/apr.hpp"

#include <fmt/format.h>

namespace vmr {

std::optional<double> farm_apr_percent(uint64_t reward_rate, uint64_t total_staked) {
  if (reward_rate == 0 || total_staked == 0) return std::nullopt;
  const double yearly = static_cast<double>(reward_rate) * static_cast<double>(kSecondsPerYear);
  return yearly / static_cast<double>(total_staked) * 100.0;
}

std::string farm_list_apr_text(uint64_t reward_rate, uint64_t total_staked) {
  const auto apr = farm_apr_percent(reward_rate, total_staked);
  // The limit applies before rounding: rate 10 over 31,536,001 staked is just under 1000, so it
  // prints "1000.0%".
  if (!apr || *apr >= 1000.0) return "N/A";
  return fmt::format("{:.1f}%", *apr);
}

}  // namespace vmr
