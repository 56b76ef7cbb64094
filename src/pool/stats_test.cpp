// The statistics report of a fixture pool with known candles, byte for byte.
#include "pool/stats.hpp"

#include <gtest/gtest.h>

#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::put_candle;

// Shared by all three tests. Each of its lines ends in a newline, so an expected first row, or the
// blank line before the fees, can be appended directly.
const std::string kTableHead =
    "=== HOURLY CANDLES (last 24h) ===\n"
    " Ago  | Open      | High      | Low       | Close     | Vol\n"
    "------+-----------+-----------+-----------+-----------+-----\n";

TEST(FormatPoolStatistics, KnownCandlesFeesAndWarning) {
  testing::PoolFields f;
  // The newest candle sits in slot 0, so ages count back through the wrap: slot 23 is 1h, 22 is
  // 2h, and slot 20 is (0 - 20 + 24) % 24 = 4h. Slot 21 stays empty, and the expected table has no
  // 3h row.
  f.hourly_index = 0;
  f.daily_index = 6;
  f.mint0 = *pubkey_from_base58("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");  // USDC, 6 dp
  f.admin_fee0 = 1'500'000;
  // One above the threshold. With no known token behind it the fee is labelled token1 and divided
  // by 1e9, so 4611686018427387905 raw rounds to 4611686018.427388.
  f.admin_fee1 = kAbnormalAdminFee + 1;
  auto b = testing::pool_account(f);
  // After the open come the distance up to the high, the distance down to the low, the signed
  // change to the close, and the volume: 110,000 - 20,000 gives 0.090000 for both low and close.
  put_candle(b, false, 0, {110'000, 0, 20'000, -20'000, 3});        // now
  put_candle(b, false, 23, {100'000, 20'000, 10'000, 10'000, 10});  // 1h
  // 200 - 300 would be negative, hence the zeros. The candle has no volume but does have an open,
  // and its zero close still counts as the third value of the average.
  put_candle(b, false, 22, {200, 0, 300, -300, 0});                 // 2h: low and close floor at 0
  put_candle(b, false, 20, {0, 0, 0, 0, 5});  // 4h: volume only, not in the average
  // 4,294,967,000 + 1,000 passes the 32-bit maximum, so high and close stop at 4,294,967,295. Only
  // the close shows in the report, as the 7d average 4294.967295.
  put_candle(b, true, 6, {4'294'967'000, 1'000, 0, 1'000, 1});  // both saturate

  // The trade count, trade sum, price bounds and last hour slot come from the fixture, since this
  // test sets none of them.
  const std::string expected =
      "=== POOL STATISTICS ===\n\n"
      "Trade Count:    7\n"
      "Trade Sum:      77\n"
      "Max Price:      1100000 (scaled 1e6)\n"
      "Min Price:      900000 (scaled 1e6)\n"
      "Last Hour Slot: 480000\n\n"
      // (90,000 + 110,000 + 0) / 3 = 66,666 in whole raw units.
      "Avg Price (1h): 0.066666\n"
      "Avg Price (7d): 4294.967295\n\n" +
      kTableHead +
      "   now |  0.110000 |  0.110000 |  0.090000 |  0.090000 | 3\n"
      "  1h  |  0.100000 |  0.120000 |  0.090000 |  0.110000 | 10\n"
      "  2h  |  0.000200 |  0.000200 |  0.000000 |  0.000000 | 0\n"
      "  4h  |  0.000000 |  0.000000 |  0.000000 |  0.000000 | 5\n"
      "\n=== ACCUMULATED FEES ===\n"
      "Fee 0 (USDC): 1.500000 (1500000 raw)\n"
      "Fee 1 (token1): 4611686018.427388 (4611686018427387905 raw)\n"
      "\n  WARNING: Admin fee values appear abnormally large.\n"
      "  This may indicate an on-chain overflow or uninitialized data.\n";
  EXPECT_EQ(format_pool_statistics(testing::decoded_pool(b)), expected);
}

TEST(FormatPoolStatistics, EmptyRingsAndTheWarningThreshold) {
  struct Case {
    uint64_t fee0, fee1;
    bool warns;
  };
  // The warning needs a fee strictly above the threshold, and each fee is judged alone: in the
  // first row the two add up to twice the threshold and still do not warn.
  const Case cases[] = {
      {kAbnormalAdminFee, kAbnormalAdminFee, false},
      {kAbnormalAdminFee + 1, 0, true},
      {0, kAbnormalAdminFee + 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fee0);
    testing::PoolFields f;
    // No candle is written, so both averages must come out as zero rather than divide by a count
    // of zero, and the table head is followed directly by the fees.
    f.hourly_index = 23;
    f.admin_fee0 = c.fee0;
    f.admin_fee1 = c.fee1;
    const std::string text =
        format_pool_statistics(testing::decoded_pool(testing::pool_account(f)));
    // A substring is enough here: it stops before the fee amount, which differs from case to case.
    EXPECT_NE(text.find("Avg Price (1h): 0.000000\nAvg Price (7d): 0.000000\n\n" + kTableHead +
                        "\n=== ACCUMULATED FEES ===\nFee 0 (token0): "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("WARNING") != std::string::npos, c.warns) << text;
  }
}

// With the newest candle at slot 23 the table starts there and walks down through the ring.
TEST(FormatPoolStatistics, NewestAtTheLastSlot) {
  testing::PoolFields f;
  f.hourly_index = 23;
  auto b = testing::pool_account(f);
  // With zero distances all four prices equal the open, so each row is recognised by a single
  // number.
  put_candle(b, false, 23, {1'000'000, 0, 0, 0, 1});
  put_candle(b, false, 22, {2'000'000, 0, 0, 0, 2});
  put_candle(b, false, 0, {3'000'000, 0, 0, 0, 3});  // the oldest: 23 hours ago
  const std::string text = format_pool_statistics(testing::decoded_pool(b));
  // The closing blank line shows that 23h is the last row, and the jump from 1h to 23h that empty
  // slots print nothing.
  EXPECT_NE(text.find(kTableHead + "   now |  1.000000 |  1.000000 |  1.000000 |  1.000000 | 1\n"
                                   "  1h  |  2.000000 |  2.000000 |  2.000000 |  2.000000 | 2\n"
                                   " 23h  |  3.000000 |  3.000000 |  3.000000 |  3.000000 | 3\n\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace vmr
