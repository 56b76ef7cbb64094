// Swap instructions of a two-token pool: both directions, the direction switch and the
// farm-tracked swap, against the byte layouts of the swap tables.
#include <gtest/gtest.h>

#include "pool/instructions.hpp"
#include "pool/instructions_test_fixture.hpp"

namespace vmr::testing {
namespace {

// The seven accounts every plain swap names, in pool order whatever the direction.
const std::vector<ExpectedAccount> kSwapAccounts = {
    {kPool, "w"},       {kVault0, "w"}, {kVault1, "w"},       {kUserToken0, "w"},
    {kUserToken1, "w"}, {kUser, "s"},   {kTokenProgram, "-"},
};

// Works on a copy, so the shared list of plain swap accounts stays at seven entries. The farm
// state goes last, matching slot 7 of build_farm_swap_ix.
std::vector<ExpectedAccount> farm_accounts() {
  auto accounts = kSwapAccounts;
  accounts.push_back({kFarmState, "w"});
  return accounts;
}

TEST(SwapInstructions, MatchTheirLayouts) {
  const IxCase cases[] = {
      {"0to1: tag 2A4EF1E0B7F22A64, amount in, minimum out",
       [](Instruction& ix) {
         // The input amount has eight different bytes, so a wrong byte order shows: it must come
         // out as 08 07 down to 01. The minimum 1000000 is 0x0F4240 and starts 40 42 0F.
         build_swap_0to1_ix(ix, kProgram, kPool, kVault0, kVault1, kUserToken0, kUserToken1, kUser,
                            kTokenProgram, 0x0102030405060708, 1000000);
       },
       kSwapAccounts, "2A4EF1E0B7F22A64080706050403020140420F0000000000"},
      {"1to0: tag C8C475AC1B130E3A, same account order",
       [](Instruction& ix) {
         // The largest minimum fills all eight bytes with FF, which would expose a value cut to a
         // narrower type.
         build_swap_1to0_ix(ix, kProgram, kPool, kVault0, kVault1, kUserToken0, kUserToken1, kUser,
                            kTokenProgram, 5, UINT64_MAX);
       },
       kSwapAccounts, "C8C475AC1B130E3A0500000000000000FFFFFFFFFFFFFFFF"},
      {"build_swap_ix picks the 0to1 tag",
       [](Instruction& ix) {
         // The arguments repeat the first row, so the switch must give the very bytes of the
         // direct 0to1 builder.
         build_swap_ix(ix, kProgram, SwapDirection::ZeroToOne, kPool, kVault0, kVault1, kUserToken0,
                       kUserToken1, kUser, kTokenProgram, 0x0102030405060708, 1000000);
       },
       kSwapAccounts, "2A4EF1E0B7F22A64080706050403020140420F0000000000"},
      {"build_swap_ix picks the 1to0 tag",
       [](Instruction& ix) {
         // Same inputs as the direct 1to0 row; only the direction argument selects the other tag.
         build_swap_ix(ix, kProgram, SwapDirection::OneToZero, kPool, kVault0, kVault1, kUserToken0,
                       kUserToken1, kUser, kTokenProgram, 5, UINT64_MAX);
       },
       kSwapAccounts, "C8C475AC1B130E3A0500000000000000FFFFFFFFFFFFFFFF"},
      {"farm swap 0to1: indexes 0 1, deadline after the amounts",
       [](Instruction& ix) {
         // After the tag come 00 01, then 1000 as E8 03, 995 as E3 03 and the deadline 0x6553F22C
         // as 2C F2 53 65, each padded with zeros to eight bytes.
         build_farm_swap_ix(ix, kProgram, SwapDirection::ZeroToOne, kPool, kVault0, kVault1,
                            kUserToken0, kUserToken1, kUser, kTokenProgram, kFarmState, 1000, 995,
                            1700000300);
       },
       farm_accounts(), "C88775E1919EC6820001E803000000000000E3030000000000002CF2536500000000"},
      {"farm swap 1to0: indexes 1 0, a negative deadline in two's complement",
       [](Instruction& ix) {
         // The index bytes turn to 01 00 while the accounts stay in place. The deadline -2 becomes
         // FE followed by seven FF bytes, so the sign must survive the full 64-bit width.
         build_farm_swap_ix(ix, kProgram, SwapDirection::OneToZero, kPool, kVault0, kVault1,
                            kUserToken0, kUserToken1, kUser, kTokenProgram, kFarmState, 7, 6, -2);
       },
       farm_accounts(), "C88775E1919EC682010007000000000000000600000000000000FEFFFFFFFFFFFFFF"},
  };
  run_ix_cases(cases);
}

}  // namespace
}  // namespace vmr::testing
