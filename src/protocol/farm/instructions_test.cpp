// The farm instructions against their layout tables: tag, data fields, and every account in order
// with its signer and writable flags.
#include "protocol/farm/instructions.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/crypto.hpp"
#include "core/well_known.hpp"
#include "pool/instructions_test_fixture.hpp"

namespace vmr::testing {
namespace {

// Keys of the farm's own accounts; the pool fixture gives the program, pool, payer and LP keys.
constexpr Pubkey kFarm = test_key(0x21);
// The seeds differ from key to key, so a builder that swaps two of these accounts no longer
// matches the expected list.
constexpr Pubkey kRewardMint = test_key(0x22);
constexpr Pubkey kLpVault = test_key(0x23);
constexpr Pubkey kRewardVault = test_key(0x24);
constexpr Pubkey kPosition = test_key(0x25);
constexpr Pubkey kUserReward = test_key(0x26);

TEST(FarmInstructions, MatchTheirLayouts) {
  // Shared by the two lock cases and the claim-unlocked case, so a change to this order has to
  // hold for both instructions.
  const std::vector<ExpectedAccount> lock_accounts = {
      {kPosition, "w"}, {kFarm, "w"}, {kPayer, "sw"}, {kSystemProgramId, "-"}};
  // A case holds a title, a call to the builder, the expected accounts and the expected data in
  // hex. In the flags "s" is signer, "w" is writable and "-" is neither. Integers are
  // little-endian: the rate 1,000,000 is 0x0F4240 and reads 40420F0000000000.
  const IxCase cases[] = {
      {"create farm: rate, start, end, then bump and rent of farm, LP vault, reward vault",
       [](Instruction& ix) {
         CreateFarmAccounts a{kFarm,   kPool,        kRewardMint, kPayer, kLpVault,
                              kLpMint, kRewardVault, 253,         252,    251};
         // The end lies 2,592,000 seconds after the start, which is 30 days. The bumps 253, 252
         // and 251 show up as FD, FC and FB, each ahead of its own account's rent, so a mixed-up
         // pair is visible.
         build_create_farm_ix(ix, kProgram, a, 1'000'000, 1'700'000'000, 1'702'592'000);
       },
       {{kFarm, "w"},
        {kPool, "-"},
        {kRewardMint, "-"},
        {kPayer, "sw"},
        {kSystemProgramId, "-"},
        {kLpVault, "w"},
        {kLpMint, "-"},
        {kTokenProgramId, "-"},
        {kRewardVault, "w"}},
       "5C3D1A2F8E0C7B6D"
       "40420F0000000000"
       "00F1536500000000"
       "007E7B6500000000"
       "FD"
       "80561A0000000000"
       "FC"
       "F01D1F0000000000"
       "FB"
       "F01D1F0000000000"},
      {"stake: 1,000,000,000 with bump 254, then the position's rent",
       [](Instruction& ix) {
         // 1,000,000,000 is 0x3B9ACA00, hence 00CA9A3B and four zero bytes; bump 254 follows as
         // the single byte FE.
         build_farm_stake_ix(ix, kProgram, kPosition, kFarm, kUserLp, kLpVault, kPayer,
                             1'000'000'000, 254);
       },
       {{kPosition, "w"},
        {kFarm, "w"},
        {kUserLp, "w"},
        {kLpVault, "w"},
        {kPayer, "sw"},
        {kTokenProgramId, "-"},
        {kSystemProgramId, "-"}},
       "F7E2B9C3A7E1D4F8"
       "00CA9A3B00000000"
       "FE"
       "00CA170000000000"},
      {"unstake: the pool read-only, the owner signs without being writable",
       [](Instruction& ix) {
         // The largest amount fills all eight bytes with FF, so a builder that narrowed the value
         // would fail here.
         build_farm_unstake_ix(ix, kProgram, kPosition, kFarm, kPool, kUserLp, kLpVault, kPayer,
                               UINT64_MAX);
       },
       {{kPosition, "w"},
        {kFarm, "w"},
        {kPool, "-"},
        {kUserLp, "w"},
        {kLpVault, "w"},
        {kPayer, "s"},
        {kTokenProgramId, "-"}},
       "BCF8344E65BF6641FFFFFFFFFFFFFFFF"},
      {"claim: the tag alone",
       [](Instruction& ix) {
         build_farm_claim_ix(ix, kProgram, kPosition, kFarm, kPool, kRewardVault, kUserReward,
                             kPayer);
       },
       {{kPosition, "w"},
        {kFarm, "w"},
        {kPool, "-"},
        {kRewardVault, "w"},
        {kUserReward, "w"},
        {kPayer, "s"},
        {kTokenProgramId, "-"}},
       "9BECD6E0B7625707"},
      {"lock: amount, then the duration in seconds",
       [](Instruction& ix) {
         // 604,800 is 0x093A80, written 803A09 and padded to eight bytes.
         build_farm_lock_ix(ix, kProgram, kPosition, kFarm, kPayer, 5, 604'800);
       },
       lock_accounts, "EC8C025F0183FBFE0500000000000000803A090000000000"},
      {"lock: a negative duration travels in two's complement",
       [](Instruction& ix) { build_farm_lock_ix(ix, kProgram, kPosition, kFarm, kPayer, 1, -1); },
       lock_accounts, "EC8C025F0183FBFE0100000000000000FFFFFFFFFFFFFFFF"},
      {"claim unlocked: the lock's accounts, the tag alone",
       [](Instruction& ix) {
         build_farm_claim_unlocked_ix(ix, kProgram, kPosition, kFarm, kPayer);
       },
       lock_accounts, "1E8BE85CF49385CA"},
  };
  run_ix_cases(cases);
}

// Recomputes each tag from its text, so a mistyped constant fails even if the layout cases above
// were written with the same mistake.
TEST(FarmInstructions, LockTagsAreTheirNamesDigests) {
  struct Case {
    const char* text;
    uint64_t tag;
  };
  for (const Case& c : {Case{"global:lock_lp", kFarmLockTag},
                        Case{"global:claim_unlocked_lp", kFarmClaimUnlockedTag}}) {
    SCOPED_TRACE(c.text);
    // The string_view ends before the terminating zero, which must stay out of the hash.
    const Sha256Digest digest = sha256(std::string_view(c.text));
    uint64_t le = 0;
    // The first digest byte becomes the lowest: EC 8C at the start gives 0x8CEC in the low 16
    // bits. The cast comes before the shift because a byte would otherwise promote to int, too
    // narrow for shifts up to 56.
    for (size_t i = 0; i < 8; ++i) le |= static_cast<uint64_t>(digest[i]) << (8 * i);
    EXPECT_EQ(le, c.tag);
  }
}

}  // namespace
}  // namespace vmr::testing
