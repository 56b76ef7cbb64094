// The four lottery instructions against their byte layouts: tag, data fields, and every account
// with its signer and writable flags.
#include "protocol/lottery/instructions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/crypto.hpp"
#include "core/well_known.hpp"
#include "support/instruction_expect.hpp"

namespace vmr::testing {
namespace {

// Each role has its own argument, so that two accounts swapped by a builder can be told apart.
const Pubkey kLotteryProgram = test_key(0x90);
const Pubkey kLottery = test_key(0x11);
const Pubkey kLotteryPool = test_key(0x12);
const Pubkey kVault = test_key(0x13);
const Pubkey kLotteryUser = test_key(0x14);
const Pubkey kEntry = test_key(0x15);
const Pubkey kLotteryUserLp = test_key(0x16);

// The builders take different parameters, so each case wraps its call in a function that needs
// only the Instruction, and one loop can run them all. The data is expected as a single hex
// string; the cases split it by field into adjacent literals, which the compiler joins.
struct LotteryCase {
  std::string name;
  std::function<void(Instruction&)> build;
  std::vector<ExpectedAccount> accounts;
  std::string data_hex;
};

TEST(LotteryInstructions, MatchTheirLayouts) {
  const LotteryCase cases[] = {
      {"create: tag, price, end time",
       [](Instruction& ix) {
         // The price is 0x3B9ACA00, expected as 00CA9A3B plus four zero bytes; the end time is
         // 0x6553FF10, expected as 10FF5365 plus four zero bytes.
         build_lottery_create_ix(ix, kLotteryProgram, kLottery, kLotteryPool, kVault, kLotteryUser,
                                 1'000'000'000, 1'700'003'600);
       },
       {{kLottery, "w"},
        {kLotteryPool, "-"},
        {kVault, "w"},
        {kLotteryUser, "sw"},
        {kSystemProgramId, "-"}},
       "D4E2B8A3F5E7C9D1"
       "00CA9A3B00000000"
       "10FF536500000000"},
      {"create: a negative end time in two's complement",
       [](Instruction& ix) {
         // Builders pass values through unchecked, so a zero price and an end time of -1 still
         // give a full 24 bytes.
         build_lottery_create_ix(ix, kLotteryProgram, kLottery, kLotteryPool, kVault, kLotteryUser,
                                 0, -1);
       },
       {{kLottery, "w"},
        {kLotteryPool, "-"},
        {kVault, "w"},
        {kLotteryUser, "sw"},
        {kSystemProgramId, "-"}},
       "D4E2B8A3F5E7C9D1"
       "0000000000000000"
       "FFFFFFFFFFFFFFFF"},
      {"enter: tag, ticket count",
       [](Instruction& ix) {
         // All eight bytes of the count differ, so a wrong byte order or a shortened field cannot
         // go unnoticed.
         build_lottery_enter_ix(ix, kLotteryProgram, kLottery, kEntry, kLotteryUser, kLotteryUserLp,
                                kVault, 0x0102030405060708);
       },
       {{kLottery, "w"},
        {kEntry, "w"},
        {kLotteryUser, "sw"},
        {kLotteryUserLp, "w"},
        {kVault, "w"},
        {kTokenProgramId, "-"}},
       "FC48EF4E3A3895E7"
       "0807060504030201"},
      {"draw: tag, seed",
       [](Instruction& ix) {
         // The seed fits in 32 bits, yet its upper four zero bytes must still be written.
         build_lottery_draw_ix(ix, kLotteryProgram, kLottery, kLotteryUser, 0xDEADBEEF);
       },
       {{kLottery, "w"}, {kLotteryUser, "sw"}, {kSlotHashesSysvarId, "-"}},
       "11BC7C4D5A226113"
       "EFBEADDE00000000"},
      {"claim: the tag alone",
       [](Instruction& ix) {
         build_lottery_claim_ix(ix, kLotteryProgram, kLottery, kEntry, kLotteryUser, kLotteryUserLp,
                                kVault, kLotteryPool);
       },
       {{kLottery, "w"},
        {kEntry, "w"},
        {kLotteryUser, "sw"},
        {kLotteryUserLp, "w"},
        {kVault, "w"},
        {kLotteryPool, "-"},
        {kTokenProgramId, "-"}},
       "F43CF9153F5E7B7E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Instruction per case keeps one build's accounts and data from reaching the next.
    Instruction ix;
    c.build(ix);
    EXPECT_TRUE(instruction_matches(ix, kLotteryProgram, c.accounts, c.data_hex));
  }
}

// The enter and draw tags are derived from their instruction names; a typo in either constant
// would send an instruction the program does not know.
TEST(LotteryInstructions, EnterAndDrawTagsComeFromTheirNames) {
  auto tag_of = [](std::string_view name) {
    Sha256Digest d = sha256("global:" + std::string(name));
    uint64_t tag = 0;
    // Going from byte 7 down to byte 0 leaves d[0] in the lowest place, which is the little-endian
    // reading. The enter tag's digest starts with FC, and the constant ends in FC.
    for (int i = 7; i >= 0; --i) tag = (tag << 8) | d[i];
    return tag;
  };
  EXPECT_EQ(tag_of("enter_lottery"), kLotteryEnterTag);
  EXPECT_EQ(tag_of("draw_lottery"), kLotteryDrawTag);
}

TEST(LotteryInstructions, DrawSeedIsTheTimeXorDeadbeef) {
  EXPECT_EQ(lottery_draw_seed(0), 0xDEADBEEFu);
  // Both operands are below 2^32, so the 32-bit XOR on the right equals the 64-bit result.
  EXPECT_EQ(lottery_draw_seed(1'700'000'000), 1'700'000'000u ^ 0xDEADBEEFu);
  // The literal is a positive 64-bit time here, and a value XORed with itself gives zero.
  EXPECT_EQ(lottery_draw_seed(0xDEADBEEF), 0u);
  // A clock before the epoch keeps its two's-complement bits.
  EXPECT_EQ(lottery_draw_seed(-1), ~uint64_t{0xDEADBEEF});
}

}  // namespace
}  // namespace vmr::testing
