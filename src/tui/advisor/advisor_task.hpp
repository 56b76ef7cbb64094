// The local planner's record for one question: what it has learned about the wallet and the pool
// so far, the scores it computed and the insights its composed answer lists.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tui/advisor/scoring.hpp"
#include "tui/data/pool_map.hpp"

namespace vmr::tui {

inline constexpr size_t kTaskInsights = 16;
inline constexpr size_t kInsightText = 128;

// Kinds of an insight, as the composed answer marks them.
enum InsightKind : uint8_t {
  kInsightNote = 0,
  kInsightPositive = 1,
  kInsightWarning = 2,
  kInsightSuggestion = 3,
};

struct TaskInsight {
  uint8_t kind = 0;  // InsightKind, low 2 bits
  std::array<char, kInsightText> text{};
  uint8_t length = 0;

  std::string_view view() const { return {text.data(), length}; }
};

struct AdvisorTask {
  // The analysed pool, as fill_pool_analysis found it.
  PoolInfo pool;
  bool pool_present = false;
  bool pool_loaded = false;
  uint64_t tvl = 0;
  bool stable = false;  // amplification 2 or more
  bool paused = false;
  bool has_farm = false;
  double farm_apr = 0.0;  // percent per year

  DataFreshness freshness;
  bool freshness_computed = false;
  PoolScore score;
  bool scored = false;

  std::array<TaskInsight, kTaskInsights> insights{};
  uint8_t insight_count = 0;
  // The request, wallet, counts and done flags of the planner join here.
};

}  // namespace vmr::tui
