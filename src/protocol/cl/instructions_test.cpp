// The concentrated-liquidity builders and addresses against the layout tables: tags, fields,
// account order and flags; negative ticks in two's complement and liquidity low half first.
#include "protocol/cl/instructions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/well_known.hpp"
#include "support/instruction_expect.hpp"

namespace vmr::testing {
namespace {

// Differs from the account keys used in the cases, so a program id written into an account slot
// would not match.
constexpr Pubkey kClProgram = test_key(0xEE);
// The keys are numbered in field order, from 1 for the pool to 8 for the user, so two exchanged
// accounts show up as exchanged numbers.
const ClPositionAccounts kPositionAccounts{test_key(1), test_key(2), test_key(3), test_key(4),
                                           test_key(5), test_key(6), test_key(7), test_key(8)};
// Reuses the numbers of the position accounts and skips 3, the position, which a swap does not
// take.
const ClSwapAccounts kSwapAccounts{test_key(1), test_key(2), test_key(4), test_key(5),
                                   test_key(6), test_key(7), test_key(8)};

// Expected list for mint, burn and collect alike. It is written out by hand rather than taken from
// the builder, so a changed order or flag there fails the test.
const std::vector<ExpectedAccount> kNineAccounts = {
    {test_key(1), "w"}, {test_key(2), "w"}, {test_key(3), "w"},
    {test_key(4), "w"}, {test_key(5), "w"}, {test_key(6), "w"},
    {test_key(7), "w"}, {test_key(8), "s"}, {kTokenProgramId, "-"},
};

// One builder call with the accounts and data bytes it must produce. The build step is a
// std::function because one of the lambdas captures a local value.
struct ClCase {
  const char* name;
  std::function<void(Instruction&)> build;
  std::vector<ExpectedAccount> accounts;
  const char* data_hex;
};

// A record left over from a larger instruction, so a builder that fills only part of it shows.
Instruction used_cl_record() {
  Instruction ix;
  ix.program_id = test_key(0x99);
  // Both lengths start at their maximum and the slots are filled with writable signers, so a
  // builder that forgot to set a length or a flag would leave visible remains.
  ix.account_count = kMaxInstructionAccounts;
  ix.data_len = kMaxInstructionData;
  ix.accounts.fill(AccountMeta::writable_signer(test_key(0x98)));
  ix.data.fill(0x5A);
  return ix;
}

// Runs each builder on a dirty record and compares program id, accounts and data with literal
// values. The hex is in wire order, so the tags read backwards compared with their constants.
TEST(ClInstructions, MatchTheirLayouts) {
  // The halves are 3 and 5, both non-zero and different, so a lost high half or a wrong order
  // changes the bytes.
  const u128 above_u64 = (static_cast<u128>(3) << 64) | 5;
  const ClCase cases[] = {
      {"init: pool, CL state, authority signing, System program; the tag alone",
       [](Instruction& ix) {
         // The authority is key 9, apart from the user key 8 of the other cases.
         build_cl_init_ix(ix, kClProgram, test_key(1), test_key(2), test_key(9));
       },
       {{test_key(1), "w"}, {test_key(2), "w"}, {test_key(9), "s"}, {kSystemProgramId, "-"}},
       "01016C6F6F706C63"},
      {"mint: negative lower tick in two's complement, amounts and minimums",
       [](Instruction& ix) {
         // -500 is 0xFFFFFE0C, hence 0C FE FF FF, and 500 is 0x1F4. The four u64 values all
         // differ, so two exchanged fields cannot pass unnoticed.
         build_cl_mint_ix(ix, kClProgram, kPositionAccounts,
                          {-500, 500, 1'000'000'000, 7, 1, UINT64_MAX});
       },
       kNineAccounts,
       "0101746E696D6C63"
       "0CFEFFFF"
       "F4010000"
       "00CA9A3B00000000"
       "0700000000000000"
       "0100000000000000"
       "FFFFFFFFFFFFFFFF"},
      {"mint: the extreme ticks",
       [](Instruction& ix) {
         // INT32_MIN is 0x80000000 and INT32_MAX is 0x7FFFFFFF, the two ends where a wrong sign
         // conversion would show. The 64 zero digits are the four u64 fields.
         build_cl_mint_ix(ix, kClProgram, kPositionAccounts, {INT32_MIN, INT32_MAX, 0, 0, 0, 0});
       },
       kNineAccounts,
       "0101746E696D6C63"
       "00000080"
       "FFFFFF7F"
       "0000000000000000000000000000000000000000000000000000000000000000"},
      {"burn: liquidity above 2^64 goes low half first",
       [&](Instruction& ix) {
         // min0 is 9 and min1 is 0 here, while the next case has 0 and 2, so each minimum is seen
         // non-zero in its own place.
         build_cl_burn_ix(ix, kClProgram, kPositionAccounts, above_u64, 9, 0);
       },
       kNineAccounts,
       "01016E7275626C63"
       "0500000000000000"
       "0300000000000000"
       "0900000000000000"
       "0000000000000000"},
      {"burn: the largest liquidity",
       [](Instruction& ix) {
         // All 128 bits are set, so a half cut short would leave something other than sixteen FF
         // bytes.
         build_cl_burn_ix(ix, kClProgram, kPositionAccounts, ~static_cast<u128>(0), 0, 2);
       },
       kNineAccounts,
       "01016E7275626C63"
       "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
       "0000000000000000"
       "0200000000000000"},
      {"collect: the nine accounts, the tag alone",
       [](Instruction& ix) { build_cl_collect_ix(ix, kClProgram, kPositionAccounts); },
       kNineAccounts, "63656C6C6F636C63"},
      {"swap 0to1: direction byte 1",
       [](Instruction& ix) {
         // 90'000'000 is 0x055D4A80, which gives 80 4A 5D 05 and four zero bytes.
         build_cl_swap_ix(ix, kClProgram, kSwapAccounts, 1'000'000'000, 90'000'000, true);
       },
       {{test_key(1), "w"},
        {test_key(2), "w"},
        {test_key(4), "w"},
        {test_key(5), "w"},
        {test_key(6), "w"},
        {test_key(7), "w"},
        {test_key(8), "s"},
        {kTokenProgramId, "-"}},
       "0101706177736C63"
       "00CA9A3B00000000"
       "804A5D0500000000"
       "01"},
      {"swap 1to0: direction byte 0",
       [](Instruction& ix) { build_cl_swap_ix(ix, kClProgram, kSwapAccounts, 5, 0, false); },
       {{test_key(1), "w"},
        {test_key(2), "w"},
        {test_key(4), "w"},
        {test_key(5), "w"},
        {test_key(6), "w"},
        {test_key(7), "w"},
        {test_key(8), "s"},
        {kTokenProgramId, "-"}},
       "0101706177736C63"
       "0500000000000000"
       "0000000000000000"
       "00"},
  };
  for (const ClCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh dirty record for each case, so nothing one builder wrote can help the next one pass.
    Instruction ix = used_cl_record();
    c.build(ix);
    EXPECT_TRUE(instruction_matches(ix, kClProgram, c.accounts, c.data_hex));
  }
}

// Compares the derived addresses with seeds assembled by hand, then changes one input at a time to
// show that it alters the address.
TEST(ClAddresses, SeedsAsTheRulesGiveThem) {
  const Pubkey pool = test_key(0x11), owner = test_key(0x22);
  // Spelled as single characters without a terminating zero, so a text seed that included one
  // would give another address.
  const uint8_t cl_state_text[] = {'c', 'l', '_', 's', 't', 'a', 't', 'e'};
  const PdaSeed state_seeds[] = {PdaSeed::bytes(cl_state_text), PdaSeed::key(pool)};
  auto state = derive_cl_state_pda(kClProgram, pool);
  // Stops the test on a failed derivation, before the result is dereferenced below.
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->address, find_program_address(state_seeds, kClProgram)->address);
  EXPECT_EQ(state->bump, find_program_address(state_seeds, kClProgram)->bump);

  // -1000 is 18 FC FF FF; 2000 is D0 07 00 00.
  const uint8_t lower[] = {0x18, 0xFC, 0xFF, 0xFF};
  const uint8_t upper[] = {0xD0, 0x07, 0x00, 0x00};
  const PdaSeed position_seeds[] = {PdaSeed::text("cl_position"), PdaSeed::key(pool),
                                    PdaSeed::key(owner), PdaSeed::bytes(lower),
                                    PdaSeed::bytes(upper)};
  auto position = derive_cl_position_pda(kClProgram, pool, owner, -1000, 2000);
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(position->address, find_program_address(position_seeds, kClProgram)->address);

  // The same range twice is the same position; another range, owner or program is another.
  EXPECT_EQ(derive_cl_position_pda(kClProgram, pool, owner, -1000, 2000)->address,
            position->address);
  // The upper tick moves by a single step, the smallest change of range.
  EXPECT_NE(derive_cl_position_pda(kClProgram, pool, owner, -1000, 2001)->address,
            position->address);
  EXPECT_NE(derive_cl_position_pda(kClProgram, pool, test_key(0x23), -1000, 2000)->address,
            position->address);
  EXPECT_NE(derive_cl_position_pda(test_key(0xEF), pool, owner, -1000, 2000)->address,
            position->address);
  // Another pool under the same program has its own CL state.
  EXPECT_NE(derive_cl_state_pda(kClProgram, test_key(0x12))->address, state->address);
}

}  // namespace
}  // namespace vmr::testing
