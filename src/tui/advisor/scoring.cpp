/*
 * Rates a pool by adding up points from separate rules. Each score_* helper writes its points and
 * tag bits into one shared PoolScore, and advisor_score_pool then sums them once all have run.
 * Ageing data is a later, separate step: data_freshness turns a time gap into a percentage, and
 * apply_freshness scales the finished total by it. The format functions come last and write into
 * buffers the caller supplies, returning the length written. Nothing here keeps state between
 * calls.
 */
#include "tui/advisor/scoring.hpp"

#include <algorithm>
#include <limits>

#include "core/fixed_format.hpp"
#include "tui/advisor/text_builder.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {

namespace {

// Tags in the order the score text lists them, with their signs.
struct TagName {
  uint16_t bit;
  char sign;
  std::string_view name;
};
// The order decides which tags survive when space runs out, since earlier rows are tried first.
// The paused bit has no row, so it cannot reach the text.
constexpr TagName kPrintedTags[] = {
    {kTagGoodTvl, '+', "good_tvl"},     {kTagBalanced, '+', "balanced"},
    {kTagActive, '+', "active"},        {kTagFarm, '+', "farm"},
    {kTagStable, '+', "stable"},        {kTagLowTvl, '-', "low_tvl"},
    {kTagNoTrades, '-', "no_trades"},   {kTagImbalanced, '-', "imbalanced"},
    {kTagHighFee, '-', "high_fee"},     {kTagCrash, '-', "crash"},
    {kTagStaleData, '-', "stale_data"},
};

// The score text keeps this many bytes free of tags.
constexpr size_t kScoreTagLimit = 126;

// Each band includes its lower bound and excludes its upper one: 999,999,999 gets no points and
// low_tvl, 1,000,000,000 gets 5 points and no tag.
void score_tvl(PoolScore& s, uint64_t tvl) {
  if (tvl < 1'000'000'000ull) {
    s.tags |= kTagLowTvl;
  } else if (tvl < 10'000'000'000ull) {
    s.tvl_points = 5;
  } else if (tvl < 100'000'000'000ull) {
    s.tvl_points = 10;
  } else if (tvl < 1'000'000'000'000ull) {
    s.tvl_points = 15;
    s.tags |= kTagGoodTvl;
  } else {
    s.tvl_points = 20;
    s.tags |= kTagGoodTvl;
  }
}

void score_balance(PoolScore& s, uint64_t balance0, uint64_t balance1) {
  // Protects the division below. A pool with an empty side gets 0 points and neither balance tag.
  if (balance0 == 0 || balance1 == 0) return;
  // Integer division drops the remainder, so the bands are wider than they look: 1,000 against
  // 1,999 gives 1 and counts as balanced, while 4,999,999,999 against 1,000,000,000 gives 4 and
  // still earns 10 points.
  const uint64_t ratio = std::max(balance0, balance1) / std::min(balance0, balance1);
  if (ratio == 1) {
    s.balance_points = 15;
    s.tags |= kTagBalanced;
  } else if (ratio <= 4) {
    s.balance_points = 10;
  } else if (ratio <= 9) {
    s.balance_points = 5;
    s.tags |= kTagImbalanced;
  } else {
    s.tags |= kTagImbalanced;
  }
}

void score_activity(PoolScore& s, uint64_t trades) {
  if (trades == 0) {
    s.tags |= kTagNoTrades;
  } else if (trades <= 9) {
    s.activity_points = 5;
  } else if (trades <= 99) {
    s.activity_points = 10;
  } else {
    s.activity_points = 15;
    s.tags |= kTagActive;
  }
}

void score_fee(PoolScore& s, uint64_t fee_bps) {
  if (fee_bps >= 10 && fee_bps <= 50) {
    s.fee_points = 10;
  } else if (fee_bps < 100) {
    // Reached from both sides of the best band: fees of 0 to 9 and of 51 to 99 both earn 7.
    s.fee_points = 7;
  } else if (fee_bps < 200) {
    s.fee_points = 3;
    s.tags |= kTagHighFee;
  } else {
    s.tags |= kTagHighFee;
  }
}

// The points do not rise steadily with amp: 0 gives 3, 1 gives 10, 2 to 99 give 5, and 100 upwards
// gives 10 again.
uint8_t amp_points(uint64_t amp) {
  if (amp == 0) return 3;
  if (amp == 1 || amp >= 100) return 10;
  return 5;
}

}  // namespace

PoolScore advisor_score_pool(const PoolInfo& info, bool has_farm, double farm_apr) {
  PoolScore s;
  const PoolViewFields& pool = info.pool;
  // Returns before any rule runs, so even the farm argument leaves no trace on a paused pool.
  if (pool.paused) {
    s.tags = kTagPaused;
    s.paused = true;
    return s;
  }
  score_tvl(s, info.tvl);
  score_balance(s, pool.balance0, pool.balance1);
  score_activity(s, pool.trade_count);
  score_fee(s, pool.fee_bps);
  s.amp_points = amp_points(pool.amp);
  s.trend_points = price_trend_points(pool.hourly_candles, pool.hourly_index);
  if (has_farm) {
    s.tags |= kTagFarm;
    s.farm_points = farm_apr > 20.0 ? 10 : 5;
  }
  // Must follow every rule above. The highest possible sum is 20 + 15 + 15 + 10 + 10 + 15 + 10 =
  // 95, which fits the narrowing cast.
  s.total = static_cast<uint8_t>(s.tvl_points + s.balance_points + s.activity_points +
                                 s.fee_points + s.amp_points + s.trend_points + s.farm_points);
  return s;
}

uint8_t format_pool_score(const PoolScore& score, std::span<char, kPoolScoreText> buffer) {
  TextBuilder text(buffer);
  if (score.paused) return text.append("Score:0/100 [PAUSED]") ? text.size() : 0;
  if (!text.append("Score:{}/100 [TVL:{} Bal:{} Act:{} Fee:{} Amp:{} Trend:{} Farm:{}]",
                   score.total, score.tvl_points, score.balance_points, score.activity_points,
                   score.fee_points, score.amp_points, score.trend_points, score.farm_points)) {
    return 0;
  }
  // Separates the bracket from the first tag. It is written even when no tag follows, so such a
  // text ends in a space.
  if (text.size() < kScoreTagLimit && !text.append(" ")) return 0;
  for (const TagName& tag : kPrintedTags) {
    if ((score.tags & tag.bit) == 0) continue;
    // A long tag may be skipped while a shorter one after it still fits.
    if (text.size() + tag.name.size() >= kScoreTagLimit) continue;
    if (!text.append("{}{} ", tag.sign, tag.name)) return 0;
  }
  return static_cast<uint8_t>(text.size());
}

uint8_t price_trend_points(const std::array<Candle, kHourlyCandleCount>& candles,
                           uint8_t hourly_index) {
  // Closes newest first.
  std::array<uint32_t, 3> closes{};
  size_t found = 0;
  // The modulo accepts an index beyond the ring, so 25 starts at slot 1 when there are 24 slots.
  size_t slot = hourly_index % kHourlyCandleCount;
  for (size_t step = 0; step < kHourlyCandleCount && found < closes.size(); ++step) {
    // An open of 0 marks a slot that was never written; it is passed over without using up one of
    // the three closes.
    if (candles[slot].open != 0) closes[found++] = candle_close(candles[slot]);
    // Adding the count before subtracting 1 keeps the unsigned value from wrapping below zero at
    // slot 0.
    slot = (slot + kHourlyCandleCount - 1) % kHourlyCandleCount;
  }
  if (found < 2) return 10;
  const uint64_t newest = closes[0];
  const uint64_t oldest = closes[found - 1];
  if (oldest == 0) return 10;
  if (newest >= oldest) return 15;
  const uint64_t drop = (oldest - newest) * 100 / oldest;  // closes fit in 32 bits
  // The percentage was truncated, so a fall of 10.9 % arrives as 10 and still earns 7 points; 0
  // points start at a full 11 %.
  if (drop > 10) return 0;
  if (drop < 6) return 15;
  return 7;
}

DataFreshness data_freshness(int64_t last_contact, bool connected, int64_t now) {
  DataFreshness f;
  if (__builtin_sub_overflow(now, last_contact, &f.age)) {
    // On overflow the age saturates by direction. A negative now can only overflow downwards,
    // which gives the minimum and reads as fresh; otherwise the maximum reads as dead.
    f.age = now < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  f.stale = !(connected && f.age <= 300);
  f.dead = !(connected && f.age <= 1800);
  if (!connected || f.age > 1800) {
    f.score = 30;
  } else if (f.age > 900) {
    f.score = 50;
  } else if (f.age > 300) {
    f.score = 70;
  } else if (f.age > 60) {
    f.score = 90;
  } else {
    f.score = 100;
  }
  return f;
}

void apply_freshness(PoolScore& score, const DataFreshness& freshness) {
  // Data aged 61 to 300 s scores 90, so it is scaled and tagged here although its stale flag is
  // false.
  if (freshness.score >= 100) return;
  // Rounds down: 62 at 70 becomes 43. The single criteria keep their points, so they no longer add
  // up to the total, and a second call would scale again.
  score.total = static_cast<uint8_t>(score.total * freshness.score / 100);
  score.tags |= kTagStaleData;
}

uint8_t format_freshness(const DataFreshness& freshness, std::span<char, kFreshnessText> buffer) {
  // Dead data is also stale, so dead has to be tested first.
  const std::string_view word = freshness.dead ? "DEAD" : freshness.stale ? "STALE" : "FRESH";
  auto text = format_fixed(buffer, "{} ({}s)", word, freshness.age);
  return text ? static_cast<uint8_t>(text->size()) : 0;
}

Result<std::string_view> format_data_suffix(std::span<char> buffer, std::string_view text) {
  return format_fixed(buffer, " | Data:{}", text);
}

std::string_view treasury_tier_name(uint8_t tier) {
  static constexpr std::string_view kNames[] = {"EMERGENCY", "CRITICAL", "LEAN", "COMFORTABLE",
                                                "THRIVING"};
  return tier < std::size(kNames) ? kNames[tier] : "?";
}

}  // namespace vmr::tui
