/*
 * Defines the `cl` command as data: each row of kClRows ties a subcommand word to its handler and
 * its piece of help. cl_subcommands joins the rows with the head and tail texts into one table,
 * and both dispatch and help are served from it. run_cl_command hands the arguments to the shared
 * run_subcommand, while cl_usage_text builds the help from the same rows. A new subcommand
 * therefore needs a row here, with the array size raised to match, and its options described in
 * that row must be kept in step with what its handler accepts.
 */
#include "protocol/cl/subcommands.hpp"

#include <array>

#include "protocol/cl/cl.hpp"
#include "protocol/cl/pool_commands.hpp"
#include "protocol/cl/position_commands.hpp"

namespace vmr {
namespace {

// clang-format off
const std::array<Subcommand, 5> kClRows = {{
    {.words = {"init"},
     .handler = cl_init,
     .section = "SUBCOMMANDS:\n",
     .usage = R"(    init <pool>              Initialize CL extension for a pool
        --keypair <path>     Path to authority keypair
        --priority-fee <n>   Priority fee in micro-lamports
        --dry-run            Simulate without sending

)"},
    {.words = {"mint"},
     .handler = cl_mint,
     .usage = R"(    mint <pool>              Mint a new CL position (add liquidity to tick range)
        --tick-lower <n>     Lower tick of the range (required)
        --tick-upper <n>     Upper tick of the range (required)
        --amount0 <n>        Token 0 amount in raw units (required)
        --amount1 <n>        Token 1 amount in raw units (required)
        --min0 <n>           Minimum token 0 amount (default 0)
        --min1 <n>           Minimum token 1 amount (default 0)
        --keypair <path>     Path to keypair file
        --priority-fee <n>   Priority fee in micro-lamports
        --dry-run            Simulate without sending

)"},
    {.words = {"burn"},
     .handler = cl_burn,
     .usage = R"(    burn <position>          Burn CL position (remove liquidity)
        --liquidity <n>      Liquidity to remove (required)
        --min0 <n>           Minimum token 0 out (default 0)
        --min1 <n>           Minimum token 1 out (default 0)
        --keypair <path>     Path to keypair file
        --priority-fee <n>   Priority fee in micro-lamports
        --dry-run            Simulate without sending

)"},
    {.words = {"collect"},
     .handler = cl_collect,
     .usage = R"(    collect <position>       Collect accumulated fees from position
        --keypair <path>     Path to keypair file
        --priority-fee <n>   Priority fee in micro-lamports
        --dry-run            Simulate without sending

)"},
    {.words = {"swap"},
     .handler = cl_swap,
     .usage = R"(    swap <pool>              Swap through concentrated liquidity
        --amount <n>         Input amount in raw units (required)
        --direction <dir>    0to1 or 1to0 (required)
        --min-out <n>        Minimum output amount (default 0)
        --keypair <path>     Path to keypair file
        --priority-fee <n>   Priority fee in micro-lamports
        --dry-run            Simulate without sending

)"},
}};
// clang-format on

constexpr std::string_view kClUsageHead = R"(USAGE:
    vmr cl <subcommand> [options]

DESCRIPTION:
    Concentrated-liquidity pool operations over tick ranges.
    Allows providing liquidity to specific price ranges for capital efficiency.

)";

// Opens with the `help` line because `help` has no row in kClRows, so this text must directly
// follow the last row's usage to finish the list. The tick figures follow from the formula:
// 1.0001^1000 is about 1.1052, and tick -1000 gives its inverse, about 0.9048. The swap example
// assumes nine decimals for both tokens: 1000000000 raw units are 1 token and 90000000 are 0.09.
constexpr std::string_view kClUsageTail = R"(    help                     Show this help

TICK RANGES:
    Each tick is a factor of 1.0001 away from the 1:1 price (price = 1.0001^tick):
        tick 0       = 1.0000
        tick 1000    ≈ 1.1052
        tick -1000   ≈ 0.9048
        tick 10000   ≈ 2.718
        tick -10000  ≈ 0.368
    Full range: [-887272, 887272]

EXAMPLES:
    # Initialize CL for a pool (pool authority only)
    vmr cl init <pool>

    # Provide liquidity between ticks -500 and 500
    vmr cl mint <pool> --tick-lower -500 --tick-upper 500 --amount0 1000000000 --amount1 1000000000

    # Remove liquidity from a position
    vmr cl burn <position> --liquidity 500000000000

    # Collect earned fees
    vmr cl collect <position>

    # Swap 1 token 0 for at least 0.09 token 1
    vmr cl swap <pool> --amount 1000000000 --direction 0to1 --min-out 90000000
)";

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Later calls return the same object.
const SubcommandTable& cl_subcommands() {
  static const SubcommandTable table{"cl", kClRows, kClUsageHead, kClUsageTail};
  return table;
}

std::string cl_usage_text() { return subcommand_usage_text(cl_subcommands()); }

// Passes the arguments on untouched; choosing the handler is left to run_subcommand.
CommandResult run_cl_command(const Context& ctx, Args args) {
  return run_subcommand(ctx, args, cl_subcommands());
}

}  // namespace vmr
