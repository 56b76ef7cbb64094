// Liquidity instructions of a two-token pool: add, remove and single-sided add.
#include <gtest/gtest.h>

#include "pool/instructions.hpp"
#include "pool/instructions_test_fixture.hpp"

namespace vmr::testing {
namespace {

// Add and remove name the same nine accounts in the same order.
const std::vector<ExpectedAccount> kLiquidityAccounts = {
    {kPool, "w"},       {kVault0, "w"}, {kVault1, "w"}, {kLpMint, "w"},       {kUserToken0, "w"},
    {kUserToken1, "w"}, {kUserLp, "w"}, {kUser, "s"},   {kTokenProgram, "-"},
};

// Add and remove are compared with one shared account list, so a change to the order in only one
// of them fails its row.
TEST(LiquidityInstructions, MatchTheirLayouts) {
  const IxCase cases[] = {
      {"add: amount0, amount1, minimum LP",
       [](Instruction& ix) {
         // Three different amounts show any swap: 100000 is A08601, 200000 is 400D03 and 25000 is
         // A861, each padded with zeros to eight bytes.
         build_add_liquidity_ix(ix, kProgram, kPool, kVault0, kVault1, kLpMint, kUserToken0,
                                kUserToken1, kUserLp, kUser, kTokenProgram, 100000, 200000, 25000);
       },
       kLiquidityAccounts, "A9E5D1B3F8C4E7A2A086010000000000400D030000000000A861000000000000"},
      {"remove: LP amount, minimum token0, minimum token1",
       [](Instruction& ix) {
         // 1000 (E803) is the LP amount and leads; the minimums 50000 (50C3) and 7000 (581B)
         // follow.
         build_remove_liquidity_ix(ix, kProgram, kPool, kVault0, kVault1, kLpMint, kUserToken0,
                                   kUserToken1, kUserLp, kUser, kTokenProgram, 1000, 50000, 7000);
       },
       kLiquidityAccounts, "02F9C9752CBC542EE80300000000000050C3000000000000581B000000000000"},
      {"single-sided, side 1: the amount follows the side byte at offset 9",
       [](Instruction& ix) {
         // The amount has eight different bytes, so the expected 8877665544332211 proves both the
         // byte order and the start at offset 9. A field padded to offset 16 would not match.
         build_add_liquidity_single_ix(ix, kProgram, kPool, kVault1, kLpMint, kUserToken1, kUserLp,
                                       kUser, kTokenProgram, PoolSide::Token1, 0x1122334455667788,
                                       42);
       },
       {{kPool, "w"},
        {kVault1, "w"},
        {kLpMint, "w"},
        {kUserToken1, "w"},
        {kUserLp, "w"},
        {kUser, "s"},
        {kTokenProgram, "-"}},
       "E6122E3C4E8BC9510188776655443322112A00000000000000"},
      {"single-sided, side 0, no minimum LP",
       [](Instruction& ix) {
         // Side 0 must still write its byte: the data stays 25 bytes long, with 00 before the
         // amount 1 and eight zero bytes for the minimum.
         build_add_liquidity_single_ix(ix, kProgram, kPool, kVault0, kLpMint, kUserToken0, kUserLp,
                                       kUser, kTokenProgram, PoolSide::Token0, 1, 0);
       },
       {{kPool, "w"},
        {kVault0, "w"},
        {kLpMint, "w"},
        {kUserToken0, "w"},
        {kUserLp, "w"},
        {kUser, "s"},
        {kTokenProgram, "-"}},
       "E6122E3C4E8BC9510001000000000000000000000000000000"},
  };
  run_ix_cases(cases);
}

}  // namespace
}  // namespace vmr::testing
