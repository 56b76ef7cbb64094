// The estimated yearly return of a farm, as the reports show it: a year of rewards at the current
// rate over the LP tokens staked now, in percent. Both figures are raw units, so the estimate is
// meaningful only where the reward token and the LP token have the same decimals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vmr {

inline constexpr uint64_t kSecondsPerYear = 31'536'000;

// reward_rate x 31,536,000 / total_staked x 100; nothing when either figure is 0. The product is
// formed without wrapping, so a high rate never turns into a small percentage.
std::optional<double> farm_apr_percent(uint64_t reward_rate, uint64_t total_staked);

// The list's APR cell: the percentage with one fraction digit and "%" below 1000, else "N/A"
// (also when there is no estimate).
std::string farm_list_apr_text(uint64_t reward_rate, uint64_t total_staked);

}  // namespace vmr
