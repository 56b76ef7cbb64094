/*
 * Pins the numeric behaviour of the predictor, from the raw generator words up to the printed
 * verdict line. The tests follow the path of a decision: random words, wiring, tag, overlap,
 * action, then text. Many comparisons are exact, because a changed bit in the generators or a
 * changed tie rule would select other cells and detach weights that were already learned.
 */
#include "trading/flybrain/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "support/captured_stderr.hpp"

namespace vmr {
namespace {

// Values from the public reference code of both generators (splitmix64.c, xoshiro256plusplus.c).
TEST(FlyGenerators, MatchTheReferenceCode) {
  // The state starts at 0 and is advanced before mixing, so even the first output is not 0.
  SplitMix64 mix{0};
  EXPECT_EQ(mix.next(), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(mix.next(), 0x6e789e6aa1b965f4ULL);
  EXPECT_EQ(mix.next(), 0x06c45d188009454fULL);

  // Checks the state words before any output is drawn, which tells a seeding error from a stepping
  // error.
  Xoshiro256pp g = Xoshiro256pp::seeded(kFlySeed);
  EXPECT_EQ(g.s, (std::array<uint64_t, 4>{0x7c145d1a14f9e823ULL, 0x6c798069fc11bb2aULL,
                                          0x8be717d2bbe65f55ULL, 0x501e4e628a0d75acULL}));
  EXPECT_EQ(g.next(), 0x3a63e0c8fce00178ULL);
  EXPECT_EQ(g.next(), 0x8fa1e65c175248d2ULL);
  EXPECT_EQ(g.next(), 0x862e863991c182f9ULL);

  // The top four bits of each output's low word, six to a cell.
  const FlyModel model = flybrain_init_projection(kFlySeed);
  // The first three outputs above end in the low words fce00178, 175248d2 and 91c182f9, whose top
  // digits f, 1 and 9 are the 15, 1 and 9 here.
  EXPECT_EQ(model.projection[0], (std::array<uint16_t, 6>{15, 1, 9, 6, 10, 3}));
  // Inputs 2 and 7 both occur twice, which shows that repeats within a cell are kept.
  EXPECT_EQ(model.projection[1], (std::array<uint16_t, 6>{2, 11, 7, 6, 7, 2}));
  for (const auto& row : model.weights) {
    for (float w : row) ASSERT_EQ(w, 0.0f);
  }
}

TEST(FlyHash, TagsAreSparseDistinctAndRepeatable) {
  const FlyModel model = flybrain_init_projection(kFlySeed);
  FlyFeatures ramp;
  for (size_t i = 0; i < kFlyInputs; ++i) ramp[i] = static_cast<float>(i);
  FlyFeatures spike{};
  spike[3] = 0.7f;
  spike[8] = -0.2f;
  FlyFeatures huge{};
  // These two cancel in the sum, but their squares overflow to infinity. Dividing by an infinite
  // scale turns every z-score into 0, so the tag must still come out distinct.
  huge[0] = 3e38f;
  huge[15] = -3e38f;
  for (const FlyFeatures& f : {ramp, spike, huge}) {
    const FlyTag tag = fly_hash(model, f);
    EXPECT_EQ(fly_hash(model, f), tag);
    const std::set<uint16_t> cells(tag.begin(), tag.end());
    EXPECT_EQ(cells.size(), kFlyActiveCells);
    // The set is sorted, so checking its last element bounds all the cells.
    EXPECT_LT(*cells.rbegin(), kFlyCells);
  }
}

TEST(FlyHash, TiesGoToTheLowestCellsAndNanPicksCellZero) {
  const FlyModel model = flybrain_init_projection(kFlySeed);
  FlyFeatures equal;
  // Sixteen times 0.25 is exact in binary, so the mean is exactly 0.25 and every z-score is 0. All
  // 640 cells tie, and the tag is 0 to 31 in order.
  equal.fill(0.25f);
  FlyTag first;
  for (size_t i = 0; i < kFlyActiveCells; ++i) first[i] = static_cast<uint16_t>(i);
  EXPECT_EQ(fly_hash(model, equal), first);

  FlyFeatures nan{};
  // One NaN spreads through the mean to every z-score and so to every activation.
  nan[4] = std::numeric_limits<float>::quiet_NaN();
  FlyTag zeros{};
  EXPECT_EQ(fly_hash(model, nan), zeros);
}

TEST(FlyTagOverlap, CountsSharedCells) {
  FlyTag a;
  FlyTag b;
  for (size_t i = 0; i < kFlyActiveCells; ++i) {
    a[i] = static_cast<uint16_t>(i);
    b[i] = static_cast<uint16_t>(kFlyActiveCells - 1 - i + 8);  // 8 .. 39, reversed
  }
  EXPECT_EQ(tag_overlap(a, a), 1.0f);
  // Cells 8 to 31 occur in both tags: 24 of 32 is 0.75, which a float holds exactly.
  EXPECT_EQ(tag_overlap(a, b), 0.75f);
  // Moves `b` to cells 108 to 139, clear of `a`.
  for (auto& cell : b) cell = static_cast<uint16_t>(cell + 100);
  EXPECT_EQ(tag_overlap(a, b), 0.0f);
}

TEST(FlyDecide, UntrainedAnswersHoldWithAThirdAndNoMargin) {
  const FlyModel model = flybrain_init_projection(kFlySeed);
  FlyFeatures f{};
  f[2] = 0.5f;
  const FlyDecision d = flybrain_decide(model, f);
  EXPECT_EQ(d.action, FlyAction::Hold);
  EXPECT_EQ(d.margin, 0.0f);
  // Three equal sums give three softmax terms of 1, hence 1/3.
  EXPECT_FLOAT_EQ(d.confidence, 1.0f / 3.0f);
  testing::CapturedStderr err;
  print_flybrain_verdict("  => ACTION: ", d);
  EXPECT_EQ(err.text,
            "  => ACTION: HOLD  margin 0.0000/cell (none)  [softmax 33.3% — saturates, do not "
            "size on it]\n");
}

TEST(FlyDecide, RewardPotentiatesAndPunishmentDepresses) {
  FlyModel model = flybrain_init_projection(9);
  FlyFeatures f{};
  f[2] = 0.9f;
  f[9] = 1.0f;
  const FlyTag tag = fly_hash(model, f);
  for (int i = 0; i < 30; ++i) mbon_reinforce(model, tag, FlyAction::Buy, 1.0f, 0.05f);
  FlyDecision d = flybrain_decide(model, f);
  EXPECT_EQ(d.action, FlyAction::Buy);
  // Every BUY weight of the tag is 30 x 0.05: a gap of 1.5 per cell.
  EXPECT_NEAR(d.margin, 1.5f, 1e-5f);
  // The BUY sum is about 48 against two sums of 0, so the softmax is practically 1.
  EXPECT_GT(d.confidence, 0.99f);
  EXPECT_EQ(d.tag, tag);
  // Brings each BUY weight from about 1.5 down to about -3.5.
  for (int i = 0; i < 100; ++i) mbon_reinforce(model, tag, FlyAction::Buy, -1.0f, 0.05f);
  d = flybrain_decide(model, f);
  EXPECT_NE(d.action, FlyAction::Buy);
  EXPECT_EQ(d.action, FlyAction::Hold);  // HOLD and SELL tie at 0: the lower wins

  // SELL beats HOLD once it is the larger sum.
  mbon_reinforce(model, tag, FlyAction::Sell, 0.5f, 0.05f);
  // The half-strength step adds 0.025 to each of 32 cells: SELL sums to about 0.8, against 0 for
  // HOLD and about -112 for BUY.
  EXPECT_EQ(flybrain_decide(model, f).action, FlyAction::Sell);
}

TEST(FlyVerdict, StrengthWordsByMargin) {
  struct Row {
    float margin;
    const char* word;
  };
  // The values sit on and just below each limit, so a `<` turned into `<=` would change a word.
  const Row rows[] = {{0.0049f, "none"},   {0.005f, "weak"},      {0.0199f, "weak"},
                      {0.02f, "moderate"}, {0.0799f, "moderate"}, {0.08f, "strong"},
                      {2.5f, "strong"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.margin);
    FlyDecision d;
    d.action = FlyAction::Sell;
    d.margin = row.margin;
    // The printer takes confidence as given and does not derive it from the margin, so one value
    // serves all rows.
    d.confidence = 0.6f;
    testing::CapturedStderr err;
    print_flybrain_verdict("p ", d);
    EXPECT_EQ(err.text, fmt::format("p SELL  margin {:.4f}/cell ({})  [softmax 60.0% — "
                                    "saturates, do not size on it]\n",
                                    row.margin, row.word));
  }
}

}  // namespace
}  // namespace vmr
