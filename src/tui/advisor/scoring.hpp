// The advisor's fixed rules for judging a pool without the LLM: a score of seven criteria with
// tags, the points of the recent price course, how fresh the application's data is, and the
// budget tier of the wallet's SOL. All of it is arithmetic on values handed in (the planner fills
// a task's pool analysis from the state: tui/advisor/planner.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/accounts/pool_account.hpp"
#include "core/error.hpp"
#include "tui/state/pool_map.hpp"

namespace vmr::tui {

// Tag bits of a PoolScore. crash and stable are printed when present but no rule sets them.
enum PoolScoreTag : uint16_t {
  kTagLowTvl = 0x001,
  kTagNoTrades = 0x002,
  kTagImbalanced = 0x004,
  kTagHighFee = 0x008,
  kTagPaused = 0x010,  // never printed
  kTagCrash = 0x020,
  kTagGoodTvl = 0x040,
  kTagBalanced = 0x080,
  kTagActive = 0x100,
  kTagFarm = 0x200,
  kTagStable = 0x400,
  kTagStaleData = 0x800,
};

struct PoolScore {
  uint16_t tags = 0;  // PoolScoreTag bits
  uint8_t total = 0;  // the seven points summed, at most 95
  uint8_t tvl_points = 0;
  uint8_t balance_points = 0;
  uint8_t activity_points = 0;
  uint8_t fee_points = 0;
  uint8_t amp_points = 0;
  uint8_t trend_points = 0;
  uint8_t farm_points = 0;
  bool paused = false;  // every point and the total are then 0
};

// How old the application's data is.
struct DataFreshness {
  int64_t age = 0;  // seconds since the last contact; negative when that lies ahead
  bool stale = false;
  bool dead = false;
  uint8_t score = 100;  // 30, 50, 70, 90 or 100
};

inline constexpr size_t kPoolScoreText = 128;
inline constexpr size_t kFreshnessText = 32;

// The pool's score. A paused pool scores 0 on everything and carries only the paused tag; a farm
// earns 10 points above an APR of 20 % (strictly), else 5.
PoolScore advisor_score_pool(const PoolInfo& pool, bool has_farm, double farm_apr);

// "Score:62/100 [TVL:5 Bal:15 Act:10 Fee:10 Amp:10 Trend:7 Farm:5] +balanced +farm " (the tags
// that fit below 126 bytes, in a fixed order); "Score:0/100 [PAUSED]" for a paused pool. The
// length written, 0 when the bracketed part did not fit.
uint8_t format_pool_score(const PoolScore& score, std::span<char, kPoolScoreText> buffer);

// Points of the recent price course from the three newest written hourly candles, walking back
// from `hourly_index`: 10 with fewer than two closes, 15 for a rise or a fall below 6 %, 7 for a
// fall of 6 to 10 %, 0 for more.
uint8_t price_trend_points(const std::array<Candle, kHourlyCandleCount>& candles,
                           uint8_t hourly_index);

// How fresh data last refreshed at `last_contact` is at `now`: stale past 300 s, dead past
// 1,800 s, both whenever the connection is down.
DataFreshness data_freshness(int64_t last_contact, bool connected, int64_t now);

// Scales the score's total by the freshness score and tags it stale_data, unless the data is
// fully fresh.
void apply_freshness(PoolScore& score, const DataFreshness& freshness);

// "FRESH (12s)", "STALE (412s)" or "DEAD (2000s)"; the length written, 0 when it did not fit.
uint8_t format_freshness(const DataFreshness& freshness, std::span<char, kFreshnessText> buffer);

// " | Data:" followed by `text`; NoSpaceLeft when it does not fit.
Result<std::string_view> format_data_suffix(std::span<char> buffer, std::string_view text);

// Budget tiers of the wallet's SOL: 0 EMERGENCY .. 4 THRIVING; "?" for 5 to 7.
std::string_view treasury_tier_name(uint8_t tier);

}  // namespace vmr::tui
