// What the pool instruction builders share: the tags that are words read big-endian, and the
// deadline of farm-tracked swaps and routes.
#include "pool/instructions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "pool/instructions_test_fixture.hpp"

namespace vmr::testing {
namespace {

using namespace std::string_view_literals;

// The first eight data bytes as text.
std::string wire_tag(const Instruction& ix) {
  return std::string(reinterpret_cast<const char*>(ix.data.data()), 8);
}

TEST(InstructionTags, WordTagsTravelBackwards) {
  const struct {
    std::string_view word;  // the tag constant's bytes, most significant first
    std::string_view wire;  // the first eight bytes on the wire
    std::function<void(Instruction&)> build;
  } cases[] = {
      {"flashloa", "aolhsalf",
       [](Instruction& ix) {
         build_flash_loan_ix(ix, kProgram, kPool, kVault0, kVault1, kUserToken0, kUserToken1, kUser,
                             kTokenProgram, 1, 1);
       }},
      {"multihop", "pohitlum",
       [](Instruction& ix) {
         ASSERT_TRUE(build_multihop_ix(ix, kProgram, {}, kUserToken0, kUserToken1, kUser,
                                       kTokenProgram, 1, 1, 1, {})
                         .has_value());
       }},
      {"nplminit", "tinimlpn",
       [](Instruction& ix) {
         build_register_npool_lp_mint_ix(ix, kProgram, kPool, kLpMint, kPayer);
       }},
      {"initnv\x01\x01"sv, "\x01\x01vntini"sv,
       [](Instruction& ix) {
         build_register_npool_vault_ix(ix, kProgram, kPool, kVault0, kPayer, 0);
       }},
      {"rl\x01rl\x01rl"sv, "lr\x01lr\x01lr"sv,
       [](Instruction& ix) { build_set_rate_limit_ix(ix, kProgram, kPool, kUser, 0, 0); }},
      {"orcl\x01\x02\x03\x04"sv, "\x04\x03\x02\x01lcro"sv,
       [](Instruction& ix) { build_set_oracle_ix(ix, kProgram, kPool, kUser, kOracle, 0, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    Instruction ix = used_record();
    c.build(ix);
    const std::string wire = wire_tag(ix);
    EXPECT_EQ(wire, c.wire);
    EXPECT_EQ(std::string(wire.rbegin(), wire.rend()), c.word);
  }
}

TEST(InstructionDeadline, IsWholeSecondsOfTheClockPlusFiveMinutes) {
  const struct {
    int64_t now_ms;
    int64_t want;
  } cases[] = {
      {1700000000000, 1700000300},
      {1700000000999, 1700000300},  // the milliseconds are dropped, not rounded
      {1700000001000, 1700000301},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now_ms);
    const Seams seams{.clock = [&] { return c.now_ms; }};
    EXPECT_EQ(instruction_deadline(seams), c.want);
  }
}

}  // namespace
}  // namespace vmr::testing
