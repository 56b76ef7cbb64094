// The farm usage text, generated from the subcommand rows, against the text as it is printed.
#include "protocol/farm/subcommands.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vmr::testing {
namespace {

// Descriptions start after 27 characters: `list`, indented by 4, is padded with 19 spaces, while
// `--priority-fee <n>`, indented by 8, has room for a single one. A subcommand head too long for
// that keeps two spaces and pushes its description right, as `unstake <farm> <amount>` does to 29.
// A blank line separates the rows, and the text ends in one newline after the last example.
constexpr std::string_view kExpectedUsage = R"(
USAGE:
    vmr farm <subcommand> [options]

SUBCOMMANDS:
    list                   List all active farms
        --pool <address>   Filter by pool address

    create <pool> <reward_mint>  Create farming period for pool
        --rate <amount>    Reward rate (tokens per second, default: 1000000)
        --start <epoch>    Start time as Unix epoch (default: now)
        --end <epoch>      End time as Unix epoch (default: now + 30 days)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

    show <farm>            Show farm details

    stake <farm> <amount>  Stake LP tokens in farm
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

    unstake <farm> <amount>  Unstake LP tokens from farm
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

    claim <farm>           Claim farming rewards
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

    positions <wallet>     Show user's farming positions

    lock <farm> <amount> <duration>  Lock LP tokens for bonus rewards
        <duration>         Lock duration in seconds
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

    claim-unlocked <farm>  Claim LP tokens after lock expires
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

    fund <farm> <amount>   Fund farm reward vault with tokens
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

    daemon [args]          Start automated farming daemon
        See: velmor-daemon --help for daemon options

EXAMPLES:
    vmr farm list
    vmr farm show <farm-address>
    vmr farm stake <farm> 1000000000
    vmr farm unstake <farm> 500000000
    vmr farm claim <farm>
    vmr farm positions <wallet>
    vmr farm fund <farm> 1000000000  # Fund reward vault with 1B tokens
    vmr farm lock <farm> 1000000000 604800  # Lock 1B tokens for 7 days
    vmr farm claim-unlocked <farm>
)";

// Compares the two texts byte for byte, so a changed word, padding space or blank line in a row
// fails here until the literal above is changed with it.
TEST(FarmSubcommands, UsageTextIsAssembledFromTheRows) {
  // The raw literal opens with a newline so that the text reads as printed.
  EXPECT_EQ(farm_usage_text(), kExpectedUsage.substr(1));
}

// Pins the order as well as the set of rows: it is also the order of the blocks in the usage text
// above. Only words[0] of a row is compared, so further words a row may hold are not checked here.
TEST(FarmSubcommands, RowsInDispatchOrder) {
  constexpr std::string_view kOrder[] = {"list",           "create", "show",      "stake",
                                         "unstake",        "claim",  "positions", "lock",
                                         "claim-unlocked", "fund",   "daemon"};
  const SubcommandTable& table = farm_subcommands();
  // Stops the test on a different count, since the loop below runs over the table's rows and would
  // read past the end of kOrder if the table had more than its 11 names.
  ASSERT_EQ(table.rows.size(), std::size(kOrder));
  for (size_t i = 0; i < table.rows.size(); ++i) EXPECT_EQ(table.rows[i].words[0], kOrder[i]);
}

}  // namespace
}  // namespace vmr::testing
