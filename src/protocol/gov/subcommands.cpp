/*
 * Connects the words typed after `vmr gov` with the four proposal handlers and builds the help
 * from the same rows. Control enters at run_gov_command, which passes the arguments and the table
 * to run_subcommand; the help takes the other route, from the table through subcommand_usage_text.
 * Word, handler and usage text stand together in a row, so a new subcommand means one more row and
 * a larger array size. The "SUBCOMMANDS:" title is carried by the first row alone and has to move
 * along if the rows are reordered.
 */
#include "protocol/gov/subcommands.hpp"

#include <array>

#include "protocol/gov/gov.hpp"
#include "protocol/gov/proposals.hpp"

namespace vmr {
namespace {

// clang-format off
const std::array<Subcommand, 4> kGovRows = {{
    {.words = {"propose"},
     .handler = gov_propose,
     .section = "SUBCOMMANDS:\n",
     .usage = R"(    propose <pool>         Create a governance proposal
        --type <type>      Proposal type (see PROPOSAL TYPES below)
        --value <n>        Proposed value (interpretation depends on type)
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

)"},
    {.words = {"vote"},
     .handler = gov_vote,
     .usage = R"(    vote <proposal>        Vote on a proposal
        --for              Vote in favor (default)
        --against          Vote against
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

)"},
    {.words = {"execute"},
     .handler = gov_execute,
     .usage = R"(    execute <proposal>     Execute a passed proposal (after timelock)
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

)"},
    {.words = {"cancel"},
     .handler = gov_cancel,
     .usage = R"(    cancel <proposal>      Cancel a proposal (proposer only)
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

)"},
}};
// clang-format on

constexpr std::string_view kGovUsageHead = R"(USAGE:
    vmr gov <subcommand> [options]

DESCRIPTION:
    LP token governance system. Pools can be governed as DAOs where
    LP holders vote on parameter changes proportional to their LP holdings.

)";

// A raw string, so its spaces and blank lines are part of the text. The type numbers repeat those
// in gov_propose's error message and the periods those in its note, so a change belongs in both
// places. In the first example, 20 basis points are 20 / 10,000, or 0.2%.
constexpr std::string_view kGovUsageTail = R"(PROPOSAL TYPES:
    1 (fee)       Change swap fee (value in basis points, 0-1000)
    2 (amp)       Change amplification (value 1-100000)
    3 (admin-fee) Change admin fee percentage (value 0-100)
    4 (pause)     Pause/unpause pool (value 0=unpause, 1=pause)
    5 (authority) Transfer pool authority (value=new authority pubkey)

GOVERNANCE PARAMETERS:
    - Voting period: 3 days
    - Execution timelock: 1 day after voting ends
    - Quorum: 10% of LP supply must vote
    - Threshold: 50%+ of votes required to pass
    - Minimum to propose: 0.1% of LP supply

EXAMPLES:
    # Propose lowering swap fee to 0.2%
    vmr gov propose <pool> --type 1 --value 20

    # Vote in favor of a proposal
    vmr gov vote <proposal> --for

    # Execute a passed proposal
    vmr gov execute <proposal>

    # Cancel your proposal
    vmr gov cancel <proposal>
)";

}  // namespace

// The table is built on the first call and lives until the program ends, so the reference stays
// valid for both callers below.
const SubcommandTable& gov_subcommands() {
  static const SubcommandTable table{"governance", kGovRows, kGovUsageHead, kGovUsageTail};
  return table;
}

std::string gov_usage_text() { return subcommand_usage_text(gov_subcommands()); }

// `args` still starts with the subcommand word, as in {"propose", pool, "--type", "1"}; the
// handlers count their words from the one after it.
CommandResult run_gov_command(const Context& ctx, Args args) {
  return run_subcommand(ctx, args, gov_subcommands());
}

}  // namespace vmr
