/*
 * Pins the scoring rules at their band edges, mostly by comparing the exact printed text, so a
 * change in points, tags, tag order or spacing shows up as a failure. Table-driven cases start
 * from a common pool and alter only what they test, with SCOPED_TRACE naming the row that failed.
 * The trend and freshness tests feed chosen closes and ages straight to their functions. The last
 * two tests go through fill_pool_analysis with a filled application state, taking the state lock
 * only around their own reads and writes.
 */
#include "tui/advisor/scoring.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/tui_state_fixture.hpp"
#include "tui/advisor/advisor_task.hpp"
#include "tui/advisor/planner.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {
namespace {

// A pool of 1,000,000,000 + 1,000,000,000 with 10 trades, fee 30, amp 1 and no candles: every
// criterion in its middle band, so each table row moves one of them.
PoolInfo scoring_pool() {
  PoolInfo info;
  info.pool.balance0 = 1'000'000'000;
  info.pool.balance1 = 1'000'000'000;
  // The value is set on its own and not derived from the balances, so a case that changes a
  // balance leaves the TVL points at 5.
  info.tvl = 2'000'000'000;
  info.pool.trade_count = 10;
  info.pool.fee_bps = 30;
  info.pool.amp = 1;
  return info;
}

// Writes hourly closes newest first, starting at `newest` and stepping back modulo 24.
void scoring_put_closes(PoolInfo& info, uint8_t newest, std::initializer_list<uint32_t> closes) {
  // The index points at the newest candle, the slot where price_trend_points begins its walk back.
  info.pool.hourly_index = newest;
  size_t slot = newest;
  for (uint32_t close : closes) {
    // Only the open is written. The delta keeps its default, and the tests rely on the close then
    // being equal to the open. A close of 0 leaves the slot looking unwritten.
    info.pool.hourly_candles[slot].open = close;
    slot = (slot + kHourlyCandleCount - 1) % kHourlyCandleCount;
  }
}

std::string scoring_text(const PoolScore& score) {
  std::array<char, kPoolScoreText> buffer;
  // The buffer starts uninitialised, so only the first n characters may be read. A failed format
  // returns 0 and gives an empty string, which matches no expected text.
  const uint8_t n = format_pool_score(score, buffer);
  return std::string(buffer.data(), n);
}

TEST(AdvisorScore, CriteriaAtTheirEdges) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(PoolInfo&);
    bool has_farm;
    double farm_apr;
    std::string text;  // the score as printed
  };
  // The first row is the baseline: 5 + 15 + 10 + 10 + 10 + 10 + 0 = 60. The others can be checked
  // by the difference: a fee of 9 costs 3 points and gives 57, and a TVL of 1e12 adds 15 and gives
  // 75. Rows come in pairs around a limit where a wrong comparison would otherwise pass, such as
  // fees 50 and 51 or farm rates 20.0 and 20.01.
  const Case cases[] = {
      {"middle bands", [](PoolInfo&) {}, false, 0.0,
       "Score:60/100 [TVL:5 Bal:15 Act:10 Fee:10 Amp:10 Trend:10 Farm:0] +balanced "},
      {"paused", [](PoolInfo& p) { p.pool.paused = true; }, true, 90.0, "Score:0/100 [PAUSED]"},
      {"ratio 1,000/1,999",
       [](PoolInfo& p) {
         p.pool.balance0 = 1'000;
         p.pool.balance1 = 1'999;
       },
       false, 0.0, "Score:60/100 [TVL:5 Bal:15 Act:10 Fee:10 Amp:10 Trend:10 Farm:0] +balanced "},
      {"ratio 1,000/5,000",
       [](PoolInfo& p) {
         p.pool.balance0 = 1'000;
         p.pool.balance1 = 5'000;
       },
       false, 0.0, "Score:50/100 [TVL:5 Bal:5 Act:10 Fee:10 Amp:10 Trend:10 Farm:0] -imbalanced "},
      {"ratio 4", [](PoolInfo& p) { p.pool.balance1 = 4'999'999'999; }, false, 0.0,
       "Score:55/100 [TVL:5 Bal:10 Act:10 Fee:10 Amp:10 Trend:10 Farm:0] "},
      {"ratio 10", [](PoolInfo& p) { p.pool.balance1 = 10'000'000'000; }, false, 0.0,
       "Score:45/100 [TVL:5 Bal:0 Act:10 Fee:10 Amp:10 Trend:10 Farm:0] -imbalanced "},
      {"one side empty", [](PoolInfo& p) { p.pool.balance1 = 0; }, false, 0.0,
       "Score:45/100 [TVL:5 Bal:0 Act:10 Fee:10 Amp:10 Trend:10 Farm:0] "},
      {"tvl below 1e9", [](PoolInfo& p) { p.tvl = 999'999'999; }, false, 0.0,
       "Score:55/100 [TVL:0 Bal:15 Act:10 Fee:10 Amp:10 Trend:10 Farm:0] +balanced -low_tvl "},
      {"tvl 1e9", [](PoolInfo& p) { p.tvl = 1'000'000'000; }, false, 0.0,
       "Score:60/100 [TVL:5 Bal:15 Act:10 Fee:10 Amp:10 Trend:10 Farm:0] +balanced "},
      {"tvl 1e10", [](PoolInfo& p) { p.tvl = 10'000'000'000; }, false, 0.0,
       "Score:65/100 [TVL:10 Bal:15 Act:10 Fee:10 Amp:10 Trend:10 Farm:0] +balanced "},
      {"tvl below 1e12", [](PoolInfo& p) { p.tvl = 999'999'999'999; }, false, 0.0,
       "Score:70/100 [TVL:15 Bal:15 Act:10 Fee:10 Amp:10 Trend:10 Farm:0] +good_tvl +balanced "},
      {"tvl 1e12", [](PoolInfo& p) { p.tvl = 1'000'000'000'000; }, false, 0.0,
       "Score:75/100 [TVL:20 Bal:15 Act:10 Fee:10 Amp:10 Trend:10 Farm:0] +good_tvl +balanced "},
      {"no trades", [](PoolInfo& p) { p.pool.trade_count = 0; }, false, 0.0,
       "Score:50/100 [TVL:5 Bal:15 Act:0 Fee:10 Amp:10 Trend:10 Farm:0] +balanced -no_trades "},
      {"9 trades", [](PoolInfo& p) { p.pool.trade_count = 9; }, false, 0.0,
       "Score:55/100 [TVL:5 Bal:15 Act:5 Fee:10 Amp:10 Trend:10 Farm:0] +balanced "},
      {"100 trades", [](PoolInfo& p) { p.pool.trade_count = 100; }, false, 0.0,
       "Score:65/100 [TVL:5 Bal:15 Act:15 Fee:10 Amp:10 Trend:10 Farm:0] +balanced +active "},
      {"fee 9", [](PoolInfo& p) { p.pool.fee_bps = 9; }, false, 0.0,
       "Score:57/100 [TVL:5 Bal:15 Act:10 Fee:7 Amp:10 Trend:10 Farm:0] +balanced "},
      {"fee 10", [](PoolInfo& p) { p.pool.fee_bps = 10; }, false, 0.0,
       "Score:60/100 [TVL:5 Bal:15 Act:10 Fee:10 Amp:10 Trend:10 Farm:0] +balanced "},
      {"fee 50", [](PoolInfo& p) { p.pool.fee_bps = 50; }, false, 0.0,
       "Score:60/100 [TVL:5 Bal:15 Act:10 Fee:10 Amp:10 Trend:10 Farm:0] +balanced "},
      {"fee 51", [](PoolInfo& p) { p.pool.fee_bps = 51; }, false, 0.0,
       "Score:57/100 [TVL:5 Bal:15 Act:10 Fee:7 Amp:10 Trend:10 Farm:0] +balanced "},
      {"fee 100", [](PoolInfo& p) { p.pool.fee_bps = 100; }, false, 0.0,
       "Score:53/100 [TVL:5 Bal:15 Act:10 Fee:3 Amp:10 Trend:10 Farm:0] +balanced -high_fee "},
      {"fee 200", [](PoolInfo& p) { p.pool.fee_bps = 200; }, false, 0.0,
       "Score:50/100 [TVL:5 Bal:15 Act:10 Fee:0 Amp:10 Trend:10 Farm:0] +balanced -high_fee "},
      {"amp 0", [](PoolInfo& p) { p.pool.amp = 0; }, false, 0.0,
       "Score:53/100 [TVL:5 Bal:15 Act:10 Fee:10 Amp:3 Trend:10 Farm:0] +balanced "},
      {"amp 99", [](PoolInfo& p) { p.pool.amp = 99; }, false, 0.0,
       "Score:55/100 [TVL:5 Bal:15 Act:10 Fee:10 Amp:5 Trend:10 Farm:0] +balanced "},
      {"amp 100", [](PoolInfo& p) { p.pool.amp = 100; }, false, 0.0,
       "Score:60/100 [TVL:5 Bal:15 Act:10 Fee:10 Amp:10 Trend:10 Farm:0] +balanced "},
      {"farm at 20.0 %", [](PoolInfo&) {}, true, 20.0,
       "Score:65/100 [TVL:5 Bal:15 Act:10 Fee:10 Amp:10 Trend:10 Farm:5] +balanced +farm "},
      {"farm above 20 %", [](PoolInfo&) {}, true, 20.01,
       "Score:70/100 [TVL:5 Bal:15 Act:10 Fee:10 Amp:10 Trend:10 Farm:10] +balanced +farm "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new pool for each row keeps one change from leaking into the next.
    PoolInfo info = scoring_pool();
    c.change(info);
    const PoolScore score = advisor_score_pool(info, c.has_farm, c.farm_apr);
    EXPECT_EQ(scoring_text(score), c.text);
    // Checks the sum against the fields themselves, independently of the text. It holds only
    // before apply_freshness, which changes the total alone.
    EXPECT_EQ(score.total, score.tvl_points + score.balance_points + score.activity_points +
                               score.fee_points + score.amp_points + score.trend_points +
                               score.farm_points);
  }
}

TEST(AdvisorScore, PausedPoolScoresNothingWhateverItHolds) {
  PoolInfo info = scoring_pool();
  info.pool.paused = true;
  // This TVL and the farm at 500 % would earn top points in their criteria, so a zero proves that
  // the paused check comes before the rules.
  info.tvl = 5'000'000'000'000;
  const PoolScore score = advisor_score_pool(info, true, 500.0);
  EXPECT_TRUE(score.paused);
  EXPECT_EQ(score.tags, kTagPaused);
  EXPECT_EQ(score.total, 0);
  EXPECT_EQ(score.amp_points + score.trend_points + score.farm_points + score.tvl_points, 0);
  PoolScore stale = score;
  // A lost connection gives a freshness score of 30. Zero scaled stays zero, and although the
  // stale_data bit is now set, the paused text returns before any tag is printed.
  apply_freshness(stale, data_freshness(0, false, 100));
  EXPECT_EQ(stale.total, 0);
  EXPECT_EQ(scoring_text(stale), "Score:0/100 [PAUSED]");
}

TEST(AdvisorScore, WorkedExampleThenStaleData) {
  PoolInfo info = scoring_pool();
  // Slots 3, 2 and 1 are filled. The drop is (100,000,000 - 92,000,000) * 100 / 100,000,000 = 8,
  // which earns 7 points, so the total is 5 + 15 + 10 + 10 + 10 + 7 + 5 = 62.
  scoring_put_closes(info, 3, {92'000'000, 95'000'000, 100'000'000});  // 8 % down
  PoolScore score = advisor_score_pool(info, true, 12.5);
  EXPECT_EQ(scoring_text(score),
            "Score:62/100 [TVL:5 Bal:15 Act:10 Fee:10 Amp:10 Trend:7 Farm:5] +balanced +farm ");
  apply_freshness(score, data_freshness(1'000, true, 1'412));  // 412 s old: 70
  // 62 * 70 / 100 is 43.4, cut to 43. The bracketed points in the text below stay as they were.
  EXPECT_EQ(score.total, 43);
  EXPECT_EQ(scoring_text(score),
            "Score:43/100 [TVL:5 Bal:15 Act:10 Fee:10 Amp:10 Trend:7 Farm:5] +balanced +farm "
            "-stale_data ");
  PoolScore fresh = advisor_score_pool(info, true, 12.5);
  // An age of exactly 60 s is the last one with a full score of 100, so neither the total nor the
  // tags may change.
  apply_freshness(fresh, data_freshness(1'000, true, 1'060));
  EXPECT_EQ(fresh.total, 62);
  EXPECT_EQ(fresh.tags & kTagStaleData, 0);
}

TEST(AdvisorScore, TagsThatWouldPass126BytesAreSkippedInOrder) {
  PoolScore score;
  score.total = 95;
  score.tvl_points = 20;
  score.balance_points = 15;
  score.activity_points = 15;
  score.fee_points = 10;
  score.amp_points = 10;
  score.trend_points = 15;
  score.farm_points = 10;
  // Sets all tag bits but the paused one, including crash and stable, which no scoring rule sets,
  // and bits that belong to no tag and must be ignored. The point fields hold their maximum
  // values, which makes the bracketed part as long as it can be.
  score.tags = 0xFFFF & ~kTagPaused;
  // After "-low_tvl " the text is 118 bytes: no_trades, imbalanced and high_fee do not fit below
  // 126, the shorter crash still does, stale_data no more.
  EXPECT_EQ(scoring_text(score),
            "Score:95/100 [TVL:20 Bal:15 Act:15 Fee:10 Amp:10 Trend:15 Farm:10] +good_tvl "
            "+balanced +active +farm +stable -low_tvl -crash ");
}

TEST(AdvisorTrend, PointsFromTheNewestCloses) {
  struct Case {
    const char* name;
    uint8_t newest;
    std::initializer_list<uint32_t> closes;  // newest first; 0 leaves a slot empty
    uint8_t points;
  };
  // The rows cover the limits of the fall and the walk through the ring. In "only three closes
  // count" the fourth close of 1,000 would mean a 90 % fall if it were read. In "empty slots are
  // passed over" the 89 is compared with the 100 three slots back, an 11 % fall. The wrapping row
  // uses slots 1, 0 and 23, and index 25 must lead to the same slots.
  const Case cases[] = {
      {"no candles", 5, {}, 10},
      {"a single candle", 5, {100}, 10},
      {"100, 95, 94 rising", 5, {100, 95, 94}, 15},
      {"10.9 % fall", 5, {89'100'000, 95'000'000, 100'000'000}, 7},
      {"11 % fall", 5, {89'000'000, 95'000'000, 100'000'000}, 0},
      {"halved", 5, {100'000'000, 200'000'000}, 0},
      {"5 % fall", 5, {95, 99, 100}, 15},
      {"6 % fall", 5, {94, 99, 100}, 7},
      {"only three closes count", 5, {100, 100, 100, 1'000}, 15},
      {"empty slots are passed over", 5, {89, 0, 0, 100}, 0},
      {"walk wraps below slot 0", 1, {89, 95, 100}, 0},
      {"index past the ring", 25, {89, 95, 100}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoolInfo info;
    // The helper indexes the array directly, so it needs the reduced index. The function under
    // test gets the raw one, which is how the row with 25 exercises its own modulo.
    scoring_put_closes(info, c.newest % kHourlyCandleCount, c.closes);
    EXPECT_EQ(price_trend_points(info.pool.hourly_candles, c.newest), c.points);
  }
}

TEST(AdvisorTrend, OldestCloseAtZeroScoresNeutral) {
  PoolInfo info;
  // Slot 5 holds the newest close of 100 and slot 4 the older candle, which opens at 10.
  scoring_put_closes(info, 5, {100, 10});
  info.pool.hourly_candles[4].close_delta = -20;  // close clamps to 0
  // The candle counts as written because its open is not 0, so two closes are found and the oldest
  // is 0. Without the check for that, 100 >= 0 would pass as a rise and give 15.
  EXPECT_EQ(price_trend_points(info.pool.hourly_candles, 5), 10);
}

TEST(AdvisorFreshness, TiersAndTexts) {
  struct Case {
    int64_t age;
    bool connected;
    uint8_t score;
    bool stale;
    bool dead;
    const char* text;
  };
  // Each limit is tested on its last inside value and the first one beyond: 60 and 61, 300 and
  // 301, 900 and 901, 1800 and 1801. A contact 5 s in the future counts as fresh, and a lost
  // connection is dead even at age 0.
  const Case cases[] = {
      {-5, true, 100, false, false, "FRESH (-5s)"},   {60, true, 100, false, false, "FRESH (60s)"},
      {61, true, 90, false, false, "FRESH (61s)"},    {300, true, 90, false, false, "FRESH (300s)"},
      {301, true, 70, true, false, "STALE (301s)"},   {412, true, 70, true, false, "STALE (412s)"},
      {900, true, 70, true, false, "STALE (900s)"},   {901, true, 50, true, false, "STALE (901s)"},
      {1800, true, 50, true, false, "STALE (1800s)"}, {1801, true, 30, true, true, "DEAD (1801s)"},
      {0, false, 30, true, true, "DEAD (0s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Adding the age to a fixed contact time makes the difference come out as exactly the age in
    // the row, the negative one included.
    const DataFreshness f = data_freshness(1'700'000'000, c.connected, 1'700'000'000 + c.age);
    EXPECT_EQ(f.age, c.age);
    EXPECT_EQ(f.score, c.score);
    EXPECT_EQ(f.stale, c.stale);
    EXPECT_EQ(f.dead, c.dead);
    std::array<char, kFreshnessText> buffer;
    const uint8_t n = format_freshness(f, buffer);
    EXPECT_EQ(std::string(buffer.data(), n), c.text);
  }
}

TEST(AdvisorFreshness, DataSuffixAndTierNames) {
  std::array<char, 32> buffer;
  // The prefix takes 8 bytes and the text 12, so the result needs 20: it fits the 32 bytes here
  // but not the 12 of the small buffer below.
  auto suffix = format_data_suffix(buffer, "STALE (412s)");
  ASSERT_TRUE(suffix);
  EXPECT_EQ(*suffix, " | Data:STALE (412s)");
  std::array<char, 12> small;
  EXPECT_EQ(format_data_suffix(small, "STALE (412s)").error(), Error::NoSpaceLeft);

  const char* names[] = {"EMERGENCY", "CRITICAL", "LEAN", "COMFORTABLE", "THRIVING", "?", "?", "?"};
  // Tiers 5 to 7 lie past the five names and must yield the question mark, not a read beyond the
  // table.
  for (uint8_t tier = 0; tier < 8; ++tier) EXPECT_EQ(treasury_tier_name(tier), names[tier]);
}

TEST(AdvisorPoolAnalysis, FirstFarmOfThePoolGivesItsApr) {
  using testing::TuiFixtureKeys;
  auto state = testing::filled_tui_state();
  PoolInfo pool;
  {
    // The lock covers the set-up only and is released at the end of the block, before
    // fill_pool_analysis is handed the state.
    StateLock held(*state);
    // Copies the pool out of the map, so it can still be used once the lock is gone.
    pool = *pool_map_get(held, state->pool_map, TuiFixtureKeys::pool_sol_usdc());
    // A later farm of the same pool with another rate is never looked at.
    FarmAccount later = state->farms.entries[0].account;
    // With a rate of 1 in place of 1,000 the expected APR would be a thousand times smaller, so
    // picking this farm could not go unnoticed.
    later.reward_rate = 1;
    state->farms.push(testing::fixture_key(0xD0), later);
  }
  AdvisorTask task;
  fill_pool_analysis(*state, task, pool);
  EXPECT_TRUE(task.stable);
  EXPECT_EQ(task.tvl, 12'000'000'000u);
  EXPECT_FALSE(task.paused);
  EXPECT_TRUE(task.has_farm);
  // 1,000 per second over 5,000,000 staked.
  EXPECT_DOUBLE_EQ(task.farm_apr, 1'000.0 * 31'536'000 / 5'000'000 * 100);
  StateLock held(*state);
  // Filling the analysis also records the pool in the feed as base58 text; the lock is taken again
  // to read it.
  EXPECT_EQ(state->feed.advisor_last_pool.view(), to_base58(TuiFixtureKeys::pool_sol_usdc()));
}

TEST(AdvisorPoolAnalysis, UnstakedFarmAndNoFarm) {
  using testing::TuiFixtureKeys;
  auto state = testing::filled_tui_state();
  PoolInfo with_farm, without_farm;
  {
    StateLock held(*state);
    // With nothing staked the APR would need a division by zero, so the farm exists but its rate
    // cannot be worked out.
    state->farms.entries[0].account.total_staked = 0;
    with_farm = *pool_map_get(held, state->pool_map, TuiFixtureKeys::pool_sol_usdc());
    without_farm = *pool_map_get(held, state->pool_map, TuiFixtureKeys::pool_unknown());
  }
  AdvisorTask task;
  // A marker value: finding 1.5 again afterwards shows that the rate was left alone rather than
  // overwritten with 0.
  task.farm_apr = 1.5;
  fill_pool_analysis(*state, task, with_farm);
  EXPECT_TRUE(task.has_farm);
  EXPECT_EQ(task.farm_apr, 1.5);

  AdvisorTask bare;
  fill_pool_analysis(*state, bare, without_farm);
  EXPECT_FALSE(bare.has_farm);
  // A new task starts at 0, and a pool without a farm must leave it there.
  EXPECT_EQ(bare.farm_apr, 0.0);
  EXPECT_FALSE(bare.stable);
  StateLock held(*state);
  EXPECT_EQ(state->feed.advisor_last_pool.view(), to_base58(TuiFixtureKeys::pool_unknown()));
}

}  // namespace
}  // namespace vmr::tui
