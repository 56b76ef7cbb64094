/*
 * Checks the two concentrated-liquidity decoders against fixture accounts: sizes on both sides of
 * the minimum, records with a foreign magic, and the value read from each field. Distinct fixture
 * values make a swapped or shifted offset show up as a mismatch.
 */
#include "core/accounts/cl_account.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::cl_pool_account;
using testing::cl_position_account;
using testing::decodes_as;
using testing::fixture_key;

TEST(ClPool, SizeMagicAndFields) {
  // One byte below the 112-byte minimum.
  EXPECT_TRUE(
      decodes_as(parse_cl_pool_account(cl_pool_account({}, 111).bytes()), Error::InvalidDataSize));
  // At 512 bytes the size test passes, so the position magic alone causes the refusal.
  EXPECT_TRUE(decodes_as(parse_cl_pool_account(cl_pool_account({}, 512).magic("CLPOSIT!").bytes()),
                         Error::InvalidDiscriminator));
  testing::ClPoolFields f;
  f.sqrt_price = std::numeric_limits<uint64_t>::max();
  // A value other than 0 or 1 shows that the flag is decoded as nonzero, not compared with 1.
  f.initialized = 3;
  // Exactly the minimum size, so the field at offset 104 is read up to the last byte.
  auto r = parse_cl_pool_account(cl_pool_account(f, 112).u8(79, 0x66).bytes());
  // Stops the test on a failed decode, before the result is dereferenced below.
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->base_pool, fixture_key(1));
  EXPECT_EQ(r->authority, fixture_key(2));
  EXPECT_EQ(r->tick_lower, -100);
  EXPECT_EQ(r->tick_upper, 200);
  EXPECT_EQ(r->current_tick, 50);
  EXPECT_TRUE(r->initialized);
  EXPECT_EQ(r->byte_79, 0x66);
  EXPECT_EQ(r->sqrt_price, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(r->liquidity, 777u);
  EXPECT_EQ(r->fee_growth_0, 3u);
  EXPECT_EQ(r->fee_growth_1, 4u);
}

TEST(ClPosition, SizeMagicFieldsAndWidth) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    // Empty when the decode must succeed.
    std::optional<Error> error;
  };
  const Case cases[] = {
      {"128 bytes", cl_position_account({}, 128).bytes(), {}},
      {"127 bytes", cl_position_account({}, 127).bytes(), Error::InvalidDataSize},
      {"a 256-byte lottery", testing::lottery_ext_account({}, 256).bytes(),
       Error::InvalidDiscriminator},
      {"a CL pool", cl_pool_account({}, 512).bytes(), Error::InvalidDiscriminator},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_cl_position_account(c.data);
    ASSERT_TRUE(decodes_as(r, c.error));
  }
  // This value has its high bit set and four different bytes, so a wrong byte order or width would
  // change it.
  auto r = parse_cl_position_account(cl_position_account().u32(76, 0xDEADBEEF).bytes());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->owner, fixture_key(3));
  EXPECT_EQ(r->cl_pool, fixture_key(4));
  // The tick bounds sit at the two ends of int16_t, which gives the widest possible range for the
  // width check.
  EXPECT_EQ(r->tick_lower, -32768);
  EXPECT_EQ(r->tick_upper, 32767);
  EXPECT_EQ(cl_position_width(*r), 65535);  // beyond 16 bits
  EXPECT_EQ(r->word_76, 0xDEADBEEFu);
  EXPECT_EQ(r->liquidity, 888u);
  EXPECT_EQ(r->fee_inside_0, 5u);
  EXPECT_EQ(r->fee_inside_1, 6u);
  EXPECT_EQ(r->tokens_owed_0, 7u);
  EXPECT_EQ(r->tokens_owed_1, 8u);
  EXPECT_EQ(r->created_at, 1'700'000'123);
}

}  // namespace
}  // namespace vmr
