// The vpool usage text, generated from the subcommand rows: its fixed lines as printed, and the
// words every row answers to.
#include "protocol/vpool/subcommands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vmr::testing {
namespace {

// Pins both ends of the text exactly; what lies between them is left to the next test. On a
// mismatch the whole usage text is printed with the failure.
TEST(VpoolUsage, OpensWithTheSynopsisAndEndsWithExamplesAndNotes) {
  const std::string usage = vpool_usage_text();
  // The prefix runs through the head, the section title and the first three rows, so it fails if
  // `list`, `show` and `stats` change order or if another listed row is put among them.
  EXPECT_TRUE(
      usage.starts_with("USAGE:\n    vmr vpool <subcommand> [options]\n\nSUBCOMMANDS:\n"
                        "    list                   List active virtual pools\n"
                        "        --all              Include graduated pools\n\n"
                        "    show <slot>            Show virtual pool details by slot index\n\n"
                        "    stats                  Show global virtual pool statistics\n\n"))
      << usage;
  // The two leading newlines are the end of the last listed block and its empty line. They also
  // show that the unlisted rows after `expand` leave no stray text before the examples.
  EXPECT_TRUE(usage.ends_with(
      "\n\nEXAMPLES:\n"
      "    vmr vpool list\n"
      "    vmr vpool create \"Test Token\" \"TEST\" --target 50000000000\n"
      "    vmr vpool show 0\n"
      "    vmr vpool buy 0 100000000          # Buy with 0.1 SOL\n"
      "    vmr vpool sell 0 1000000000        # Sell 1B tokens\n"
      "    vmr vpool graduate 0\n"
      "    vmr vpool claim 0\n"
      "\n"
      "NOTES:\n"
      "    - Virtual pools use bonding curves for price discovery\n"
      "    - Pools graduate when dynamic SOL target is reached (100 SOL if buy-only, down to 20 "
      "SOL as sells approach buys)\n"
      "    - 1% fee on buy/sell (0.5% protocol, 0.5% to pool)\n"
      "    - Holders vest over 20 hours (5%/hr), creators over 50 hours (2%/hr)\n"))
      << usage;
}

// Checks that these blocks appear word for word and in this order. Other blocks may stand between
// them: the farming rows and `init-global` come between `claim-creator` and `expand` and are not
// compared here.
TEST(VpoolUsage, BlocksOfTheTradingSubcommands) {
  const std::string usage = vpool_usage_text();
  const std::string_view blocks[] = {
      "    create <name> <symbol> Create a new virtual pool (bonding curve launch)\n"
      "        --base-price <n>   Base price in lamports (default: 1000)\n"
      "        --slope <n>        Price slope (default: 100)\n"
      "        --supply <n>       Total token supply (default: 1B tokens)\n"
      "        --creator-pct <n>  Creator allocation 0-5 (default: 5; the program rejects more)\n"
      "        --target <n>       (ignored — graduation target is dynamic, 20-100 SOL)\n"
      "        --keypair <path>   Path to keypair file\n"
      "        --dry-run          Simulate without sending\n\n",
      "    buy <slot> <sol_amount>  Buy tokens from bonding curve\n"
      "        --keypair <path>   Path to keypair file\n"
      "        --priority-fee <n> Priority fee in micro-lamports\n"
      "        --dry-run          Simulate without sending\n\n",
      "    sell <slot> <token_amount>  Sell tokens back to pool\n"
      "        --keypair <path>   Path to keypair file\n"
      "        --priority-fee <n> Priority fee in micro-lamports\n"
      "        --dry-run          Simulate without sending\n\n",
      "    graduate <slot>        Graduate pool to real AMM\n"
      "        --keypair <path>   Path to keypair file\n"
      "        --priority-fee <n> Priority fee in micro-lamports\n"
      "        --dry-run          Simulate without sending\n\n",
      "    claim <slot>           Claim vested tokens after graduation\n"
      "        --keypair <path>   Path to keypair file\n"
      "        --dry-run          Simulate without sending\n\n",
      "    flush <slot>           Flush stale pool (earn 0.1% reward)\n"
      "        --keypair <path>   Path to keypair file\n"
      "        --dry-run          Simulate without sending\n\n",
      "    claim-creator <slot>   Claim creator vesting tokens after graduation\n"
      "        --keypair <path>   Path to keypair file\n"
      "        --dry-run          Simulate without sending\n\n",
      "    expand                 Add one free slot to the global PDA (permissionless, ~0.07 SOL "
      "rent)\n"
      "        --keypair <path>   Path to keypair file\n"
      "                           (create runs this itself when no slot is free)\n\n",
  };
  // Search position, moved past each block once it is found. This is what turns a check for
  // presence into a check of order.
  size_t from = 0;
  for (std::string_view block : blocks) {
    SCOPED_TRACE(block);
    const size_t at = usage.find(block, from);
    // Must be an ASSERT: after a miss, adding the block's size to npos would wrap round to a small
    // offset, and the later searches would start from a meaningless place.
    ASSERT_NE(at, std::string::npos) << usage;
    from = at + block.size();
  }
}

// Looks the words up in the rows without running a handler, so no session or network is needed.
// Aliases count like main words: `claim-crt` is found in the row of `claim-creator`. The list is a
// selection; a row missing from it, such as `vestake`, is not covered.
TEST(VpoolUsage, RowsAnswerToTheirWords) {
  const std::string_view expected[] = {"list",  "show",          "stats",     "create",
                                       "buy",   "sell",          "graduate",  "claim",
                                       "flush", "claim-creator", "claim-crt", "expand"};
  for (std::string_view word : expected) {
    SCOPED_TRACE(word);
    bool found = false;
    // Walks all rows and all their words, because an alias may stand at any place in a row's list.
    for (const Subcommand& row : vpool_subcommands().rows) {
      for (std::string_view w : row.words) found = found || w == word;
    }
    EXPECT_TRUE(found);
  }
  EXPECT_EQ(vpool_subcommands().family, "vpool");
}

}  // namespace
}  // namespace vmr::testing
