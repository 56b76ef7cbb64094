/*
 * Tests the N-token pool parser and the clamped token count. Fixture accounts are resized,
 * re-marked or filled with patterns, then parsed. The cases separate what is required, 2,048
 * bytes, from what is decoded, and the raw token byte from the count that may be used as an index.
 */
#include "core/accounts/npool_account.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::decodes_as;
using testing::fixture_key;
using testing::npool_account;
using testing::NPoolFields;

// The size is a minimum, so 3,000 bytes pass while 2,047 fail.
TEST(NPoolAccount, SizeAndMagicChecks) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    std::optional<Error> error;
  };
  const Case cases[] = {
      {"exactly 2048", npool_account().bytes(), {}},
      {"longer", npool_account().resize(3000).bytes(), {}},
      {"2047 bytes", npool_account().resize(2047).bytes(), Error::InvalidDataSize},
      {"1880 bytes: all that is decoded, still short", npool_account().resize(1880).bytes(),
       Error::InvalidDataSize},
      {"a pool account's magic", npool_account().magic("POOLSWAP").bytes(),
       Error::InvalidDiscriminator},
      {"a two-token pool's size", npool_account().resize(1024).bytes(), Error::InvalidDataSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(decodes_as(parse_npool_account(c.data), c.error));
  }
}

TEST(NPoolAccount, DecodesFieldsAndArrays) {
  NPoolFields f;
  // Not 1, so the flag must come from a non-zero test.
  f.paused = 2;
  f.lp_supply = std::numeric_limits<uint64_t>::max();
  auto b = npool_account(f);
  // The two patterns meet at 688 + 1192 = 1880. If the tail were copied from the wrong start or
  // ran too far, its first or last byte would not be 0x3C.
  b.fill(688, 1192, 0x3C).fill(1880, 168, 0x4D);
  auto r = parse_npool_account(b.bytes());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->authority, fixture_key(1));
  EXPECT_EQ(r->n_tokens, 3);
  EXPECT_TRUE(r->paused);
  EXPECT_EQ(r->bump, 250);
  EXPECT_EQ(r->amp, 50u);
  EXPECT_EQ(r->fee_bps, 10u);
  EXPECT_EQ(r->admin_fee, 20u);
  EXPECT_EQ(r->lp_supply, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(r->lp_mint, fixture_key(9));
  // All eight slots are checked although n_tokens is 3, because the parser copies unused entries
  // too. Mints, vaults and balances use separate value ranges, so mixing up the arrays would fail.
  for (size_t i = 0; i < kNPoolMaxTokens; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r->mints[i], fixture_key(static_cast<uint8_t>(0x20 + i)));
    EXPECT_EQ(r->vaults[i], fixture_key(static_cast<uint8_t>(0x40 + i)));
    EXPECT_EQ(r->balances[i], 1000 * (i + 1));
  }
  EXPECT_EQ(r->tail_688.front(), 0x3C);
  EXPECT_EQ(r->tail_688.back(), 0x3C);  // byte 1879; 1880 onwards is not carried
}

// An odd count is not a decoding error: the parser accepts it and leaves the limit to
// npool_token_count.
TEST(NPoolAccount, TokenCountIsClampedToEight) {
  struct Case {
    uint8_t raw;
    size_t count;
  };
  // 8 is the last value returned unchanged and 9 the first one reduced; 0 stays 0, as there is no
  // lower bound.
  const Case cases[] = {{0, 0}, {2, 2}, {8, 8}, {9, 8}, {255, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    NPoolFields f;
    f.n_tokens = c.raw;
    auto r = parse_npool_account(npool_account(f).bytes());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->n_tokens, c.raw);  // the record keeps the raw byte
    EXPECT_EQ(npool_token_count(*r), c.count);
  }
}

}  // namespace
}  // namespace vmr
