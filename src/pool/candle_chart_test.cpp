// The candle views from fixture pools with known candles: the word rules of `pool candles`, the
// chart height, the mean close, and the chart text byte for byte.
#include "pool/candle_chart.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/output.hpp"
#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::AccountBuilder;
using testing::CandleFields;
using testing::put_candle;

const std::string G = "\x1b[32m", R = "\x1b[31m", B = "\x1b[1m", Z = "\x1b[0m", D = "\x1b[2m",
                  C = "\x1b[36m", K = "\x1b[K";

// Two hourly candles across the ring's wrap: slot 23 (older, green 0.10 -> 0.11, wick
// 0.09..0.12, volume 10) and slot 0 (newest, red 0.11 -> 0.09, volume 3).
PoolAccount two_candle_pool() {
  testing::PoolFields f;
  f.hourly_index = 0;
  AccountBuilder b = testing::pool_account(f);
  put_candle(b, false, 23, {100'000, 20'000, 10'000, 10'000, 10});
  put_candle(b, false, 0, {110'000, 0, 20'000, -20'000, 3});
  return testing::decoded_pool(b);
}

std::string row(const std::string& mid, const std::string& cells) {
  return "  " + D + mid + Z + " " + D + "│" + Z + cells + "\n";
}

TEST(RenderCandleChart, TwoCandlesByteForByte) {
  const std::string expected =
      "  " + G + "Pool1" + Z + "  " + D + "(2 24h bars, oldest left)" + Z + K + "\n" +
      row("0.11700", G + " │ " + Z + "   ") +
      row("0.11100", B + G + " ▄ " + Z + B + R + " ▄ " + Z) +
      row("0.10500", B + G + " █ " + Z + B + R + " █ " + Z) +
      row("0.09900", B + G + " ▀ " + Z + B + R + " █ " + Z) +
      row("0.09300", G + " │ " + Z + B + R + " █ " + Z) + "  " + D + "        └──────" + Z +
      "\n          " + "   " + G + "now" + Z +
      // Upper volume row: the full candle reaches it, the one at 3/10 does not.
      "\n  " + D + "    vol" + Z + " " + D + "│" + Z + G + " █ " + Z + "   " +
      // Lower row: full, and 3/10 of the maximum gives level int(0.6 * 8 + 0.5) = 5.
      "\n  " + D + "       " + Z + " " + D + "│" + Z + G + " █ " + Z + R + " ▅ " + Z + "\n  " + D +
      "lo 0.09000  hi 0.12000  vol_max 10" + Z + K + "\n" + "  last " + R + "0.09000" + Z +
      "   chg " + R + "-10.00%" + Z + K + "\n";
  EXPECT_EQ(render_candle_chart("Pool1", two_candle_pool(), false, 0, 5), expected);
}

// Candles flat at 1.0 and at 1.6 with a 2-long average: the second candle's average (1.3) lies in
// the empty row 1.3..1.4, drawn as a cyan dot; the first candle has no full window and no dot.
TEST(RenderCandleChart, MovingAverageDotAndLegend) {
  testing::PoolFields f;
  f.hourly_index = 1;
  AccountBuilder b = testing::pool_account(f);
  put_candle(b, false, 0, {1'000'000, 0, 0, 0, 4});
  put_candle(b, false, 1, {1'600'000, 0, 0, 0, 4});
  const std::string text = render_candle_chart("P", testing::decoded_pool(b), false, 2, 6);
  EXPECT_NE(text.find(row("1.55000", "   " + B + G + " ▀ " + Z)), std::string::npos) << text;
  EXPECT_NE(text.find(row("1.35000", "   " + C + " · " + Z)), std::string::npos) << text;
  EXPECT_NE(text.find(row("1.05000", B + G + " ▄ " + Z + "   ")), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("  " + C + "· = SMA(2)" + Z + K + "\n")) << text;
  size_t dots = 0;
  for (size_t at = text.find("·"); at != std::string::npos; at = text.find("·", at + 1)) ++dots;
  EXPECT_EQ(dots, 2u);  // one row dot and the legend

  // A length longer than the candles draws neither dots nor legend.
  const std::string none = render_candle_chart("P", testing::decoded_pool(b), false, 3, 6);
  EXPECT_EQ(none.find("·"), std::string::npos) << none;
}

TEST(RenderCandleChart, EmptyRingsAndOneFlatCandle) {
  AccountBuilder b = testing::pool_account();
  EXPECT_EQ(render_candle_chart("P", testing::decoded_pool(b), false, 0, 16),
            "  P (24h): no candles yet — trade the pool to build history\n");
  EXPECT_EQ(render_candle_chart("P", testing::decoded_pool(b), true, 3, 16),
            "  P (7d): no candles yet — trade the pool to build history\n");

  // One flat daily candle: "1 7d bar", the rows span one raw unit above it, and only the bottom
  // row (whose lower edge is the price) holds the body.
  put_candle(b, true, 4, {2'000'000, 0, 0, 0, 0});
  const std::string text = render_candle_chart("P", testing::decoded_pool(b), true, 0, 16);
  EXPECT_TRUE(
      text.starts_with("  " + G + "P" + Z + "  " + D + "(1 7d bar, oldest left)" + Z + K + "\n"))
      << text;
  EXPECT_NE(text.find(row("2.00000", B + G + " ▄ " + Z)), std::string::npos) << text;
  EXPECT_NE(text.find("lo 2.00000  hi 2.00000  vol_max 1"), std::string::npos) << text;
  EXPECT_NE(text.find("chg " + G + "0.00%"), std::string::npos) << text;
  // Volume 0 leaves both strip rows blank.
  EXPECT_NE(text.find(D + "    vol" + Z + " " + D + "│" + Z + "   \n"), std::string::npos);
  size_t rows = 0;
  for (size_t at = text.find(D + "│"); at != std::string::npos; at = text.find(D + "│", at + 1))
    ++rows;
  EXPECT_EQ(rows, 16u + 2u);  // price rows and the two volume rows
}

TEST(PresentCandles, OldestFirstFromTheIndexAndSkipsEmptySlots) {
  testing::PoolFields f;
  f.hourly_index = 23;
  AccountBuilder b = testing::pool_account(f);
  put_candle(b, false, 0, {100, 0, 0, 0, 0});
  put_candle(b, false, 5, {0, 0, 0, 0, 7});  // volume only: present
  put_candle(b, false, 23, {300, 0, 0, 0, 0});
  const auto got = present_candles_oldest_first(testing::decoded_pool(b), false);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].open, 100u);
  EXPECT_EQ(got[1].volume, 7u);
  EXPECT_EQ(got[2].open, 300u);
}

TEST(ComputeCandleAverage, CountsOnlyCandlesWithAnOpen) {
  testing::PoolFields f;
  f.hourly_index = 3;
  f.daily_index = 6;
  AccountBuilder b = testing::pool_account(f);
  EXPECT_EQ(compute_candle_average(testing::decoded_pool(b), false), 0.0);
  put_candle(b, false, 1, {1'000'000, 0, 0, 20'000, 9});  // close 1.02
  put_candle(b, false, 2, {0, 0, 0, 0, 5});               // volume only: not counted
  put_candle(b, false, 9, {2'000'000, 0, 0, -300, 1});    // close 1.9997
  put_candle(b, false, 12, {200, 0, 0, -300, 1});         // close floors at 0, still counted
  // (1,020,000 + 1,999,700 + 0) / 3 in whole units of the sum.
  EXPECT_DOUBLE_EQ(compute_candle_average(testing::decoded_pool(b), false), 1'006'566 / 1e6);
  put_candle(b, true, 6, {4'294'967'000, 1'000, 0, 1'000, 1});  // close saturates
  EXPECT_DOUBLE_EQ(compute_candle_average(testing::decoded_pool(b), true), 4'294'967'295 / 1e6);
}

TEST(CandleChartHeight, ByPoolCount) {
  const std::pair<size_t, unsigned> cases[] = {{1, 16}, {2, 9}, {3, 5}, {4, 5}, {8, 5}};
  for (auto [n, h] : cases) {
    SCOPED_TRACE(n);
    EXPECT_EQ(candle_chart_height(n), h);
  }
}

TEST(ParseCandleArgs, WordRules) {
  // An address: "--ma" leaves it to be one.
  const std::string p = "So11111111111111111111111111111111111111112";
  struct Case {
    std::vector<std::string_view> words;
    std::vector<std::string_view> addresses;
    bool live, daily;
    uint64_t ma, interval;
    std::string refusal = "";  // printed for a value "--ma" took and refused
  };
  auto refused = [](std::string_view word) {
    return "Error: Invalid value for --ma: '" + std::string(word) + "'\n";
  };
  const std::vector<Case> cases = {
      {{"A"}, {"A"}, false, false, 0, 5},
      {{"A", "-l", "-d"}, {"A"}, true, true, 0, 5},
      {{"--live", "A", "--daily", "B"}, {"A", "B"}, true, true, 0, 5},
      {{"A", "--ma", "5"}, {"A"}, false, false, 5, 5},
      {{"A", "--ma", "24"}, {"A"}, false, false, 24, 5},
      {{"A", "--ma"}, {"A"}, false, false, 3, 5},
      {{"A", "--ma", p}, {"A", p}, false, false, 3, 5},
      {{"A", "--ma", "--live"}, {"A"}, true, false, 3, 5},
      // A value "--ma" took is its own, never read again as an address.
      {{"A", "--ma", "1"}, {}, false, false, 0, 0, refused("1")},
      {{"A", "--ma", "0"}, {}, false, false, 0, 0, refused("0")},
      {{"A", "--ma", "25"}, {}, false, false, 0, 0, refused("25")},
      {{"A", "--ma", "abc"}, {}, false, false, 0, 0, refused("abc")},
      {{"A", "--ma", "-5"}, {}, false, false, 0, 0, refused("-5")},
      {{"A", "--ma", "7", "--ma", "x"}, {}, false, false, 0, 0, refused("x")},
      {{"A", "--ma", "x", "--ma", "7"}, {}, false, false, 0, 0, refused("x")},
      {{"A", "--interval", "0"}, {"A"}, false, false, 0, 1},
      {{"A", "--interval", "abc"}, {"A"}, false, false, 0, 5},
      {{"A", "--interval", "1_0"}, {"A"}, false, false, 0, 10},
      {{"A", "--interval", "--live"}, {"A"}, false, false, 0, 5},
      {{"A", "--interval", "9", "--interval"}, {"A"}, false, false, 0, 9},
      {{"", "-x", "--what", "A"}, {"A"}, false, false, 0, 5},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9"},
       {"1", "2", "3", "4", "5", "6", "7", "8"},
       false,
       false,
       0,
       5},
      {{"--live"}, {}, true, false, 0, 5},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (auto w : c.words) trace += "[" + std::string(w) + "] ";
    SCOPED_TRACE(trace);
    std::string printed;
    set_stderr_capture(&printed);
    const Result<CandleArgs> a = parse_candle_args(c.words);
    set_stderr_capture(nullptr);
    EXPECT_EQ(printed, c.refusal);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(a.has_value());
      EXPECT_EQ(a.error(), Error::InvalidArgument);
      continue;
    }
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->addresses, c.addresses);
    EXPECT_EQ(a->live, c.live);
    EXPECT_EQ(a->daily, c.daily);
    EXPECT_EQ(a->moving_average, c.ma);
    EXPECT_EQ(a->interval_seconds, c.interval);
  }
}

}  // namespace
}  // namespace vmr
