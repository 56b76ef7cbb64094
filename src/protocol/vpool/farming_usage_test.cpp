// The usage blocks and words of the farming, configuration and ve-staking subcommands in the
// family's table.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "protocol/vpool/subcommands.hpp"

namespace vmr::testing {
namespace {

// Each block is searched for from the end of the previous match, so the test passes only when the
// blocks appear in this order. Other text may stand between them, which is why a block can hold
// just the opening lines of an entry.
TEST(VpoolFarmingUsage, BlocksStandBetweenClaimCreatorAndExpand) {
  const std::string usage = vpool_usage_text();
  const std::string_view blocks[] = {
      "    claim-creator <slot>   ",
      "    finit <slot>           Init competitive farming post-graduation (creates FarmState,\n"
      "        --pool <addr>      links the graduated mint's AMM pool; default = derived PDA)\n"
      "        --keypair <path>   Path to keypair file\n"
      "        --dry-run          Simulate without sending\n\n",
      "    farm-commit <slot>     Commit tokens to farming (commit-reveal)\n"
      "        --farm-state <addr> FarmState account (from finit)\n",
      "    farm-reveal <slot>     Reveal farming commitment and claim rewards\n"
      "        --farm-state <addr> FarmState account (from finit)\n",
      "        --winner <wallet>  A winner's wallet (repeatable, up to 3)\n",
      "    init-global            Initialize global vpool PDA (admin only)\n"
      "        --keypair <path>   Path to keypair file\n\n",
      "    expand                 ",
  };
  size_t from = 0;
  for (std::string_view block : blocks) {
    SCOPED_TRACE(block);
    const size_t at = usage.find(block, from);
    // This has to stop the test: going on with npos would make the next start offset wrap around.
    ASSERT_NE(at, std::string::npos) << usage;
    from = at + block.size();
  }
  // The administrative and ve-staking subcommands are not listed.
  for (std::string_view word : {"withdraw-fee", "init-pcfg", "upd-pcfg", "vestake", "veunstake"}) {
    // The search covers the whole usage text, so one of these words inside another entry's
    // description also fails the test.
    EXPECT_EQ(usage.find(word), std::string::npos) << word;
  }
}

// Counts matches over the words of all rows. A count of 0 means a word is missing, and 2 means two
// entries claim it. Whether an alias shares a row with its long form is not checked.
TEST(VpoolFarmingUsage, RowsAnswerToTheirWordsAndAliases) {
  const std::string_view expected[] = {
      "finit", "init-farming", "farm-commit", "fcmt",     "farm-reveal", "frev",     "withdraw-fee",
      "wfee",  "init-global",  "init-pcfg",   "upd-pcfg", "vestake",     "veunstake"};
  for (std::string_view word : expected) {
    SCOPED_TRACE(word);
    size_t found = 0;
    for (const Subcommand& row : vpool_subcommands().rows) {
      for (std::string_view w : row.words) found += w == word ? 1 : 0;
    }
    EXPECT_EQ(found, 1u);
  }
}

}  // namespace
}  // namespace vmr::testing
