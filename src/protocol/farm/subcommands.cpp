/*
 * Ties each word after `vmr farm` to the function that runs it and to its piece of the help text.
 * Both uses go through one table: run_farm_command looks up the handler in it, and farm_usage_text
 * builds the help from it, so a command and its help are edited in the same row. The handlers live
 * in the other farm sources, and none of them is called from here directly. The row array has a
 * fixed size of 11: a twelfth row needs the number raised, and a removed row needs it lowered, or
 * an empty entry stays behind.
 */
#include "protocol/farm/subcommands.hpp"

#include <array>
#include <string_view>

#include "protocol/farm/create.hpp"
#include "protocol/farm/daemon.hpp"
#include "protocol/farm/farm.hpp"
#include "protocol/farm/fund.hpp"
#include "protocol/farm/lock.hpp"
#include "protocol/farm/reports.hpp"
#include "protocol/farm/staking.hpp"

namespace vmr {
namespace {

// Usage entries: four spaces, the syntax padded to 23 columns (or followed by two spaces when
// longer), the description; the lines under an entry are indented eight spaces.
// clang-format off
constexpr std::array<Subcommand, 11> kFarmRows = {{
    {.words = {"list"},
     .handler = farm_list,
     .section = "SUBCOMMANDS:\n",
     .usage = R"(    list                   List all active farms
        --pool <address>   Filter by pool address

)"},
    {.words = {"create"},
     .handler = farm_create,
     .usage = R"(    create <pool> <reward_mint>  Create farming period for pool
        --rate <amount>    Reward rate (tokens per second, default: 1000000)
        --start <epoch>    Start time as Unix epoch (default: now)
        --end <epoch>      End time as Unix epoch (default: now + 30 days)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"show"},
     .handler = farm_show,
     .usage = R"(    show <farm>            Show farm details

)"},
    {.words = {"stake"},
     .handler = farm_stake,
     .usage = R"(    stake <farm> <amount>  Stake LP tokens in farm
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

)"},
    {.words = {"unstake"},
     .handler = farm_unstake,
     .usage = R"(    unstake <farm> <amount>  Unstake LP tokens from farm
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

)"},
    {.words = {"claim"},
     .handler = farm_claim,
     .usage = R"(    claim <farm>           Claim farming rewards
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

)"},
    {.words = {"positions"},
     .handler = farm_positions,
     .usage = R"(    positions <wallet>     Show user's farming positions

)"},
    {.words = {"lock"},
     .handler = farm_lock,
     .usage = R"(    lock <farm> <amount> <duration>  Lock LP tokens for bonus rewards
        <duration>         Lock duration in seconds
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

)"},
    {.words = {"claim-unlocked"},
     .handler = farm_claim_unlocked,
     .usage = R"(    claim-unlocked <farm>  Claim LP tokens after lock expires
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

)"},
    {.words = {"fund"},
     .handler = farm_fund,
     .usage = R"(    fund <farm> <amount>   Fund farm reward vault with tokens
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

)"},
    {.words = {"daemon"},
     .handler = farm_daemon,
     .usage = R"(    daemon [args]          Start automated farming daemon
        See: velmor-daemon --help for daemon options

)"},
}};
// clang-format on

constexpr std::string_view kFarmUsageHead = R"(USAGE:
    vmr farm <subcommand> [options]

)";

// Plain text that nothing checks against the rows, so a renamed command or a changed argument
// order has to be corrected here by hand. The lock example's 604800 is in seconds: 7 times 86,400.
constexpr std::string_view kFarmUsageTail = R"(EXAMPLES:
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

}  // namespace

// The table is built on the first call and then lives until the program ends, so callers may keep
// the reference. Initialisation of a local static happens once even when several threads arrive
// together. The rows and texts it is given are constants of this source and last just as long.
const SubcommandTable& farm_subcommands() {
  static const SubcommandTable table{"farm", kFarmRows, kFarmUsageHead, kFarmUsageTail};
  return table;
}

// Builds the text anew on each call and hands it over by value.
std::string farm_usage_text() { return subcommand_usage_text(farm_subcommands()); }

// The arguments are passed on untouched, and the result of run_subcommand becomes the command's
// own result.
CommandResult run_farm_command(const Context& ctx, Args args) {
  return run_subcommand(ctx, args, farm_subcommands());
}

}  // namespace vmr
