// The local planner's record for one question: what it has learned about the wallet and the pool
// so far, the scores it computed and the insights its composed answer lists.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tui/advisor/advisor_context.hpp"
#include "tui/advisor/scoring.hpp"
#include "tui/state/pool_map.hpp"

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

// One action per planner step code, the launch guide last.
inline constexpr size_t kAdvisorActions = 12;

struct AdvisorTask {
  // The request.
  AdvisorIntent intent = AdvisorIntent::AnalyzePool;
  std::string_view question;                // as typed; owned by the caller
  std::optional<std::string_view> address;  // the pool the question names; owned by the caller

  // The wallet, once the balance action ran.
  double sol = 0.0;
  uint64_t lamports = 0;
  uint8_t token_accounts = 0;
  bool balance_known = false;
  uint8_t tier = 0;       // 0 EMERGENCY .. 4 THRIVING
  uint8_t threshold = 0;  // entry threshold: 255, 200, 150 or 100
  bool threshold_known = false;
  bool escape = false;  // this evaluation spent one unit of the escape budget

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

  // What the scans and lists counted.
  uint32_t pools = 0;
  uint32_t farms = 0;
  uint32_t vpools = 0;
  uint8_t risk_findings = 0;
  uint8_t opportunities = 0;
  uint8_t active_books = 0;
  uint8_t voting_proposals = 0;

  // One flag per action: a done action does nothing when it comes up again. The launch guide's
  // flag is never set.
  std::array<bool, kAdvisorActions> done{};

  std::array<TaskInsight, kTaskInsights> insights{};
  uint8_t insight_count = 0;
};

}  // namespace vmr::tui
