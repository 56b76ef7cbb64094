/*
 * Routes the words after `vmr migrate` to their handlers and supplies the help text for them. One
 * constant table ties each subcommand word to its handler and its own piece of help, and both
 * dispatch and the usage text are driven from that table, so the two cannot list different
 * subcommands. Handlers share one signature, a context and the remaining words; commands that need
 * a further argument are reached through small wrappers that fix it. Nothing here reads the chain
 * or checks arguments itself.
 */
#include "protocol/migrate/subcommands.hpp"

#include <array>
#include <string_view>

#include "core/output.hpp"
#include "protocol/migrate/admin.hpp"
#include "protocol/migrate/create.hpp"
#include "protocol/migrate/external.hpp"
#include "protocol/migrate/migrate.hpp"
#include "protocol/migrate/pool_actions.hpp"
#include "protocol/migrate/referral.hpp"
#include "protocol/migrate/show.hpp"
#include "protocol/migrate/templates.hpp"

namespace vmr {
namespace {

// The table's handlers take only a context and words, so this wrapper supplies the third argument:
// true pauses the pool, and unpause passes false to the same command.
CommandResult pause(const Context& ctx, Args words) {
  return run_migrate_pause_command(ctx, words, true);
}
// Differs from pause by the false alone, so a change to run_migrate_pause_command affects both
// subcommands.
CommandResult unpause(const Context& ctx, Args words) {
  return run_migrate_pause_command(ctx, words, false);
}
// Starts a handover that takes two steps: going by the help text below, the new authority has to
// sign auth-complete afterwards, and auth-cancel withdraws a transfer that is still pending.
CommandResult auth_transfer(const Context& ctx, Args words) {
  return run_migrate_authority_command(ctx, words, MigrationAuthorityAction::Initiate);
}
// The three authority wrappers run one shared command, and the action value is the only thing
// telling it which step is meant. A wrong value here would still compile, so check it against the
// subcommand's word when editing.
CommandResult auth_complete(const Context& ctx, Args words) {
  return run_migrate_authority_command(ctx, words, MigrationAuthorityAction::Complete);
}
// Passes the words on untouched, as the other wrappers do; it does not look at the pool address or
// check that a transfer is pending.
CommandResult auth_cancel(const Context& ctx, Args words) {
  return run_migrate_authority_command(ctx, words, MigrationAuthorityAction::Cancel);
}

// Line breaks inside the raw string are printed as they stand. The text begins right after the
// opening parenthesis so that no blank line comes first, and ends with an empty line to set it off
// from what follows. The rows' help texts carry their own blank lines in the same way, which is
// how related subcommands are grouped.
constexpr std::string_view kMigrateUsageHead = R"(USAGE:
    vmr migrate <subcommand> [options]

)";

// clang-format off
const std::array<Subcommand, 19> kMigrateRows = {{
    {.words = {"create"},
     .handler = migrate_create,
     .section = "SUBCOMMANDS:\n",
     .usage = R"(    create <old> <new>     Create migration pool
        --type <0-12>      Migration type (default: 0)
        --start <ts>       Start time (default: now)
        --end <ts>         End time (required)
        --param0..4 <n>    Type-specific parameters
        --name <str>       Pool name (max 32 chars)
        --desc <str>       Description
        --ref-fee <bps>    Referral fee (adds REF flag)
        --ref-levels <n>   Referral levels 1-3
        --keypair <path>   Keypair file

)"},
    {.words = {"show"},
     .handler = migrate_show,
     .usage = R"(    show <address>         Show migration pool details
)"},
    {.words = {"list"},
     .handler = migrate_list,
     .usage = R"(    list                   List all migration pools

)"},
    {.words = {"deposit"},
     .handler = migrate_deposit,
     .usage = R"(    deposit <pool> <amt>   Deposit new tokens (admin)
        --keypair <path>   Keypair file

)"},
    {.words = {"swap"},
     .handler = migrate_swap,
     .usage = R"(    swap <pool> <amount>   Execute migration (convert tokens)
        --min-out <amt>    Minimum output (slippage protection)
        --referrer <addr>  Referrer address (credits referral reward)
        --keypair <path>   Keypair file

)"},
    {.words = {"claim"},
     .handler = migrate_claim,
     .usage = R"(    claim <pool>           Claim vested migration tokens
        --keypair <path>   Keypair file

)"},
    {.words = {"pause"},
     .handler = pause,
     .usage = R"(    pause <pool>           Pause migration pool (admin)
)"},
    {.words = {"unpause"},
     .handler = unpause,
     .usage = R"(    unpause <pool>         Unpause migration pool (admin)
)"},
    {.words = {"close"},
     .handler = migrate_close,
     .usage = R"(    close <pool>           Close pool and reclaim tokens (admin, after end time)

)"},
    {.words = {"auth-transfer"},
     .handler = auth_transfer,
     .usage = R"(    auth-transfer <pool> <new_auth>  Initiate authority transfer
)"},
    {.words = {"auth-complete"},
     .handler = auth_complete,
     .usage = R"(    auth-complete <pool>   Complete authority transfer (new auth signs)
)"},
    {.words = {"auth-cancel"},
     .handler = auth_cancel,
     .usage = R"(    auth-cancel <pool>     Cancel pending authority transfer

)"},
    {.words = {"ref-init"},
     .handler = migrate_ref_init,
     .usage = R"(    ref-init <pool>        Create referral link (RefLink PDA)
        --referrer <addr>  Referrer (default: own wallet)
        --parent <addr>    Parent referrer (for multi-level chains)
        --keypair <path>   Keypair file
)"},
    {.words = {"ref-claim"},
     .handler = migrate_ref_claim,
     .usage = R"(    ref-claim <pool>       Claim accumulated referral rewards
        --keypair <path>   Keypair file
)"},
    {.words = {"ref-show"},
     .handler = migrate_ref_show,
     .usage = R"(    ref-show <pool>        Show referral link details
        --referrer <addr>  Referrer to look up (default: own wallet)
)"},
    {.words = {"templates"},
     .handler = migrate_templates,
     .usage = R"(    templates              List 20 migration strategy presets

)"},
    {.words = {"ext-create"},
     .handler = migrate_ext_create,
     .section = "  COMPOSABLE PRESALE (MigConfig Extensions):\n",
     .usage = R"(    ext-create <new_mint>   Create MigConfig companion PDA
        --daily-mig <n>    Daily migration cap (0=unlimited)
        --daily-sol <n>    Daily SOL cap (0=unlimited)
        --supply <n>       Total token supply (0=unlimited)
        --split <c,d,l>    SOL split: creator%,dao%,lp% (must sum to 100)
        --dao <addr>       DAO treasury address
        --lp <addr>        LP accumulator address
        --tps <n>          Tokens per SOL price
        --decay <bps>      Exponential vesting rate (500=5%)
        --cooldown <hrs>   Hours between claims (default: 1)
        --dust <n>         Vesting dust threshold
        --end <ts>         Hard end time (0=until supply)
        --mint-auth        Config PDA is mint authority
        --keypair <path>   Keypair file
)"},
    {.words = {"seed-lp"},
     .handler = migrate_seed_lp,
     .usage = R"(    seed-lp <new_mint>     Seed AMM LP pool after presale completion
        --amm-pool <addr>  AMM pool address
        --keypair <path>   Keypair file
)"},
    {.words = {"ext-status"},
     .handler = migrate_ext_status,
     .usage = R"(    ext-status <new_mint>  Show MigConfig status and progress
)"},
}};
// clang-format on

constexpr std::string_view kMigrateUsageTail = R"(
MIGRATION TYPES:
    0  1:1 Simple         Straight 1:1 exchange
    1  Fixed Ratio        Custom numerator/denominator ratio
    2  Ratio + Fee        Ratio with fee deducted from output
    3  Vesting            New tokens vest linearly over time
    4  Time-Decay Bonus   Early migrators get bonus %
    5  Burn-and-Mint      Old tokens burned permanently
    6  Multi-Token Merge  2 old tokens -> 1 new token
    7  Capped (FCFS)      Fixed supply cap, first come first served
    8  Gated (Whitelist)  Authority co-signs each swap
    9  Per-Wallet Cap     Maximum per wallet limit
   10  Vest + Bonus       Combined vesting and early bonus
   11  Burn + Vest        Burn old tokens, vest new tokens
   12  SOL-for-Token      Pay SOL, receive tokens
)";

// Must stay below kMigrateRows, since objects like these in one file are initialised in the order
// they are defined. A new subcommand needs a row there and a higher array size: with 19 left in
// place a twentieth row does not compile, while a size raised without a row leaves an empty entry
// at the end. Only the `create` and `ext-create` rows carry a section heading, so mind those two
// when reordering.
const SubcommandTable kMigrateTable{.family = "migrate",
                                    .rows = kMigrateRows,
                                    .usage_head = kMigrateUsageHead,
                                    .usage_tail = kMigrateUsageTail};

}  // namespace

// The reference is to an object that lives until the program ends, so a caller may keep it. Code
// that runs while another file's static objects are being initialised cannot count on the table
// being ready.
const SubcommandTable& migrate_subcommands() { return kMigrateTable; }

// Builds the text from the table on each call and returns it by value, so edits to the rows show
// up here without further work.
std::string migrate_usage_text() { return subcommand_usage_text(kMigrateTable); }

// `vmr migrate` (alias `mig`).
CommandResult run_migrate_command(const Context& ctx, Args args) {
  // The chosen handler gets the words after its own subcommand word: for `vmr migrate show X`,
  // migrate_show finds X in words[0]. Its result is returned unchanged.
  return run_subcommand(ctx, args, kMigrateTable);
}

}  // namespace vmr
