/*
 * Checks the farm and farm-position decoders on fixture accounts. Each test first runs a table of
 * size and magic cases, then decodes a record with chosen values and compares its fields one by
 * one.
 */
#include "core/accounts/farm_account.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::decodes_as;
using testing::farm_account;
using testing::fixture_key;
using testing::user_farm_account;

TEST(FarmAccount, SizeMagicAndFields) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    std::optional<Error> error;
  };
  const Case cases[] = {
      {"exactly 120", farm_account().bytes(), {}},
      {"119", farm_account().resize(119).bytes(), Error::InvalidDataSize},
      {"position magic", farm_account().magic("UFARMSWA").bytes(), Error::InvalidDiscriminator},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_farm_account(c.data);
    ASSERT_TRUE(decodes_as(r, c.error));
  }
  testing::FarmFields f;
  // The largest uint64_t would be altered by any narrower or signed intermediate.
  f.reward_rate = std::numeric_limits<uint64_t>::max();
  // A negative time shows that the field is read as signed; read as unsigned and kept wide, it
  // would be a huge positive number.
  f.start_time = -1;
  auto r = parse_farm_account(farm_account(f).bytes());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->pool, fixture_key(1));
  EXPECT_EQ(r->reward_mint, fixture_key(2));
  EXPECT_EQ(r->reward_rate, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(r->start_time, -1);
  EXPECT_EQ(r->end_time, 1'800'000'000);
  EXPECT_EQ(r->total_staked, 5'000'000u);
  EXPECT_EQ(r->acc_reward_per_share, 123'456u);
  EXPECT_EQ(r->last_update, 1'750'000'000);
}

TEST(UserFarmPosition, SizeMagicAndFields) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    std::optional<Error> error;
  };
  const Case cases[] = {
      {"exactly 96", user_farm_account().bytes(), {}},
      {"95", user_farm_account().resize(95).bytes(), Error::InvalidDataSize},
      {"farm magic", user_farm_account().magic("FARMSWAP").bytes(), Error::InvalidDiscriminator},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_user_farm_position_account(c.data);
    ASSERT_TRUE(decodes_as(r, c.error));
  }
  testing::UserFarmFields f;
  // Set explicitly, because 0 in this field has the special meaning of not locked.
  f.locked_until = 1'900'000'000;
  auto r = parse_user_farm_position_account(user_farm_account(f).bytes());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->farm, fixture_key(3));
  EXPECT_EQ(r->owner, fixture_key(4));
  EXPECT_EQ(r->staked, 42'000u);
  EXPECT_EQ(r->reward_debt, 17u);
  EXPECT_EQ(r->locked_until, 1'900'000'000);
}

}  // namespace
}  // namespace vmr
