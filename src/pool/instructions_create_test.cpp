// Creation and set-up instructions: createpool, the three init instructions of a two-token pool
// and the two registrations that complete an N-token pool.
#include <gtest/gtest.h>

#include "core/pda.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/instructions_test_fixture.hpp"

namespace vmr::testing {
namespace {

// Covers the builders that bring a pool into being, with attention to which accounts are writable:
// the init steps mark the vault or mint "w", the N-token registrations mark it "-".
TEST(CreateInstructions, MatchTheirLayouts) {
  const IxCase cases[] = {
      {"createpool: amp, bump, the pool account's rent 8017920",
       [](Instruction& ix) {
         // After the tag, amp 1000 gives E803000000000000, bump 254 gives FE and the rent 8017920
         // gives 00587A0000000000. The rent is not an argument, so this row also pins the
         // constant.
         build_create_pool_ix(ix, kProgram, kPool, kMint0, kMint1, kPayer, kSystem, 1000, 254);
       },
       {{kPool, "w"}, {kMint0, "-"}, {kMint1, "-"}, {kPayer, "sw"}, {kSystem, "-"}},
       "F9E3A7C8D1E4B9F2E803000000000000FE00587A0000000000"},
      {"init vault0",
       [](Instruction& ix) { build_init_vault0_ix(ix, kProgram, kPool, kVault0, kPayer, kSystem); },
       {{kPool, "w"}, {kVault0, "w"}, {kPayer, "sw"}, {kSystem, "-"}},
       "9F4A3E0F0D3B8C5E"},
      {"init vault1",
       [](Instruction& ix) { build_init_vault1_ix(ix, kProgram, kPool, kVault1, kPayer, kSystem); },
       {{kPool, "w"}, {kVault1, "w"}, {kPayer, "sw"}, {kSystem, "-"}},
       "8A5E2D3B1C9F4E7A"},
      {"init LP mint",
       [](Instruction& ix) {
         build_init_lp_mint_ix(ix, kProgram, kPool, kLpMint, kPayer, kSystem);
       },
       {{kPool, "w"}, {kLpMint, "w"}, {kPayer, "sw"}, {kSystem, "-"}},
       "F2E7B8C5A3E9D1F4"},
      {"register N-pool vault 3: the vault is read-only",
       [](Instruction& ix) {
         // The index 3 is the ninth and last byte of the data, 03.
         build_register_npool_vault_ix(ix, kProgram, kPool, kVault0, kPayer, 3);
       },
       {{kPool, "w"}, {kVault0, "-"}, {kPayer, "sw"}},
       "0101766E74696E6903"},
      {"register N-pool LP mint",
       [](Instruction& ix) {
         build_register_npool_lp_mint_ix(ix, kProgram, kPool, kLpMint, kPayer);
       },
       {{kPool, "w"}, {kLpMint, "-"}, {kPayer, "sw"}},
       "74696E696D6C706E"},
  };
  run_ix_cases(cases);
}

// Checks the vault address against an independent derivation of the associated token account, with
// the pool as owner.
TEST(CreateInstructions, PoolVaultIsThePoolsTokenAccount) {
  const Pubkey pool = test_key(0x41);
  // The wrapped SOL mint is included to show that the native token gets the same derivation as an
  // ordinary mint.
  const Pubkey mints[] = {test_key(0x42), kWrappedSolMint};
  for (const Pubkey& mint : mints) {
    auto vault = derive_pool_vault(pool, mint);
    // A fatal assertion, because the next lines dereference the result.
    ASSERT_TRUE(vault.has_value());
    EXPECT_EQ(*vault, derive_ata(pool, mint, kTokenProgramId).value());
    // Token-2022 gives another account: the vault is fixed to SPL Token.
    EXPECT_NE(*vault, derive_ata(pool, mint, kToken2022ProgramId).value());
  }
}

}  // namespace
}  // namespace vmr::testing
