// The registry account reader against bytes laid out field by field.
#include "protocol/registry/registry_account.hpp"

#include <gtest/gtest.h>

#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::AccountBuilder;
using testing::fixture_key;

TEST(PoolRegistryAccount, ReadsAuthorityCountAndTheWholeEntries) {
  // Two whole entries, then five bytes of a third.
  AccountBuilder b(82 + 32 * 2 + 5);
  b.magic("REGISTRY").key(8, fixture_key(1)).u16(80, 0x0103);
  b.fill(40, 40, 0xEE);  // the bytes between the authority and the count are not read
  b.key(82, fixture_key(2)).key(114, fixture_key(3)).fill(146, 5, 0x77);
  auto account = parse_pool_registry_account(b.bytes());
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(account->authority, fixture_key(1));
  EXPECT_EQ(account->pool_count, 0x0103);
  ASSERT_EQ(account->entries.size(), 2u);
  EXPECT_EQ(account->entries[0], fixture_key(2));
  EXPECT_EQ(account->entries[1], fixture_key(3));
}

TEST(PoolRegistryAccount, EightyTwoBytesIsTheSmallestRegistry) {
  AccountBuilder b(82);
  b.u16(80, 7);  // a count with no entry stored
  auto header_only = parse_pool_registry_account(b.bytes());
  ASSERT_TRUE(header_only.has_value());
  EXPECT_EQ(header_only->pool_count, 7);
  EXPECT_TRUE(header_only->entries.empty());
  b.resize(81);
  auto short_data = parse_pool_registry_account(b.bytes());
  ASSERT_FALSE(short_data.has_value());
  EXPECT_EQ(short_data.error(), Error::InvalidDataSize);
  // The magic is not checked: any owner-checked account of 82 bytes reads.
  EXPECT_TRUE(parse_pool_registry_account(AccountBuilder(82).bytes()).has_value());
}

}  // namespace
}  // namespace vmr
