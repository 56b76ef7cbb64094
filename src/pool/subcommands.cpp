/*
 * Ties each word of `vmr pool` to its handler and to its lines of help, so that dispatch and usage
 * text draw on one list. The order of the rows is the order of the help, and a row with a section
 * prints that heading above itself. The rows are joined to the usage head and the examples in a
 * table that is built once and handed out by reference. The syntax inside a usage string is typed
 * by hand and may show an alias, such as set-cb, so renaming a subcommand takes an edit in both
 * places.
 */
#include "pool/subcommands.hpp"

#include <array>

#include "core/base58.hpp"
#include "core/settings.hpp"
#include "pool/admin_amp.hpp"
#include "pool/admin_authority.hpp"
#include "pool/admin_fee.hpp"
#include "pool/admin_safety.hpp"
#include "pool/candles.hpp"
#include "pool/create.hpp"
#include "pool/create_wizard.hpp"
#include "pool/derive.hpp"
#include "pool/find.hpp"
#include "pool/flash_loan.hpp"
#include "pool/liquidity.hpp"
#include "pool/liquidity_single.hpp"
#include "pool/list.hpp"
#include "pool/migration.hpp"
#include "pool/multihop.hpp"
#include "pool/npool.hpp"
#include "pool/quote_command.hpp"
#include "pool/show.hpp"
#include "pool/stats.hpp"
#include "pool/swap.hpp"
#include "pool/twap.hpp"

namespace vmr {
namespace {

// Usage entries: four spaces, the syntax padded to 23 columns (or followed by two spaces when
// longer), the description; the lines under an entry are indented eight spaces.
// clang-format off
const std::array<Subcommand, 34> kRows = {{
    {.words = {"list"},
     .handler = pool_list,
     .section = "SUBCOMMANDS:\n",
     .usage = R"(    list                   List all pools
        --type <type>      Filter by pool type (stable/volatile/all)
        --limit <n>        Maximum number of pools to show
        --full, -f         Show full mint addresses (vertical layout)

)"},
    {.words = {"show"},
     .handler = pool_show,
     .usage = R"(    show <address>         Show detailed pool information

)"},
    {.words = {"find"},
     .handler = pool_find,
     .usage = R"(    find <mint0> <mint1>   Find pool by token pair mints

)"},
    {.words = {"derive"},
     .handler = pool_derive,
     .usage = R"(    derive <mint0> <mint1> Derive pool PDA address without querying

)"},
    {.words = {"create-wizard", "wizard"},
     .handler = pool_create_wizard,
     .usage = R"(    create-wizard          Interactive pool creation wizard (guided prompts)

)"},
    {.words = {"quote"},
     .handler = pool_quote,
     .usage = R"(    quote <pool> <dir> <amount>  Get swap quote
        <dir>: 0to1 or 1to0 (swap direction)
        <amount>: Amount of input token (in base units)

)"},
    {.words = {"swap"},
     .handler = pool_swap,
     .usage = R"(    swap <pool> <dir> <amount> [options]  Execute a swap
        <dir>: 0to1 or 1to0 (swap direction)
        <amount>: Amount of input token (in base units)
        --slippage <bps>   Slippage tolerance in basis points (default: 50 = 0.5%)
        --keypair <path>   Path to keypair file (or use config)
        --priority-fee <n> Priority fee in micro-lamports per CU
        --dry-run          Simulate transaction without sending

)"},
    {.words = {"add-liquidity", "add-liq"},
     .handler = pool_add_liquidity,
     .usage = R"(    add-liquidity <pool> <amount0> <amount1> [options]  Add liquidity to pool
        --min-lp <amount>  Minimum LP tokens to receive (default: 0)
        --keypair <path>   Path to keypair file (or use config)
        --priority-fee <n> Priority fee in micro-lamports per CU
        --dry-run          Simulate transaction without sending

)"},
    {.words = {"remove-liquidity", "remove-liq"},
     .handler = pool_remove_liquidity,
     .usage = R"(    remove-liquidity <pool> <lp-amount> [options]  Remove liquidity from pool
        --min0 <amount>    Minimum token0 to receive (default: 0)
        --min1 <amount>    Minimum token1 to receive (default: 0)
        --keypair <path>   Path to keypair file (or use config)
        --priority-fee <n> Priority fee in micro-lamports per CU
        --dry-run          Simulate transaction without sending

)"},
    {.words = {"stats"},
     .handler = pool_stats,
     .usage = R"(    stats <pool>           Show pool analytics and trading stats
)"},
    {.words = {"candles", "chart"},
     .handler = pool_candles,
     .usage = R"(    candles <pool>...      Colored OHLCV candlestick chart(s) (alias: chart)
                           [--live] [--daily] [--ma N] [--interval N]  board+SMA overlay

)"},
    {.words = {"update-fee"},
     .handler = pool_update_fee,
     .usage = R"(    update-fee <pool> <fee_bps> [options]  Update swap fee (admin only)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"withdraw-fee"},
     .handler = pool_withdraw_fee,
     .usage = R"(    withdraw-fee <pool> [options]  Withdraw admin fees (admin only)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"pause"},
     .handler = pool_pause,
     .usage = R"(    pause <pool> [on|off] [options]  Pause/unpause pool (admin only)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"twap"},
     .handler = pool_twap,
     .usage = R"(    twap <pool> [window]   Query TWAP oracle price
        <window>: 1h, 4h, 24h, 7d (default: 24h)

)"},
    {.words = {"create"},
     .handler = pool_create,
     .usage = R"(    create                 Create a new pool (interactive)

)"},
    {.words = {"commit-amp"},
     .handler = pool_commit_amp,
     .section = "ADMIN - AMP RAMPING (timelocked):\n",
     .usage = R"(    commit-amp <pool>      Commit to amp change (starts 1hr timelock)
)"},
    {.words = {"ramp-amp"},
     .handler = pool_ramp_amp,
     .usage = R"(    ramp-amp <pool> <target> <duration>  Start amp ramping
        <target>: Target amplification (1-100000)
        <duration>: Ramp duration in seconds (min 86400 = 1 day)
)"},
    {.words = {"stop-ramp"},
     .handler = pool_stop_ramp,
     .usage = R"(    stop-ramp <pool>       Stop amp ramping

)"},
    {.words = {"init-auth"},
     .handler = pool_init_auth,
     .section = "ADMIN - AUTHORITY TRANSFER (2-step):\n",
     .usage = R"(    init-auth <pool> <new_authority>  Initiate authority transfer (1hr delay)
)"},
    {.words = {"complete-auth"},
     .handler = pool_complete_auth,
     .usage = R"(    complete-auth <pool>   Complete transfer (new authority signs)
)"},
    {.words = {"cancel-auth"},
     .handler = pool_cancel_auth,
     .usage = R"(    cancel-auth <pool>     Cancel pending transfer

)"},
    {.words = {"set-circuit-breaker", "set-cb"},
     .handler = pool_set_circuit_breaker,
     .section = "ADMIN - SECURITY:\n",
     .usage = R"(    set-cb <pool> [options]  Configure circuit breaker
        --price-dev <bps>  Price deviation trigger (default: 1000 = 10%)
        --volume-mult <n>  Volume multiplier trigger (default: 10)
        --cooldown <slots> Cooldown slots (default: 9000 = 1hr)
        --auto-resume <s>  Auto-resume slots (default: 54000 = 6hr)
)"},
    {.words = {"reset-circuit-breaker", "reset-cb"},
     .handler = pool_reset_circuit_breaker,
     .usage = R"(    reset-cb <pool>        Reset triggered circuit breaker
)"},
    {.words = {"set-rate-limit", "set-rl"},
     .handler = pool_set_rate_limit,
     .usage = R"(    set-rl <pool> [options]  Configure rate limiting
        --max-vol <amount> Max volume per epoch (0 = unlimited)
        --max-swaps <n>    Max swaps per epoch (0 = unlimited)
)"},
    {.words = {"set-oracle"},
     .handler = pool_set_oracle,
     .usage = R"(    set-oracle <pool> <oracle> [options]  Configure oracle validation
        --max-staleness <s>  Max staleness in seconds (default: 300)
        --max-dev <bps>    Max deviation in bps (default: 500 = 5%)

)"},
    {.words = {"flash-loan", "flash"},
     .handler = pool_flash_loan,
     .section = "ADVANCED - FLASH LOANS:\n",
     .usage = R"(    flash-loan <pool> <amounts> [options]  Initiate flash loan
        --amount0 <n>      Amount of token0 to borrow (default: 0)
        --amount1 <n>      Amount of token1 to borrow (default: 0)
        --receiver <prog>  Program to receive flash loan callback
        --keypair <path>   Path to keypair file
        Note: Flash loans must be repaid in same tx via flashrepy

)"},
    {.words = {"multihop", "route"},
     .handler = pool_multihop,
     .section = "ADVANCED - MULTI-HOP ROUTING:\n",
     .usage = R"(    multihop <route> <amount> [options]  Execute multi-pool swap route
        <route>: Comma-separated pool addresses (2-3 hops max)
        <amount>: Input amount
        --directions <d>   Comma-separated directions (0=0to1, 1=1to0)
        --min-out <n>      Minimum output (slippage protection)
        --keypair <path>   Path to keypair file
        Example: vmr pool multihop pool1,pool2 1000 --directions 0,1

)"},
    {.words = {"migration", "mig"},
     .handler = pool_migration,
     .section = "MIGRATION SWAPS (1:1 with 0.1337% fee):\n",
     .usage = R"(    migration <pool> <dir> <amount> [options]  Execute migration swap
        <dir>: 0to1 or 1to0 (swap direction)
        <amount>: Amount to migrate
        --keypair <path>   Path to keypair file
        Note: For pegged asset migrations (e.g., USDC v1 to v2)

)"},
    {.words = {"create-n"},
     .handler = pool_create_n,
     .section = "N-TOKEN POOLS (2-8 tokens):\n",
     .usage = R"(    create-n <mint0> <mint1> [mint2..mint7]  Create N-token pool
        --amp <value>      Amplification coefficient (default: 100)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"swap-n"},
     .handler = pool_swap_n,
     .usage = R"(    swap-n <pool> <from_idx> <to_idx> <amount> [options]  Swap in N-token pool
        --min-out <n>      Minimum output (default: 0)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"add-liquidity-n", "add-liq-n"},
     .handler = pool_add_liquidity_n,
     .usage = R"(    add-liq-n <pool> <amt0> <amt1> [amt2..amt7]  Add liquidity to N-token pool
        --min-lp <n>       Minimum LP tokens (default: 0)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"remove-liquidity-n", "remove-liq-n", "rem-liq-n"},
     .handler = pool_remove_liquidity_n,
     .usage = R"(    rem-liq-n <pool> <lp_amount>  Remove liquidity from N-token pool
        --min0 <n> --min1 <n> ...  Minimum per-token outputs (default: 0)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
    {.words = {"add-liquidity-single", "add-liq-single", "add-liq-1"},
     .handler = pool_add_liquidity_single,
     .section = "SINGLE-SIDED LIQUIDITY:\n",
     .usage = R"(    add-liq-single <pool> <side> <amount>  Add liquidity with one token
        <side>: 0 (token0) or 1 (token1)
        --min-lp <n>       Minimum LP tokens (default: 0)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

)"},
}};
// clang-format on

constexpr std::string_view kUsageHead = "USAGE:\n    vmr pool <subcommand> [options]\n\n";
// The examples, cut where the `pool show` example takes the program id.
constexpr std::string_view kExamplesHead =
    "EXAMPLES:\n"
    "    vmr pool list --type stable --limit 10\n"
    "    vmr pool show ";
// Starts with the newline that ends the `pool show` line, which the head leaves open for the
// program id; without it the `pool find` example would run on behind the id. The last line needs
// its newline too, because nothing is printed after it. The quote and swap examples share pool,
// direction and amount, so the first previews the second, and --slippage 100 there means 1%, twice
// the default of 50 basis points.
constexpr std::string_view kExamplesTail =
    "\n"
    "    vmr pool find So111...111112 EPjFWdd5...WkJ6\n"
    "    vmr pool derive So111...111112 EPjFWdd5...WkJ6\n"
    "    vmr pool quote <pool> 0to1 1000000000\n"
    "    vmr pool swap <pool> 0to1 1000000000 --slippage 100\n"
    "    vmr pool add-liquidity <pool> 1000000000 1000000000\n"
    "    vmr pool remove-liquidity <pool> 500000000\n";

}  // namespace

// Both objects inside are function-local statics: the first call builds them, later calls return
// the same table, and the language makes that first build safe when threads race for it. The
// reference stays valid until the statics are destroyed at program exit, so callers need neither
// copy nor free it. A new subcommand needs only a row in kRows and a larger array size: one row
// too many for the size does not compile, while a size larger than the rows leaves empty entries
// at the end of the table.
const SubcommandTable& pool_subcommands() {
  // Must come before the table, which is built from it. Being static as well, it outlives the
  // table, since statics are destroyed in reverse order of construction, so the text stays valid
  // even if the table keeps only a view of it. The two string_view pieces are turned into
  // std::string first because + does not join a string_view to a string. The id is encoded once,
  // on the first call, and sits between the pieces as full base58 text that can be pasted into a
  // command.
  static const std::string tail =
      std::string(kExamplesHead) + to_base58(default_program_id()) + std::string(kExamplesTail);
  // The values are positional: family name, rows, text before the rows, text after them. Head and
  // tail are both plain text, so exchanging them could still compile and would print the examples
  // first. The head ends with a blank line but does not hold the SUBCOMMANDS heading; that belongs
  // to the `list` row, so a row placed before `list` would be printed above the heading. Blank
  // lines between entries come from the usage strings themselves: the last row before a new
  // section has to end with one, or the next heading sticks to it.
  static const SubcommandTable table{"pool", kRows, kUsageHead, tail};
  return table;
}

// Assembles the text anew on each call and returns it by value: the usage head, then each row's
// section heading, if it has one, and its usage lines, then the examples. It therefore opens with
// "USAGE:", a blank line further down "SUBCOMMANDS:", and directly below that the `list` entry.
// Running `vmr pool` without a subcommand prints this same text to standard error, and the tests
// compare the two in full, so any extra output on that path would break them.
std::string pool_usage_text() { return subcommand_usage_text(pool_subcommands()); }

}  // namespace vmr
