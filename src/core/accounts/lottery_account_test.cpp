/*
 * Checks both lottery parsers against synthetic accounts built by the fixture helpers. One test
 * feeds the same buffers to both parsers to pin down size limits and magic; the other two compare
 * each decoded field with the value the fixture stored.
 */
#include "core/accounts/lottery_account.hpp"

#include <gtest/gtest.h>

#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::decodes_as;
using testing::fixture_key;
using testing::lottery_account;
using testing::lottery_ext_account;

// Both layouts can have the same length, so only the magic keeps one from being read as the other.
TEST(LotteryAccount, TheTwoReadingsRefuseEachOther) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool plain_ok;
    // Empty means the extended parser must succeed.
    std::optional<Error> ext_error;
  };
  // The sizes sit on each side of the limits 152 and 203. The 152-byte "LOTTERY!" case is both too
  // short and wrongly marked for the extended parser, and expects InvalidDataSize, so length has
  // to be tested before magic.
  const Case cases[] = {
      {"LOTTERY! 256 bytes", lottery_account({}, 256).bytes(), true, Error::InvalidDiscriminator},
      {"!YRETTOL 256 bytes", lottery_ext_account({}, 256).bytes(), false, {}},
      {"LOTTERY! exactly 152", lottery_account({}, 152).bytes(), true, Error::InvalidDataSize},
      {"LOTTERY! 151", lottery_account({}, 151).bytes(), false, Error::InvalidDataSize},
      {"!YRETTOL exactly 203", lottery_ext_account({}, 203).bytes(), false, {}},
      {"!YRETTOL 202", lottery_ext_account({}, 202).bytes(), false, Error::InvalidDataSize},
      {"proposal of 256 bytes", lottery_account({}, 256).magic("GOVPROP!").bytes(), false,
       Error::InvalidDiscriminator},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_lottery_account(c.data).has_value(), c.plain_ok);
    EXPECT_TRUE(decodes_as(parse_lottery_account_ext(c.data), c.ext_error));
  }
}

TEST(LotteryAccount, PlainFields) {
  testing::LotteryFields f;
  // A value other than 1 shows that any non-zero byte decodes as true.
  f.claimed = 9;
  auto r = parse_lottery_account(lottery_account(f).bytes());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->pool, fixture_key(1));
  EXPECT_EQ(r->authority, fixture_key(2));
  EXPECT_EQ(r->vault, fixture_key(3));
  EXPECT_EQ(r->ticket_price, 1'000u);
  EXPECT_EQ(r->total_tickets, 12u);
  EXPECT_EQ(r->prize_pool, 12'000u);
  EXPECT_EQ(r->end_time, 1'750'000'000);
  EXPECT_EQ(r->winning_ticket, 4u);
  EXPECT_TRUE(r->drawn);
  EXPECT_TRUE(r->claimed);
}

TEST(LotteryAccountExt, Fields) {
  testing::LotteryExtFields f;
  // Only drawn is set, so reading the neighbouring claimed byte by mistake would fail the two flag
  // checks below.
  f.drawn = 1;
  auto r = parse_lottery_account_ext(lottery_ext_account(f).bytes());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->pool, fixture_key(1));
  EXPECT_EQ(r->authority, fixture_key(2));
  EXPECT_EQ(r->vault, fixture_key(3));
  EXPECT_EQ(r->lp_mint, fixture_key(4));
  EXPECT_EQ(r->ticket_price, 2'000u);
  EXPECT_EQ(r->end_time, 1'760'000'000);
  EXPECT_EQ(r->winner, fixture_key(5));
  EXPECT_EQ(r->total_tickets, 9u);
  EXPECT_EQ(r->total_lp_locked, 18'000u);
  EXPECT_TRUE(r->drawn);
  EXPECT_FALSE(r->claimed);
  EXPECT_EQ(r->bump, 249);
}

}  // namespace
}  // namespace vmr
