// The TWAP over the candle rings of fixture pools: which slots a window reads, how empty slots
// count, and the report's lines for stable and volatile pools.
#include "pool/twap.hpp"

#include <gtest/gtest.h>

#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::put_candle;

// Checks that a window's word and its digit lead to the same settings, and that near misses are
// refused.
TEST(Twap, WindowsByWordAndDigit) {
  struct Case {
    std::string_view word;
    uint8_t samples;
    bool daily;
    std::string_view label;
  };
  const Case cases[] = {{"1h", 1, false, "1 hour"},     {"0", 1, false, "1 hour"},
                        {"4h", 4, false, "4 hours"},    {"1", 4, false, "4 hours"},
                        {"24h", 24, false, "24 hours"}, {"2", 24, false, "24 hours"},
                        {"7d", 7, true, "7 days"},      {"3", 7, true, "7 days"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    auto w = find_twap_window(c.word);
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(w);
    EXPECT_EQ(w->samples, c.samples);
    EXPECT_EQ(w->daily, c.daily);
    EXPECT_EQ(w->label, c.label);
  }
  // Near misses: wrong case, a missing unit, an unlisted length, and the digit just past the last
  // alias.
  for (std::string_view bad : {"", "4", "1H", "24", "7D", "1d"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(find_twap_window(bad));
  }
  EXPECT_EQ(default_twap_window().word, "24h");
}

// Each case marks the slots that hold a price; the sum tells which of them the window read.
TEST(Twap, SamplesWalkBackFromTheNewestSlot) {
  // Each slot holds its own power of two, so a sum can come from only one set of distinct slots.
  // For "4h" with newest 2 the sum is 4 + 2 + 1 + 8388608 = 8388615, which proves the wrap from
  // slot 0 to slot 23.
  struct Case {
    std::string_view window;
    uint8_t newest;
    uint64_t sum, count;
  };
  // Hourly slot s holds open 1 << s (slots 0..23), daily slot s holds 1000 << s.
  const Case cases[] = {
      {"4h", 2, (1u << 2) + (1u << 1) + 1 + (1u << 23), 4},  // 2, 1, 0, 23
      {"1h", 0, 1, 1},
      {"1h", 23, 1u << 23, 1},
      {"24h", 5, (1u << 24) - 1, 24},
      {"7d", 1, 1000u * ((1u << 7) - 1), 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " newest " + std::to_string(c.newest));
    testing::PoolFields f;
    // Both rings get the same newest slot, so one case field serves hourly and daily windows; it
    // must stay below 7 for a daily case.
    f.hourly_index = c.newest;
    f.daily_index = c.newest;
    auto b = testing::pool_account(f);
    // Both rings are filled completely and with different scales, so reading the wrong ring
    // changes the sum: slot 1 holds 2 in the hourly ring and 2000 in the daily one.
    for (size_t s = 0; s < 24; ++s) put_candle(b, false, s, {1u << s});
    for (size_t s = 0; s < 7; ++s) put_candle(b, true, s, {1000u << s});
    const TwapSamples got =
        collect_twap_samples(testing::decoded_pool(b), *find_twap_window(c.window));
    EXPECT_EQ(got.sum, c.sum);
    EXPECT_EQ(got.count, c.count);
  }
}

// Compares the whole report text, so a change in wording, spacing or line order fails here.
TEST(Twap, Reports) {
  const std::string head = "\n=== TWAP ORACLE QUERY ===\nPool:   P\nWindow: 24 hours\n";
  struct Case {
    std::string name;
    uint64_t amp, balance0, balance1;
    size_t priced_slots;  // slots 0.. hold open 2,000,000
    std::string tail;
  };
  // The amp values 1 and 2 sit on either side of the stable threshold. With balance0 at 0 the
  // report must stop after the confidence line, since no ratio can be formed. One slot of 24 is
  // 4.17%, printed as 4.2%.
  const std::vector<Case> cases = {
      {"six of 24 on a stable pool", 100, 1'000, 1'500, 6,
       "Type:   Stable\n\n--- TWAP Results ---\n"
       "TWAP Price:     2.000000 (scaled 1e6: 2000000)\nSample Count:   6/24\n"
       "Confidence:     25.0%\n"
       "\nReserve Ratio:  1.500000  (StableSwap marginal price is ~1.0, not this ratio)\n"},
      {"volatile below the TWAP", 1, 1'000, 1'500, 24,
       "Type:   Volatile\n\n--- TWAP Results ---\n"
       "TWAP Price:     2.000000 (scaled 1e6: 2000000)\nSample Count:   24/24\n"
       "Confidence:     100.0%\n\nSpot Price:     1.500000\nTWAP Deviation: -25.00%\n"},
      {"volatile with an empty reserve", 0, 0, 1'500, 1,
       "Type:   Volatile\n\n--- TWAP Results ---\n"
       "TWAP Price:     2.000000 (scaled 1e6: 2000000)\nSample Count:   1/24\n"
       "Confidence:     4.2%\n"},
      {"no priced candle", 2, 1'000, 1'000, 0,
       "Type:   Stable\n\nNo TWAP data available for this window.\n"
       "Pool may not have enough trading history.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PoolFields f;
    f.amp = c.amp;
    f.balance0 = c.balance0;
    f.balance1 = c.balance1;
    // The default window spans the full ring of 24, so the priced slots are read wherever the
    // newest index points.
    f.hourly_index = 23;
    auto b = testing::pool_account(f);
    // The priced slots share one open, so the average stays at 2,000,000 for 1, 6 or 24 of them;
    // dividing by the window size instead of the count would show up at once.
    for (size_t s = 0; s < c.priced_slots; ++s) put_candle(b, false, s, {2'000'000});
    EXPECT_EQ(format_twap_report(testing::decoded_pool(b), "P", default_twap_window()),
              head + c.tail);
  }
}

}  // namespace
}  // namespace vmr
