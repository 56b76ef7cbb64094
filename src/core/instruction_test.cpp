/*
 * Pins the limits and byte layout of the Instruction record. The tests fill a record up to or just
 * short of a capacity, try one append more, and check both the error and that the count did not
 * move. Others set the counts by hand to reach states the appends never produce.
 */
#include "core/instruction.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::fixture_key;

TEST(Instruction, AccountsStopAtTwentyFour) {
  Instruction ix;
  ix.reset(fixture_key(0xAA));
  // Fills all 24 places with keys made from 0 to 23, so the last account must still be number 23
  // after the refused one.
  for (uint8_t i = 0; i < kMaxInstructionAccounts; ++i) {
    ASSERT_TRUE(ix.add_account(AccountMeta::writable(fixture_key(i))).has_value());
  }
  EXPECT_EQ(ix.add_account(AccountMeta::readonly(fixture_key(0xEE))).error(),
            Error::TooManyInstructionAccounts);
  EXPECT_EQ(ix.account_count, 24u);
  EXPECT_EQ(ix.metas().back().pubkey, fixture_key(23));
  EXPECT_TRUE(ix.check().has_value());
}

TEST(Instruction, AccountListsAreAllOrNothing) {
  Instruction ix;
  ix.reset(fixture_key(0xAA));
  std::vector<AccountMeta> twenty(20, AccountMeta::readonly(fixture_key(1)));
  std::vector<AccountMeta> five(5, AccountMeta::writable_signer(fixture_key(2)));
  ASSERT_TRUE(ix.add_accounts(twenty).has_value());
  // 20 + 5 passes 24, so none of the five may be added, although four would fit. The next append
  // shows that those four places are still free.
  EXPECT_EQ(ix.add_accounts(five).error(), Error::TooManyInstructionAccounts);
  EXPECT_EQ(ix.account_count, 20u);
  EXPECT_TRUE(ix.add_accounts(std::span(five).first(4)).has_value());
  EXPECT_EQ(ix.account_count, 24u);
}

TEST(Instruction, DataStopsAtTwoHundredEightBytesAllOrNothing) {
  // One byte short of the capacity of 208, so a one-byte value fits and anything longer must be
  // refused whole.
  const std::vector<uint8_t> bytes207(207, 0x5A);
  const struct {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, which lets one table drive
    // every kind of append.
    Result<void> (*append)(Instruction&);
    bool fits_after_207;
  } cases[] = {
      {"u8", [](Instruction& ix) { return ix.add_u8(1); }, true},
      {"u16", [](Instruction& ix) { return ix.add_u16(1); }, false},
      {"u32", [](Instruction& ix) { return ix.add_u32(1); }, false},
      {"u64", [](Instruction& ix) { return ix.add_u64(1); }, false},
      {"i64", [](Instruction& ix) { return ix.add_i64(-1); }, false},
      {"pubkey", [](Instruction& ix) { return ix.add_pubkey(Pubkey{}); }, false},
      {"text", [](Instruction& ix) { return ix.add_text("ab"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Instruction ix;
    ix.reset(fixture_key(0xAA));
    ASSERT_TRUE(ix.add_data(bytes207).has_value());
    auto r = c.append(ix);
    if (c.fits_after_207) {
      EXPECT_TRUE(r.has_value());
      EXPECT_EQ(ix.data_len, 208u);
      // The record is now exactly full, so even a single byte is refused.
      EXPECT_EQ(ix.add_u8(2).error(), Error::InstructionDataTooLong);
      EXPECT_EQ(ix.data_len, 208u);
    } else {
      EXPECT_EQ(r.error(), Error::InstructionDataTooLong);
      EXPECT_EQ(ix.data_len, 207u);  // nothing of the refused value was written
    }
  }
}

TEST(Instruction, IntegersAreLittleEndian) {
  Instruction ix;
  ix.reset(fixture_key(0xAA));
  ASSERT_TRUE(ix.add_u8(0x01).has_value());
  ASSERT_TRUE(ix.add_u16(0x0302).has_value());
  ASSERT_TRUE(ix.add_u32(0x07060504).has_value());
  ASSERT_TRUE(ix.add_u64(0x0F0E0D0C0B0A0908).has_value());
  ASSERT_TRUE(ix.add_i64(-2).has_value());
  ASSERT_TRUE(ix.add_text("ok").has_value());
  // The values are chosen so that correct little-endian output counts from 1 to 15 without a gap.
  // Then -2 follows as 0xFE and seven 0xFF bytes, and the text comes last with no length or
  // terminator.
  const std::vector<uint8_t> expected = {1,    2,    3,    4,    5,    6,   7,    8,    9,
                                         10,   11,   12,   13,   14,   15,  0xFE, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'o', 'k'};
  EXPECT_EQ(std::vector<uint8_t>(ix.bytes().begin(), ix.bytes().end()), expected);
}

TEST(Instruction, CountsSetPastTheCapacitiesAreCaught) {
  Instruction ix;
  ix.reset(fixture_key(0xAA));
  // Written directly, since the appends stop at 24.
  ix.account_count = 25;
  EXPECT_EQ(ix.check().error(), Error::TooManyInstructionAccounts);
  EXPECT_EQ(ix.metas().size(), 24u);  // views never reach past the arrays
  // Without its guard on the count, the append would compute 24 - 25 in unsigned arithmetic and
  // find plenty of room.
  EXPECT_EQ(ix.add_account(AccountMeta::readonly(fixture_key(1))).error(),
            Error::TooManyInstructionAccounts);
  // Back within range first, because check() looks at the accounts before the data and would
  // report them again.
  ix.account_count = 0;
  ix.data_len = 209;
  EXPECT_EQ(ix.check().error(), Error::InstructionDataTooLong);
  EXPECT_EQ(ix.bytes().size(), 208u);
  EXPECT_EQ(ix.add_u8(0).error(), Error::InstructionDataTooLong);
}

TEST(Instruction, ResetStartsAnEmptyInstruction) {
  Instruction ix;
  ix.reset(fixture_key(0xAA));
  ASSERT_TRUE(ix.add_account(AccountMeta::readonly_signer(fixture_key(1))).has_value());
  ASSERT_TRUE(ix.add_u64(9).has_value());
  // Resetting a record that already holds an account and eight data bytes shows that both counts
  // return to zero, not just the program id changing.
  ix.reset(fixture_key(0xBB));
  EXPECT_EQ(ix.program_id, fixture_key(0xBB));
  EXPECT_TRUE(ix.metas().empty());
  EXPECT_TRUE(ix.bytes().empty());
}

}  // namespace
}  // namespace vmr
