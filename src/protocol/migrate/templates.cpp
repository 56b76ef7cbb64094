// `vmr migrate templates`: twenty preset combinations of type, flags and referral settings, as a
// fixed text. No command reads them back.
#include "protocol/migrate/templates.hpp"

#include <string_view>

#include "core/output.hpp"

namespace vmr {
namespace {

// The raw string opens directly after the parenthesis and closes after a final newline, so the
// text has no blank first line and ends in a line break. The whole literal is output: a backslash
// or comment sign put inside would be printed, and a closing parenthesis followed by a double
// quote would end it early. The columns are aligned by hand, and the test compares every byte with
// testdata/templates.txt, so an edit here needs the same edit there. In row 3, REF 500 is 5%, and
// the 50 that opens DECAY halves it to the 2.5% in its description.
constexpr std::string_view kTemplates = R"(=== 20 MIGRATION STRATEGY TEMPLATES ===

Each template defines a migration type, flags, referral config, and parameters.
Use these presets with `migcreate` instruction or adapt as needed.

# TYPE FLAGS       REF   LVL DECAY     NAME                    DESCRIPTION
-----------------------------------------------------------------------------------------------
 1  5   BURN+REF   500   2   50/0/0    Burn & Premium          Burn old, 1.2:1, 5% referral
 2  4   DECAY+REF  300   1   100/0/0   Early Bird              Decay 20% bonus, 3% referral
 3  3   VEST+REF   500   2   50/25/0   Diamond Hands           30d vest, 5/2.5% referral
 4  9   WLCAP+REF  300   1   100/0/0   Whale Cap               10M cap/wallet, 3% referral
 5  6   REF        500   2   50/0/0    Multi-Merge             2-token merge, 5% L1 referral
 6  0   REF        500   1   100/0/0   Basic Referral          1:1 + 5% referral
 7  0   REF        500   3   60/30/0   Tiered Affiliate        3-level: 5/3/1.5% referral
 8  8   GATED+REF  1000  2   50/0/0    KOL Boost               Whitelist + 10% gated ref
 9  0   REF        800   3   50/25/0   Squad Migrate           3-level: 8/4/2% referral
10  3   VEST+REF   500   2   50/0/0    Referral Farming        Vest + 2-level referral
11  7   REF        300   1   100/0/0   Lottery Migration        Capped FCFS + 3% referral
12  4   DECAY+REF  500   1   100/0/0   Flash Window            Short decay + 5% referral
13  0   REF        1000  1   100/0/0   Leaderboard             10% ref, top referrers
14  3   VEST+REF   300   2   50/0/0    Quest Chain             Multi-step vest + ref chain
15 12   SOL+REF    500   2   50/0/0    LP Bootstrap            SOL-for-token + 5% ref
16  3   VEST+REF   500   1   100/0/0   Staking Direct          Long vest=staking, 5% ref
17 12   SOL+REF    300   2   50/25/0   SOL Pairing             SOL + 3-level referral
18  1   REF        500   1   100/0/0   Cross-DEX LP            Fixed ratio + 5% referral
19  8   GATED+REF  300   1   100/0/0   Vote-to-Migrate         Gated by vote + 3% ref
20  8   GATED+REF  1500  3   60/30/0   Ambassador              15/9/4.5% gated referral
-----------------------------------------------------------------------------------------------

REF = ref_fee_bps (500 = 5%). LVL = levels (1-3). DECAY = % of parent.

Example: Template 7 (Tiered Affiliate)
  L1 gets 5% of output, L2 gets 60% of L1 = 3%, L3 gets 30% of L2 = ~0.9%
)";

}  // namespace

// Both parameters are unnamed because neither is read: words typed after the subcommand are
// accepted and change nothing.
CommandResult migrate_templates(const Context&, Args) {
  // The text goes to standard error, where the test captures it.
  stderr_write(kTemplates);
  // An empty result counts as success; the test checks has_value() on it.
  return {};
}

}  // namespace vmr
