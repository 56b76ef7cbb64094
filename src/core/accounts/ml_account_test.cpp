/*
 * Tests the brain parser and the action and state helpers. The parser test moves from refused
 * sizes and magic to the shortest accepted account, then to a patched one whose members are
 * compared one after another. The helper test needs no account and calls the functions with plain
 * numbers.
 */
#include "core/accounts/ml_account.hpp"

#include <gtest/gtest.h>

#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::decodes_as;
using testing::fixture_key;
using testing::ml_brain_account;

TEST(MlBrain, SizeMagicAndFields) {
  EXPECT_TRUE(decodes_as(parse_ml_brain_account(ml_brain_account({}, 1191).bytes()),
                         Error::InvalidDataSize));
  EXPECT_TRUE(
      decodes_as(parse_ml_brain_account(ml_brain_account({}, 8192).magic("MLBRAIN?").bytes()),
                 Error::InvalidDiscriminator));
  // 1,192 bytes are enough, although real accounts are longer.
  ASSERT_TRUE(parse_ml_brain_account(ml_brain_account({}, 1192).bytes()).has_value());

  testing::MlFields f;
  f.enabled = 0x80;  // any non-zero byte is true
  auto b = ml_brain_account(f);
  // Patches words that are named only by their offset. The 64-bit value at 156 is the sixth entry
  // of words_116, since 116 + 8 * 5 = 156.
  b.u16(77, 0xBEEF).u8(79, 0x42).u16(108, 11).u16(110, 12).u32(112, 13).u64(156, 99);
  b.u32(174, 14).u16(178, 15).u32(212, 16).u32(216, 17);
  auto r = parse_ml_brain_account(b.bytes());
  ASSERT_TRUE(r.has_value());
  const MlBrain& m = *r;
  EXPECT_EQ(m.pool, fixture_key(1));
  EXPECT_EQ(m.authority, fixture_key(2));
  EXPECT_TRUE(m.enabled);
  EXPECT_FALSE(m.auto_apply);
  EXPECT_EQ(m.last_action, 3);
  EXPECT_EQ(m.last_state, 13);
  EXPECT_TRUE(m.is_stable);
  EXPECT_EQ(m.word_77, 0xBEEF);
  EXPECT_EQ(m.byte_79, 0x42);
  EXPECT_EQ(m.observations, 150);
  EXPECT_EQ(m.train_count, 12);
  EXPECT_EQ(m.epoch, 4u);
  EXPECT_EQ(m.last_train_slot, 1'000u);
  EXPECT_EQ(m.last_action_slot, 1'010u);
  EXPECT_EQ(m.alpha, 100);
  EXPECT_EQ(m.epsilon, 50);
  EXPECT_EQ(m.min_fee, 1);
  EXPECT_EQ(m.max_fee, 100);
  EXPECT_EQ(m.min_amp, 10);
  EXPECT_EQ(m.max_amp, 1'000);
  EXPECT_EQ(m.word_108, 11);
  EXPECT_EQ(m.word_110, 12);
  EXPECT_EQ(m.word_112, 13u);
  EXPECT_EQ(m.words_116[5], 99u);
  EXPECT_EQ(m.w_stability, 1);
  EXPECT_EQ(m.w_volume, 2);
  EXPECT_EQ(m.w_traders, 3);
  EXPECT_EQ(m.w_tvl, 4);
  EXPECT_EQ(m.w_fees, 5);
  EXPECT_EQ(m.word_174, 14u);
  EXPECT_EQ(m.word_178, 15);
  // Each entry holds its own offset, so a wrong stride or start shows at once.
  EXPECT_EQ(m.ema, (std::array<uint64_t, 4>{180, 188, 196, 204}));
  EXPECT_EQ(m.word_212, 16u);
  EXPECT_EQ(m.word_216, 17u);
  // The expected value s * 100 - a differs for every cell, so swapped indexes or a wrong row
  // length cannot pass. State 0 gives 0 down to -8, which also proves that entries are read as
  // signed.
  for (size_t s = 0; s < kMlStates; ++s)
    for (size_t a = 0; a < kMlActions; ++a)
      ASSERT_EQ(m.q_table[s][a], static_cast<int32_t>(s * 100) - static_cast<int32_t>(a))
          << s << "," << a;
}

// Action 9 is the first number past the tables and must give "?".
TEST(MlBrain, ActionAndStateNames) {
  EXPECT_EQ(ml_action_word(0), "hold");
  EXPECT_EQ(ml_action_word(5), "farm+");
  EXPECT_EQ(ml_action_label(5), "FRM+");
  EXPECT_EQ(ml_action_label(8), "LOT-");
  EXPECT_EQ(ml_action_word(9), "?");
  struct Case {
    uint8_t state, t1, t2, t3;
  };
  // State 40 lies outside 0..26 and checks the cap on the first trend: 40 / 9 is 4, reported as 2.
  // States 0 and 26 are the two ends of the valid range.
  const Case cases[] = {{0, 0, 0, 0}, {13, 1, 1, 1}, {26, 2, 2, 2}, {5, 0, 1, 2}, {40, 2, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    auto t = ml_state_trends(c.state);
    EXPECT_EQ(t.t1, c.t1);
    EXPECT_EQ(t.t2, c.t2);
    EXPECT_EQ(t.t3, c.t3);
  }
}

}  // namespace
}  // namespace vmr
