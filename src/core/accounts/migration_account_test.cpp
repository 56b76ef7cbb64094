/*
 * Tests migration pool decoding and its text helpers on fixture accounts. The first two tests
 * build bytes, sometimes patch them at fixed offsets, and parse them; the last two fill a
 * MigrationPool directly, since flag words and type names depend on a single member.
 * parse_migration_list_slice is not exercised here.
 */
#include "core/accounts/migration_account.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::decodes_as;
using testing::fixture_key;
using testing::migration_pool_account;
using testing::MigrationFields;

// Covers the two refusals first, one byte too few and one wrong magic character, then checks the
// decoded fields on a full account.
TEST(MigrationPool, SizeMagicAndFields) {
  EXPECT_TRUE(decodes_as(parse_migration_pool_account(migration_pool_account().resize(511).bytes()),
                         Error::InvalidData));
  EXPECT_TRUE(
      decodes_as(parse_migration_pool_account(migration_pool_account().magic("MIGPOOL?").bytes()),
                 Error::InvalidDiscriminator));

  MigrationFields f;
  // The largest value shows that all 64 bits survive decoding.
  f.total_deposited_new = std::numeric_limits<uint64_t>::max();
  f.paused = 2;
  auto b = migration_pool_account(f);
  // The fixture fields do not cover these offsets by name, so they are patched in directly. Each
  // gets a different value, so that two swapped offsets would fail the checks below.
  b.u64(288, 21).key(296, fixture_key(0x61)).key(328, fixture_key(0x62)).u64(360, 22);
  b.key(368, fixture_key(0x63)).u64(400, 23).u8(509, 0x24);
  auto r = parse_migration_pool_account(b.bytes());
  ASSERT_TRUE(r.has_value());
  const MigrationPool& m = *r;
  EXPECT_EQ(m.authority, fixture_key(1));
  EXPECT_EQ(m.old_mint, fixture_key(2));
  EXPECT_EQ(m.new_mint, fixture_key(3));
  EXPECT_EQ(m.old_vault, fixture_key(4));
  EXPECT_EQ(m.new_vault, fixture_key(5));
  EXPECT_EQ(m.migration_type, 3);
  EXPECT_EQ(m.flags, 1);
  EXPECT_EQ(m.paused, 2);  // the byte as stored, not reduced to true/false
  EXPECT_EQ(m.bump, 248);
  EXPECT_EQ(m.old_decimals, 6);
  EXPECT_EQ(m.new_decimals, 9);
  EXPECT_EQ(m.start_time, 1'700'000'000);
  EXPECT_EQ(m.end_time, 1'800'000'000);
  EXPECT_EQ(m.params, (std::array<uint64_t, 5>{1, 2, 3, 4, 5}));
  EXPECT_EQ(m.total_migrated_old, 1'000u);
  EXPECT_EQ(m.total_migrated_new, 2'000u);
  EXPECT_EQ(m.fees_collected, 30u);
  EXPECT_EQ(m.user_count, 4u);
  EXPECT_EQ(m.tx_count, 5u);
  EXPECT_EQ(m.last_migrate_time, 1'750'000'000);
  EXPECT_EQ(m.total_deposited_new, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(m.word_288, 21u);
  EXPECT_EQ(m.key_296, fixture_key(0x61));
  EXPECT_EQ(m.key_328, fixture_key(0x62));
  EXPECT_EQ(m.word_360, 22u);
  EXPECT_EQ(m.key_368, fixture_key(0x63));
  EXPECT_EQ(m.word_400, 23u);
  EXPECT_EQ(migration_pool_name(m), "Old to New");
  EXPECT_EQ(migration_pool_description(m), "Swap the old token for the new one");
  EXPECT_EQ(m.referral_bps, 250);
  EXPECT_EQ(m.referral_levels, 3);
  EXPECT_EQ(m.l2_decay, 50);
  EXPECT_EQ(m.l3_decay, 25);
  EXPECT_EQ(m.byte_509, 0x24);
}

// The text fields need no terminator when full, so the reader must stop at the field's width as
// well as at a zero byte.
TEST(MigrationPool, NameAndDescriptionBounds) {
  MigrationFields full;
  full.name = "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN";  // 32, followed directly by the description
  full.description = "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD";  // 64
  // Offset 504 directly follows the description. Putting two letters there instead of a possible
  // zero byte makes a read past the 64 bytes show up as extra text.
  auto r = parse_migration_pool_account(migration_pool_account(full).u16(504, 0x4141).bytes());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(migration_pool_name(*r), full.name);
  EXPECT_EQ(migration_pool_description(*r), full.description);

  MigrationFields empty;
  // Zeroing just the first byte leaves the rest of the default text in place, so the empty result
  // proves that reading stops at the first zero.
  auto e = migration_pool_account(empty).u8(408, 0).u8(440, 0);
  auto r2 = parse_migration_pool_account(e.bytes());
  ASSERT_TRUE(r2.has_value());
  EXPECT_EQ(migration_pool_name(*r2), "");
  EXPECT_EQ(migration_pool_description(*r2), "");
}

// Checks word order, spacing and the silent bit 7.
TEST(MigrationPool, FlagWords) {
  struct Case {
    uint8_t flags;
    std::string_view text;
  };
  // Bit 7 must change nothing: 133 is 128 + 5 and reads like 5, 255 reads like 127, and 128 alone
  // still gives "none".
  const Case cases[] = {
      {0, "none"},
      {128, "none"},
      {5, "VEST BURN"},
      {133, "VEST BURN"},
      {64, "REF"},
      {127, "VEST DECAY BURN GATED WLCAP SOL REF"},
      {255, "VEST DECAY BURN GATED WLCAP SOL REF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    MigrationPool m;
    m.flags = c.flags;
    // Room for the 35 characters of the longest text plus the trailing blank written before it is
    // trimmed.
    std::array<char, 36> buf{};
    EXPECT_EQ(format_migration_flags(m, buf), c.text);
  }
  // Ties the published constant to the real output, so a longer or additional flag word fails
  // here.
  MigrationPool all;
  all.flags = 127;
  std::array<char, 36> buf{};
  EXPECT_EQ(format_migration_flags(all, buf).size(), kMigrationFlagsTextMax);
}

TEST(MigrationPool, TypeNames) {
  struct Case {
    uint8_t type;
    std::string_view name;
  };
  // Type 12 is the last named one; 13 is the first that must fall back, and 255 the largest
  // possible byte.
  const Case cases[] = {{0, "1:1 Simple"},        {3, "Vesting"},        {6, "Multi-Token Merge"},
                        {8, "Gated (Whitelist)"}, {12, "SOL-for-Token"}, {13, "Unknown"},
                        {255, "Unknown"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    MigrationPool m;
    m.migration_type = c.type;
    EXPECT_EQ(get_migration_type_name(m), c.name);
  }
}

}  // namespace
}  // namespace vmr
