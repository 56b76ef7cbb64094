// The ML-brain instructions of the `ml` commands against their byte layouts.
#include "protocol/ml/instructions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/well_known.hpp"
#include "support/instruction_expect.hpp"

namespace vmr::testing {
namespace {

// Each role has its own key, so accounts listed in the wrong order do not match.
const Pubkey kMlProgram = test_key(0x90);
const Pubkey kBrain = test_key(0x21);
const Pubkey kMlPool = test_key(0x22);
const Pubkey kMlPayer = test_key(0x23);
const Pubkey kMlFarm = test_key(0x24);
const Pubkey kMlLottery = test_key(0x25);

struct MlCase {
  std::string name;
  // Calls one builder on the empty Instruction that the loop hands it.
  std::function<void(Instruction&)> build;
  // In wire order, with the w, s and - letters of the header's account lists.
  std::vector<ExpectedAccount> accounts;
  // The bytes as sent, so numbers appear with their low byte first.
  std::string data_hex;
};

TEST(MlInstructions, MatchTheirLayouts) {
  MlBrainBounds volatile_bounds;
  volatile_bounds.is_stable = false;
  // The two bytes differ, so a swapped byte order shows: 0x0102 must travel as 0201.
  volatile_bounds.min_fee = 0x0102;
  volatile_bounds.max_fee = 0x0304;
  // Too large for u16, whose top is 65535: 70000 is 0x00011170 and travels as 70110100. A 16-bit
  // field would lose the third byte.
  volatile_bounds.min_amp = 70000;
  volatile_bounds.max_amp = 0x05060708;
  volatile_bounds.fee_step = 0xFE;
  volatile_bounds.amp_step = 0xABCD;
  // Shared by both init cases, since the bounds affect only the data.
  const std::vector<ExpectedAccount> init_accounts = {
      {kBrain, "sw"}, {kMlPool, "w"}, {kMlPayer, "sw"}, {kSystemProgramId, "-"}};
  // In the first case the empty braces select the defaults of MlBrainBounds; its max_amp of 5000
  // is 0x1388, hence 88130000.
  const MlCase cases[] = {
      {"init with the defaults",
       [](Instruction& ix) { build_ml_init_ix(ix, kMlProgram, kBrain, kMlPool, kMlPayer, {}); },
       init_accounts,
       "72626C6D74696E69"  // "initmlbr"
       "01"                // stable
       "0A00"
       "6400"
       "64000000"
       "88130000"
       "05"
       "3200"},
      {"init: volatile, amplification as u32",
       [=](Instruction& ix) {
         // volatile_bounds is a local and has to be captured; the keys are at namespace scope and
         // need no capture.
         build_ml_init_ix(ix, kMlProgram, kBrain, kMlPool, kMlPayer, volatile_bounds);
       },
       init_accounts,
       "72626C6D74696E69"
       "00"
       "0201"
       "0403"
       "70110100"
       "08070605"
       "FE"
       "CDAB"},
      {"config: enabled, manual",
       [](Instruction& ix) {
         // Here and in the next case the two flags are opposite, so exchanging them in the builder
         // would fail both.
         build_ml_config_ix(ix, kMlProgram, kBrain, kMlPool, kMlPayer, true, false);
       },
       {{kBrain, "w"}, {kMlPool, "-"}, {kMlPayer, "s"}},
       "6172626C6D676663"
       "0100"},
      {"config: disabled, automatic",
       [](Instruction& ix) {
         build_ml_config_ix(ix, kMlProgram, kBrain, kMlPool, kMlPayer, false, true);
       },
       {{kBrain, "w"}, {kMlPool, "-"}, {kMlPayer, "s"}},
       "6172626C6D676663"
       "0001"},
      {"train without a pool names the brain twice",
       [](Instruction& ix) {
         // Eight different bytes in the constant expose any misplaced one. Before it, 3200 is the
         // fixed 50 iterations.
         build_ml_train_ix(ix, kMlProgram, kBrain, std::nullopt, kMlPayer, std::nullopt,
                           std::nullopt, 0x1122334455667788);
       },
       {{kBrain, "w"}, {kBrain, "w"}, {kMlPayer, "s"}},
       "006C6D6E69617274"
       "3200"
       "8877665544332211"},
      {"train with pool, farm and lottery",
       [](Instruction& ix) {
         // A constant of 0 still takes its full eight bytes, so the data stays 18 long.
         build_ml_train_ix(ix, kMlProgram, kBrain, kMlPool, kMlPayer, kMlFarm, kMlLottery, 0);
       },
       {{kBrain, "w"}, {kMlPool, "w"}, {kMlPayer, "s"}, {kMlFarm, "w"}, {kMlLottery, "w"}},
       "006C6D6E69617274"
       "3200"
       "0000000000000000"},
      {"train with a lottery only",
       [](Instruction& ix) {
         // With no farm, the lottery directly follows the payer and leaves no gap.
         build_ml_train_ix(ix, kMlProgram, kBrain, std::nullopt, kMlPayer, std::nullopt, kMlLottery,
                           1);
       },
       {{kBrain, "w"}, {kBrain, "w"}, {kMlPayer, "s"}, {kMlLottery, "w"}},
       "006C6D6E69617274"
       "3200"
       "0100000000000000"},
      {"apply without a pool",
       [](Instruction& ix) {
         // 8 is the highest action code, and the last case covers 0, the lowest.
         build_ml_apply_ix(ix, kMlProgram, kBrain, std::nullopt, kMlPayer, 8);
       },
       {{kBrain, "w"}, {kBrain, "w"}, {kMlPayer, "s"}},
       "006C6D796C707061"
       "08"},
      {"apply with a pool",
       [](Instruction& ix) { build_ml_apply_ix(ix, kMlProgram, kBrain, kMlPool, kMlPayer, 0); },
       {{kBrain, "w"}, {kMlPool, "w"}, {kMlPayer, "s"}},
       "006C6D796C707061"
       "00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so nothing from an earlier builder can help a later one match.
    Instruction ix;
    c.build(ix);
    EXPECT_TRUE(instruction_matches(ix, kMlProgram, c.accounts, c.data_hex));
  }
}

}  // namespace
}  // namespace vmr::testing
