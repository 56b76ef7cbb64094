/*
 * Pins the derived addresses and bumps to known values. A changed seed text, key order or token
 * program alters the result and fails a comparison here.
 */
#include "protocol/migrate/addresses.hpp"

#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::fixture_key;

// Expected addresses and bumps computed by an independent Solana implementation for the built-in
// program id and fixture keys.
TEST(MigrationAddresses, MatchIndependentDerivations) {
  const Pubkey& program = default_program_id();
  struct Case {
    const char* what;
    Result<ProgramAddress> got;
    const char* address;
    uint8_t bump;
  };
  // The derivations run while this array is built, before the loop looks at them. The bump search
  // starts at 255 and counts down, so 254 means one candidate was rejected and 249 means six were.
  const Case cases[] = {
      {"pool", derive_migration_pool_pda(program, fixture_key(2), fixture_key(3)),
       "4J13ZLjMfzSqQGrKm2ouJJkEvp9JZ3fHc5NUFmPW2a5T", 255},
      // The mints' order is part of the address.
      {"pool, mints swapped", derive_migration_pool_pda(program, fixture_key(3), fixture_key(2)),
       "6m9HTZz9qk8GGqnjrxQ53y8cyvBG6gkk6mgdiChmuGVt", 255},
      {"claim record", derive_migration_claim_pda(program, fixture_key(0x61), fixture_key(0x11)),
       "8nJcPsgDr35eygehSZsacRJjZEEuVfCoqeyDPVctyfPD", 255},
      {"referral link", derive_reflink_pda(program, fixture_key(0x61), fixture_key(0x22)),
       "J66DWF5jNqjcdLY4nWwpoMSwiX4z9CS3PeJRNsk62o5d", 254},
      {"config", derive_migconfig_pda(program, fixture_key(3)),
       "DUYJrGcfey24vudD9evmoHBhVu3DG9beqtNVF79EQUaJ", 249},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Must stop the test on failure, since the next lines dereference the result.
    ASSERT_TRUE(c.got.has_value());
    EXPECT_EQ(to_base58(c.got->address), c.address);
    EXPECT_EQ(c.got->bump, c.bump);
  }
}

TEST(MigrationAddresses, TokenAccountsUseSplToken) {
  // 0x61 is the key that stands for the pool in the cases above, so this is the address of a
  // pool's vault.
  auto ata = derive_migration_token_account(fixture_key(0x61), fixture_key(2));
  ASSERT_TRUE(ata.has_value());
  EXPECT_EQ(to_base58(*ata), "HbzVVeR315RFB7qwUd1Z3p1uBRnB7LdsWwynCUEFXSGN");
}

}  // namespace
}  // namespace vmr
