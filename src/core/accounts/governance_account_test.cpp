/*
 * Checks the proposal decoder, the two percentages and the code names. The cases concentrate on
 * edges: the size boundary, a description that fills its field, vote sums beyond 64 bits, zero
 * denominators and codes just outside the named ranges.
 */
#include "core/accounts/governance_account.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::decodes_as;
using testing::fixture_key;
using testing::gov_proposal_account;
using testing::GovFields;

TEST(GovProposal, SizeMagicAndFields) {
  EXPECT_TRUE(decodes_as(parse_gov_proposal_account(gov_proposal_account({}, 199).bytes()),
                         Error::InvalidDataSize));
  // A lottery of 256 bytes has the size that proposal listings filter on, so the magic is what
  // tells the two apart.
  EXPECT_TRUE(decodes_as(parse_gov_proposal_account(testing::lottery_account({}, 256).bytes()),
                         Error::InvalidDiscriminator));
  // The 200-byte minimum itself is accepted.
  EXPECT_TRUE(parse_gov_proposal_account(gov_proposal_account({}, 200).bytes()).has_value());

  GovFields f;
  // Fills the field completely, leaving no zero byte to end the text.
  f.description = "0123456789012345678901234567890123456789012345678901234567890123";  // 64
  f.votes_for = UINT64_MAX;
  auto b = gov_proposal_account(f);
  // Nonzero bytes directly behind the description would show up in the text if the scan ran past
  // the field.
  b.u64(112, 1).u64(120, 2).u64(128, 3).fill(200, 56, 0xFF);
  auto r = parse_gov_proposal_account(b.bytes());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->pool, fixture_key(1));
  EXPECT_EQ(r->key_at_40, fixture_key(2));
  EXPECT_EQ(r->proposal_type, 1);
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(r->value, 30u);
  EXPECT_EQ(r->votes_for, UINT64_MAX);
  EXPECT_EQ(r->votes_against, 400u);
  EXPECT_EQ(r->quorum_base, 10'000u);
  EXPECT_EQ(r->word_112, 1u);
  EXPECT_EQ(r->word_120, 2u);
  EXPECT_EQ(r->word_128, 3u);
  EXPECT_EQ(gov_proposal_description(*r), f.description);  // stops at 64, not in the 0xFF tail
}

TEST(GovProposal, Percentages) {
  struct Case {
    uint64_t for_, against, quorum;
    double share, turnout;
  };
  // The third row has votes but no quorum base, so the share is still 50 while turnout falls back
  // to 0. In the last row the capped sum equals votes_for, giving a share of 100 where the exact
  // sum would give 50.
  const Case cases[] = {
      {600, 400, 10'000, 60.0, 10.0},
      {0, 0, 10'000, 0.0, 0.0},
      {5, 5, 0, 50.0, 0.0},
      {UINT64_MAX, UINT64_MAX, UINT64_MAX, 100.0, 100.0},  // the sum saturates
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.for_);
    // Built directly and not decoded, since the percentages depend on just these three fields.
    GovProposal p;
    p.votes_for = c.for_;
    p.votes_against = c.against;
    p.quorum_base = c.quorum;
    EXPECT_DOUBLE_EQ(gov_proposal_share_for_pct(p), c.share);
    EXPECT_DOUBLE_EQ(gov_proposal_turnout_pct(p), c.turnout);
  }
}

TEST(GovProposal, TypeAndStatusNames) {
  // Type 0 is unknown while status 0 has a name, so both numbering bases are pinned, along with
  // the first code past each end.
  EXPECT_EQ(gov_proposal_type_name(0), "Unknown");
  EXPECT_EQ(gov_proposal_type_name(1), "Fee Change");
  EXPECT_EQ(gov_proposal_type_name(4), "Pause/Unpause");
  EXPECT_EQ(gov_proposal_type_name(5), "Authority Transfer");
  EXPECT_EQ(gov_proposal_type_name(6), "Unknown");
  EXPECT_EQ(gov_proposal_status_name(0), "Voting");
  EXPECT_EQ(gov_proposal_status_name(4), "Cancelled");
  EXPECT_EQ(gov_proposal_status_name(5), "Unknown");
}

}  // namespace
}  // namespace vmr
