/*
 * Holds the table that drives `vmr vpool`: the same rows choose the handler for a word and supply
 * the usage text. run_vpool_command passes the table to run_subcommand, and vpool_usage_text
 * passes it to subcommand_usage_text, so a row added here reaches both. The order of the rows is
 * the order of the printed blocks, and the section title sits on the first row. Listed rows end
 * their text with an empty line, which separates them from the next block and from the examples.
 * Rows without usage text sit at the end and add nothing to the output.
 */
#include "protocol/vpool/subcommands.hpp"

#include <array>
#include <string_view>

#include "protocol/vpool/config_commands.hpp"
#include "protocol/vpool/farming_commands.hpp"
#include "protocol/vpool/reports.hpp"
#include "protocol/vpool/trading.hpp"
#include "protocol/vpool/ve_staking.hpp"
#include "protocol/vpool/vpool.hpp"

namespace vmr {
namespace {

// Usage entries: four spaces, the syntax padded to 23 columns (or followed by two spaces when
// longer), the description; the option lines under an entry are indented eight spaces, the option
// padded to 19 columns. Rows without usage lines are dispatched but not listed.
// clang-format off
constexpr std::array<Subcommand, 20> kVpoolRows = {{
    {.words = {"list"},
     .handler = vpool_list,
     .section = "SUBCOMMANDS:\n",
     .usage = R"(    list                   List active virtual pools
        --all              Include graduated pools

)"},
    {.words = {"show"},
     .handler = vpool_show,
     .usage = R"(    show <slot>            Show virtual pool details by slot index

)"},
    {.words = {"stats"},
     .handler = vpool_stats,
     .usage = R"(    stats                  Show global virtual pool statistics

)"},
    {.words = {"create"},
     .handler = vpool_create,
     .usage = R"(    create <name> <symbol> Create a new virtual pool (bonding curve launch)
        --base-price <n>   Base price in lamports (default: 1000)
        --slope <n>        Price slope (default: 100)
        --supply <n>       Total token supply (default: 1B tokens)
        --creator-pct <n>  Creator allocation 0-5 (default: 5; the program rejects more)
        --target <n>       (ignored — graduation target is dynamic, 20-100 SOL)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"buy"},
     .handler = vpool_buy,
     .usage = R"(    buy <slot> <sol_amount>  Buy tokens from bonding curve
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

)"},
    {.words = {"sell"},
     .handler = vpool_sell,
     .usage = R"(    sell <slot> <token_amount>  Sell tokens back to pool
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

)"},
    {.words = {"graduate"},
     .handler = vpool_graduate,
     .usage = R"(    graduate <slot>        Graduate pool to real AMM
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

)"},
    {.words = {"claim"},
     .handler = vpool_claim,
     .usage = R"(    claim <slot>           Claim vested tokens after graduation
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"flush"},
     .handler = vpool_flush,
     .usage = R"(    flush <slot>           Flush stale pool (earn 0.1% reward)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"claim-creator", "claim-crt"},
     .handler = vpool_claim_creator,
     .usage = R"(    claim-creator <slot>   Claim creator vesting tokens after graduation
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"finit", "init-farming"},
     .handler = vpool_finit,
     .usage = R"(    finit <slot>           Init competitive farming post-graduation (creates FarmState,
        --pool <addr>      links the graduated mint's AMM pool; default = derived PDA)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"farm-commit", "fcmt"},
     .handler = vpool_farm_commit,
     .usage = R"(    farm-commit <slot>     Commit tokens to farming (commit-reveal)
        --farm-state <addr> FarmState account (from finit)
        --secret <string>  Secret of at most 32 bytes; keep it for farm-reveal
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"farm-reveal", "frev"},
     .handler = vpool_farm_reveal,
     .usage = R"(    farm-reveal <slot>     Reveal farming commitment and claim rewards
        --farm-state <addr> FarmState account (from finit)
        --secret <string>  The secret given to farm-commit
        --winner <wallet>  A winner's wallet (repeatable, up to 3)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"init-global"},
     .handler = vpool_init_global,
     .usage = R"(    init-global            Initialize global vpool PDA (admin only)
        --keypair <path>   Path to keypair file

)"},
    {.words = {"expand"},
     .handler = vpool_expand,
     .usage = R"(    expand                 Add one free slot to the global PDA (permissionless, ~0.07 SOL rent)
        --keypair <path>   Path to keypair file
                           (create runs this itself when no slot is free)

)"},
    // Dispatched, not listed in the usage text.
    {.words = {"withdraw-fee", "wfee"}, .handler = vpool_withdraw_fee},
    {.words = {"init-pcfg"}, .handler = vpool_init_pcfg},
    {.words = {"upd-pcfg"}, .handler = vpool_upd_pcfg},
    {.words = {"vestake"}, .handler = vpool_vestake},
    {.words = {"veunstake"}, .handler = vpool_veunstake},
}};
// clang-format on

constexpr std::string_view kVpoolUsageHead = R"(USAGE:
    vmr vpool <subcommand> [options]

)";

// Starts directly with its heading because the empty line above it comes from the last listed row,
// `expand`. The figures are plain text and must be kept in step by hand: 100000000 lamports are
// 0.1 SOL, the two 0.5% shares make up the 1% fee, and both vesting schedules reach 100% (20 hours
// at 5%, 50 hours at 2%). subcommands_test.cpp compares this text word for word, so a change here
// needs the same change there.
constexpr std::string_view kVpoolUsageTail = R"(EXAMPLES:
    vmr vpool list
    vmr vpool create "Test Token" "TEST" --target 50000000000
    vmr vpool show 0
    vmr vpool buy 0 100000000          # Buy with 0.1 SOL
    vmr vpool sell 0 1000000000        # Sell 1B tokens
    vmr vpool graduate 0
    vmr vpool claim 0

NOTES:
    - Virtual pools use bonding curves for price discovery
    - Pools graduate when dynamic SOL target is reached (100 SOL if buy-only, down to 20 SOL as sells approach buys)
    - 1% fee on buy/sell (0.5% protocol, 0.5% to pool)
    - Holders vest over 20 hours (5%/hr), creators over 50 hours (2%/hr)
)";

}  // namespace

// Gives dispatch, usage text and tests one shared table. It is a function-local static, built on
// the first call and kept until the program ends, so callers may hold the reference. The head and
// tail go in as separate texts around the rows; the "SUBCOMMANDS:" title is in neither, as it
// belongs to the `list` row.
const SubcommandTable& vpool_subcommands() {
  // The first argument is the family name, which the tests expect to be exactly "vpool".
  static const SubcommandTable table{"vpool", kVpoolRows, kVpoolUsageHead, kVpoolUsageTail};
  return table;
}

// Generated anew on each call from the table. To change a line of the help, edit the row, the head
// or the tail, not this function.
std::string vpool_usage_text() { return subcommand_usage_text(vpool_subcommands()); }

// Choosing the row and calling its handler is left to run_subcommand. The rows at the end of the
// table are reached this way too: `vestake` runs vpool_vestake although the usage text does not
// mention it.
CommandResult run_vpool_command(const Context& ctx, Args args) {
  return run_subcommand(ctx, args, vpool_subcommands());
}

}  // namespace vmr
