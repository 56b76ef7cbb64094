// The `ml log` report over crafted brain accounts, against exact lines.
#include "protocol/ml/brain_report.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/account_fixtures.hpp"
#include "support/captured_stderr.hpp"

namespace vmr::testing {
namespace {

// Start of the Q-table, written out again so that a change to the report's own offset alone makes
// these tests fail. The cell for state s and action a is at kQ + 36 * s + 4 * a; the last one,
// state 26 and action 8, is at 220 + 936 + 32 = 1188 and fills the final four bytes of 1192.
constexpr size_t kQ = 220;

// What print_ml_brain_state prints.
std::string brain_state(std::span<const uint8_t> data, uint64_t lamports) {
  // Must exist before the call, so that the report lands in its text.
  CapturedStderr captured;
  print_ml_brain_state(data, lamports);
  return captured.text;
}

// A brain whose Q-table is all zero but for the cells set by the test.
AccountBuilder blank_brain(size_t size = 1192) {
  // The cells are zeroed explicitly, so each row starts with the maximum 0 that the report skips,
  // and a row shows up only through what the test writes.
  AccountBuilder b = ml_brain_account({}, size);
  for (size_t s = 0; s < 27; ++s)
    for (size_t a = 0; a < 9; ++a) b.i32(kQ + 36 * s + 4 * a, 0);
  return b;
}

// Sets all nine cells of a row. Negative maxima need this: one remaining 0 would be the largest
// value and the row would be skipped.
void fill_row(AccountBuilder& b, size_t state, int32_t value) {
  for (size_t a = 0; a < 9; ++a) b.i32(kQ + 36 * state + 4 * a, value);
}

TEST(MlBrainReport, WholeReportOfAFullBrain) {
  // Neighbouring fields mostly get different values, such as enabled 1 beside auto_apply 0, so
  // that reading one in place of the other changes the expected text.
  MlFields f;
  f.enabled = 1;
  f.auto_apply = 0;
  f.last_action = 3;
  f.last_state = 13;
  f.is_stable = 0;
  f.observations = 150;
  f.train_count = 12;
  f.epoch = 4;
  // Above the i32 maximum of 2147483647, so a signed read of the slot would print a negative
  // number.
  f.last_train_slot = 4'000'000'000u;
  f.last_action_slot = 1'010;
  f.alpha = 100;
  f.epsilon = 50;
  f.min_fee = 10;
  f.max_fee = 100;
  f.w_stability = 300;
  f.w_volume = 250;
  // A zero among non-zero weights must still get its line.
  f.w_traders = 0;
  f.w_tvl = 150;
  // The top of u16, printed as it is: the report does not limit a weight to 1000.
  f.w_fees = 65535;
  AccountBuilder b = ml_brain_account(f, 1192);
  for (size_t s = 0; s < 27; ++s)
    for (size_t a = 0; a < 9; ++a) b.i32(kQ + 36 * s + 4 * a, 0);
  // The cell is at 220 + 72 + 16 = 308. The other 25 states stay at zero and give no line.
  b.i32(kQ + 36 * 2 + 4 * 4, 77);           // state 2: AMP- with 77
  b.i32(kQ + 36 * 26 + 4 * 8, 2147483647);  // state 26: LOT- at the top of i32
  EXPECT_EQ(brain_state(b.bytes(), 2'039'280),
            "Account Size: 1192 bytes\n"
            "Lamports:     2039280\n"
            "Discriminator: MLBRAIN! (valid)\n"
            "Pool:         " +
                to_base58(f.pool) +
                "\n"
                "Authority:    " +
                to_base58(f.authority) +
                "\n"
                "Enabled:      Yes\n"
                "Auto-Apply:   No\n"
                "Last Action:  3\n"
                "Last State:   13\n"
                "Pool Type:    Volatile\n"
                "Observations: 150\n"
                "Train Count:  12\n"
                "Epoch:        4\n"
                "Last Train:   slot 4000000000\n"
                "Last Action:  slot 1010\n"
                "Alpha:        100/1000\n"
                "Epsilon:      50/1000\n"
                "Fee Range:    10-100 bps\n"
                "\nV2 Reward Weights (if configured):\n"
                "  Stability:  300/1000\n"
                "  Volume:     250/1000\n"
                "  Traders:    0/1000\n"
                "  TVL:        150/1000\n"
                "  Fees:       65535/1000\n"
                "\nQ-Table Best Actions (top states):\n"
                "  State  2: AMP- (Q=77)\n"
                "  State 26: LOT- (Q=2147483647)\n");
}

TEST(MlBrainReport, WhatTheDataIsLongEnoughFor) {
  MlFields f;
  // With every weight zero, the weights section is the single "Using defaults" line, which the
  // size checks below look for.
  f.w_stability = f.w_volume = f.w_traders = f.w_tvl = f.w_fees = 0;
  struct Case {
    std::string name;
    std::vector<uint8_t> data;
    std::string after_sizes;  // the report after its two size lines; "*" marks "from here on"
  };
  std::vector<uint8_t> wrong_magic = ml_brain_account(f, 1192).bytes();
  // Changes only the last of the eight magic bytes, so a comparison that stopped early would
  // accept this account.
  wrong_magic[7] = '?';
  const std::vector<Case> cases = {
      {"empty", {}, "Account too small for ML brain\n"},
      {"seven bytes", std::vector<uint8_t>(7, 'M'), "Account too small for ML brain\n"},
      {"eight bytes of another magic", std::vector<uint8_t>(8, 'M'),
       "Warning: Not a valid ML brain account (wrong discriminator)\n"},
      {"another magic at full size", wrong_magic,
       "Warning: Not a valid ML brain account (wrong discriminator)\n"},
      {"the magic alone", ml_brain_account(f, 8).bytes(), "Discriminator: MLBRAIN! (valid)\n"},
      {"one byte short of the header", ml_brain_account(f, 103).bytes(),
       "Discriminator: MLBRAIN! (valid)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole output is compared, so these cases also prove that nothing follows the message.
    EXPECT_EQ(brain_state(c.data, 5), "Account Size: " + std::to_string(c.data.size()) +
                                          " bytes\nLamports:     5\n" + c.after_sizes);
  }
  // Between the header and the full account, each part appears once the data reaches it.
  struct Part {
    size_t size;
    // Which sections are expected at this size.
    bool header, heading, weights, table;
  };
  // The sizes sit on both sides of each limit: 169 and 170 for the heading, 173 and 174 for the
  // weights, 1191 and 1192 for the table. The 103 case above pairs with 104 here, and 8192 shows
  // that extra bytes at the end do no harm.
  const Part parts[] = {
      {104, true, false, false, false}, {169, true, false, false, false},
      {170, true, true, false, false},  {173, true, true, false, false},
      {174, true, true, true, false},   {1191, true, true, true, false},
      {1192, true, true, true, true},   {8192, true, true, true, true},
  };
  for (const auto& p : parts) {
    SCOPED_TRACE(p.size);
    const std::string text = brain_state(ml_brain_account(f, p.size).bytes(), 0);
    // The fee range is the last header line, so finding it shows that the header was printed to
    // its end.
    EXPECT_EQ(text.find("Fee Range:    1-100 bps\n") != std::string::npos, p.header) << text;
    EXPECT_EQ(text.find("\nV2 Reward Weights (if configured):\n") != std::string::npos, p.heading);
    EXPECT_EQ(
        text.find("  Using defaults (weights all zero = not configured)\n") != std::string::npos,
        p.weights);
    EXPECT_EQ(text.find("\nQ-Table Best Actions (top states):\n") != std::string::npos, p.table);
  }
}

TEST(MlBrainReport, BestActionRows) {
  struct Case {
    std::string name;
    // Edits a blank brain; rows is then the complete text expected from format_ml_best_actions.
    std::function<void(AccountBuilder&)> setup;
    std::string rows;
  };
  const std::vector<Case> cases = {
      {"all zero: nothing learned", [](AccountBuilder&) {},
       "  No learned Q-values yet (need training)\n"},
      {"every row maximum 50: nothing learned",
       [](AccountBuilder& b) {
         for (size_t s = 0; s < 27; ++s) {
           fill_row(b, s, 3);
           // s % 9 moves the 50 through every action column, three states for each, so the row is
           // skipped wherever its maximum sits.
           b.i32(kQ + 36 * s + 4 * (s % 9), 50);
         }
       },
       "  No learned Q-values yet (need training)\n"},
      {"ties go to the lowest action code",
       [](AccountBuilder& b) {
         // Actions 3 and 7 both hold 9, and the report must name action 3.
         b.i32(kQ + 36 * 5 + 4 * 3, 9);
         b.i32(kQ + 36 * 5 + 4 * 7, 9);
       },
       "  State  5: AMP+ (Q=9)\n"},
      {"an all-negative row shows its least negative value",
       [](AccountBuilder& b) {
         fill_row(b, 0, -100);
         // Action 6 with -3 beats action 1 with -7 and the -100 elsewhere. A search that started
         // from 0 instead of the row's first cell would find no maximum here.
         b.i32(kQ + 4 * 6, -3);
         b.i32(kQ + 4 * 1, -7);
       },
       "  State  0: FRM- (Q=-3)\n"},
      {"a row whose maximum is 0 is skipped even with negatives",
       [](AccountBuilder& b) { b.i32(kQ + 36 * 4 + 4 * 2, -9); },
       "  No learned Q-values yet (need training)\n"},
      {"the minimum i32 is a value like any other",
       [](AccountBuilder& b) { fill_row(b, 9, INT32_MIN); }, "  State  9: HOLD (Q=-2147483648)\n"},
      {"at most ten rows",
       [](AccountBuilder& b) {
         // All 27 rows qualify with values 1 to 27, none of them 50. The ten shown are the first
         // in state order, not the ten largest: state 26 has the highest value and is left out.
         for (size_t s = 0; s < 27; ++s) b.i32(kQ + 36 * s + 4 * 1, static_cast<int32_t>(s + 1));
       },
       "  State  0: FEE+ (Q=1)\n  State  1: FEE+ (Q=2)\n  State  2: FEE+ (Q=3)\n"
       "  State  3: FEE+ (Q=4)\n  State  4: FEE+ (Q=5)\n  State  5: FEE+ (Q=6)\n"
       "  State  6: FEE+ (Q=7)\n  State  7: FEE+ (Q=8)\n  State  8: FEE+ (Q=9)\n"
       "  State  9: FEE+ (Q=10)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new brain for each case, so no cell carries over from the one before.
    AccountBuilder b = blank_brain();
    c.setup(b);
    EXPECT_EQ(format_ml_best_actions(b.bytes()), c.rows);
  }
}

}  // namespace
}  // namespace vmr::testing
