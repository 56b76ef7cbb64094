// Flash loans, multi-hop routes and migration swaps, and the multi-hop builder's refusals.
#include <gtest/gtest.h>

#include <vector>

#include "pool/instructions.hpp"
#include "pool/instructions_test_fixture.hpp"

namespace vmr::testing {
namespace {

// The hops use separate seed ranges, so accounts taken from the wrong hop or in the wrong order do
// not match the expected list.
const RouteHop kHopA{test_key(0x21), test_key(0x22), test_key(0x23)};
const RouteHop kHopB{test_key(0x31), test_key(0x32), test_key(0x33)};
const RouteHop kHopC{test_key(0x41), test_key(0x42), test_key(0x43)};

const std::vector<ExpectedAccount> kTradeAccounts = {
    {kPool, "w"},       {kVault0, "w"}, {kVault1, "w"},       {kUserToken0, "w"},
    {kUserToken1, "w"}, {kUser, "s"},   {kTokenProgram, "-"},
};

// The hops' accounts, then the user's input and output accounts, the user and the token program.
std::vector<ExpectedAccount> route_accounts(std::initializer_list<RouteHop> hops) {
  // The trailing four accounts are present even for an empty route, which is why
  // route_accounts({}) has four entries.
  std::vector<ExpectedAccount> out;
  for (const RouteHop& h : hops) {
    out.push_back({h.pool, "w"});
    out.push_back({h.vault0, "w"});
    out.push_back({h.vault1, "w"});
  }
  out.insert(out.end(),
             {{kUserToken0, "w"}, {kUserToken1, "w"}, {kUser, "s"}, {kTokenProgram, "-"}});
  return out;
}

// Lets a row write its hops and directions as brace lists. It covers only routes that must build;
// refusals call the builder directly.
void build_route(Instruction& ix, std::initializer_list<RouteHop> hops,
                 std::initializer_list<uint8_t> dirs, uint64_t amount_in, uint64_t min_out,
                 int64_t deadline) {
  // The builder takes spans, so the brace lists are copied into named vectors that live through
  // the call.
  const std::vector<RouteHop> h(hops);
  const std::vector<uint8_t> d(dirs);
  ASSERT_TRUE(build_multihop_ix(ix, kProgram, h, kUserToken0, kUserToken1, kUser, kTokenProgram,
                                amount_in, min_out, deadline, d)
                  .has_value());
}

// Fixed-size trades and routes of zero, two and three hops, so the variable part of the route
// layout is seen at both ends of its range.
TEST(RouteInstructions, MatchTheirLayouts) {
  const IxCase cases[] = {
      {"flash loan of token1 only",
       [](Instruction& ix) {
         // A zero amount for token 0 still takes its eight bytes, which keeps the 7 for token 1 at
         // offset 16. Both vaults are listed although one token is borrowed.
         build_flash_loan_ix(ix, kProgram, kPool, kVault0, kVault1, kUserToken0, kUserToken1, kUser,
                             kTokenProgram, 0, 7);
       },
       kTradeAccounts, "616F6C6873616C6600000000000000000700000000000000"},
      {"two hops: 10 accounts, 35 bytes, directions copied",
       [](Instruction& ix) {
         // After the tag come 500 (F401), 490 (EA01) and the deadline 1700000300 (2CF25365), each
         // eight bytes wide, then the hop count 02 and the directions 01 00. That is 8 + 3 * 8 + 1
         // + 2 = 35 bytes.
         build_route(ix, {kHopA, kHopB}, {1, 0}, 500, 490, 1700000300);
       },
       route_accounts({kHopA, kHopB}),
       "706F6869746C756DF401000000000000EA010000000000002CF2536500000000020100"},
      {"three hops: 13 accounts, 36 bytes; a direction byte of 2 travels unchanged",
       [](Instruction& ix) {
         // Three is the most hops accepted. The 2 among the directions shows that the builder
         // passes these bytes on without limiting them to 0 and 1.
         build_route(ix, {kHopA, kHopB, kHopC}, {0, 1, 2}, 500, 0, 1700000300);
       },
       route_accounts({kHopA, kHopB, kHopC}),
       "706F6869746C756DF40100000000000000000000000000002CF253650000000003000102"},
      {"no hops still builds: 4 accounts, 33 bytes",
       [](Instruction& ix) { build_route(ix, {}, {}, 1, 2, 3); }, route_accounts({}),
       "706F6869746C756D01000000000000000200000000000000030000000000000000"},
      {"migration swap 0to1",
       [](Instruction& ix) {
         build_migration_swap_ix(ix, kProgram, SwapDirection::ZeroToOne, kPool, kVault0, kVault1,
                                 kUserToken0, kUserToken1, kUser, kTokenProgram, 1000, 988);
       },
       kTradeAccounts, "D5E9B7C3A8F1E4D2E803000000000000DC03000000000000"},
      {"migration swap 1to0: same accounts, other tag",
       [](Instruction& ix) {
         // The vaults and user accounts are not swapped for the reverse direction; 1000 (E803) and
         // 988 (DC03) are encoded as in the row above, and only the tag changes.
         build_migration_swap_ix(ix, kProgram, SwapDirection::OneToZero, kPool, kVault0, kVault1,
                                 kUserToken0, kUserToken1, kUser, kTokenProgram, 1000, 988);
       },
       kTradeAccounts, "B83D392694778818E803000000000000DC03000000000000"},
  };
  run_ix_cases(cases);
}

// Each refusal must give the right error and also empty the record, so that a caller who overlooks
// the error does not hold an old instruction.
TEST(RouteInstructions, MultihopRefusesBadHopListsAndLeavesTheRecordEmpty) {
  // One hop above the limit. The list that matches it, dirs4, makes the hop count the only thing
  // wrong in the first row.
  const std::vector<RouteHop> four{kHopA, kHopB, kHopC, kHopA};
  const std::vector<RouteHop> two{kHopA, kHopB};
  const std::vector<uint8_t> dirs4{0, 0, 0, 0};
  const std::vector<uint8_t> dirs3{0, 0, 0};
  const std::vector<uint8_t> dirs1{0};
  const struct {
    const char* name;
    // The rows hold references to the vectors declared above, which therefore have to outlive the
    // loop.
    const std::vector<RouteHop>& hops;
    const std::vector<uint8_t>& dirs;
    Error want;
  } cases[] = {
      // The hop count is judged first, even when the directions match.
      {"four hops", four, dirs4, Error::InvalidHopCount},
      {"four hops, three directions", four, dirs3, Error::InvalidHopCount},
      {"two hops, three directions", two, dirs3, Error::DirectionsMismatch},
      {"two hops, one direction", two, dirs1, Error::DirectionsMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The record should hold something before the call; with an empty one, the two zero checks
    // below would pass even without a reset.
    Instruction ix = used_record();
    auto r = build_multihop_ix(ix, kProgram, c.hops, kUserToken0, kUserToken1, kUser, kTokenProgram,
                               1, 1, 1, c.dirs);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.want);
    EXPECT_EQ(ix.account_count, 0u);
    EXPECT_EQ(ix.data_len, 0u);
  }
}

}  // namespace
}  // namespace vmr::testing
