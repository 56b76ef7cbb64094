// The AI fee instructions of the `aifee` commands to exact bytes.
#include "protocol/aifee/instructions.hpp"

#include <gtest/gtest.h>

#include "core/well_known.hpp"
#include "support/instruction_expect.hpp"

namespace vmr {
namespace {

using testing::instruction_matches;
using testing::test_key;

TEST(AiFeeInstructions, InitCreatesTheManagerPaidByTheSigner) {
  const Pubkey program = test_key(0xEE);
  Instruction ix;
  // Filling the data with 0x5A first makes a byte the builder fails to write stand out instead of
  // passing as a zero.
  ix.data.fill(0x5A);
  build_aifee_init_ix(ix, program, test_key(1), test_key(2), test_key(3));
  // The expected data is the tag with its bytes reversed: 0x696E697461696665 is stored from 65 up
  // to 69.
  EXPECT_TRUE(instruction_matches(
      ix, program,
      {{test_key(1), "w"}, {test_key(2), "w"}, {test_key(3), "sw"}, {kSystemProgramId, "-"}},
      "6566696174696E69"));
}

TEST(AiFeeInstructions, UpdateAndConfigCarrySixteenBitFees) {
  const Pubkey program = test_key(0xEE);
  const std::vector<testing::ExpectedAccount> accounts = {
      {test_key(1), "w"}, {test_key(2), "w"}, {test_key(3), "s"}};
  Instruction ix;
  ix.data.fill(0x5A);
  // 0xFFFE needs both bytes, so a fee cut to 8 bits or stored high byte first would not match
  // FEFF.
  build_aifee_update_ix(ix, program, test_key(1), test_key(2), test_key(3), 0xFFFE);
  EXPECT_TRUE(instruction_matches(ix, program, accounts,
                                  "6565666961647075"
                                  "FEFF"));
  // Reuses the filled instruction, so the old accounts and data must be replaced. Different
  // bounds, 5 and 0x0102, reveal a swapped pair.
  build_aifee_config_ix(ix, program, test_key(1), test_key(2), test_key(3), 5, 0x0102);
  EXPECT_TRUE(instruction_matches(ix, program, accounts,
                                  "6565666961676663"
                                  "0500"
                                  "0201"));
}

}  // namespace
}  // namespace vmr
