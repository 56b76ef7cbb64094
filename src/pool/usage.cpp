/*
 * Builds the help for `vmr pool` from two compile-time pieces with the default program id in
 * base58 between them, and writes the result to standard error. The seam falls inside the `pool
 * show` example: the head stops after "show " and the tail opens with the line break that ends
 * that line. Printing goes through the same function that returns the text, so the two cannot
 * differ. The wording is plain data: nothing here ties an option or default it states to the code
 * that parses it, so a changed subcommand needs its entry changed by hand.
 */
#include "pool/usage.hpp"

#include <string_view>

#include "core/base58.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

// Entry lines: four spaces, the syntax padded to 23 columns (or followed by two spaces when
// longer), the description; the lines under an entry are indented eight spaces. The text is cut
// where the `pool show` example takes the program id.
constexpr std::string_view kPoolUsageHead = R"(USAGE:
    vmr pool <subcommand> [options]

SUBCOMMANDS:
    list                   List all pools
        --type <type>      Filter by pool type (stable/volatile/all)
        --limit <n>        Maximum number of pools to show
        --full, -f         Show full mint addresses (vertical layout)

    show <address>         Show detailed pool information

    find <mint0> <mint1>   Find pool by token pair mints

    derive <mint0> <mint1> Derive pool PDA address without querying

    create-wizard          Interactive pool creation wizard (guided prompts)

    quote <pool> <dir> <amount>  Get swap quote
        <dir>: 0to1 or 1to0 (swap direction)
        <amount>: Amount of input token (in base units)

    swap <pool> <dir> <amount> [options]  Execute a swap
        <dir>: 0to1 or 1to0 (swap direction)
        <amount>: Amount of input token (in base units)
        --slippage <bps>   Slippage tolerance in basis points (default: 50 = 0.5%)
        --keypair <path>   Path to keypair file (or use config)
        --priority-fee <n> Priority fee in micro-lamports per CU
        --dry-run          Simulate transaction without sending

    add-liquidity <pool> <amount0> <amount1> [options]  Add liquidity to pool
        --min-lp <amount>  Minimum LP tokens to receive (default: 0)
        --keypair <path>   Path to keypair file (or use config)
        --priority-fee <n> Priority fee in micro-lamports per CU
        --dry-run          Simulate transaction without sending

    remove-liquidity <pool> <lp-amount> [options]  Remove liquidity from pool
        --min0 <amount>    Minimum token0 to receive (default: 0)
        --min1 <amount>    Minimum token1 to receive (default: 0)
        --keypair <path>   Path to keypair file (or use config)
        --priority-fee <n> Priority fee in micro-lamports per CU
        --dry-run          Simulate transaction without sending

    stats <pool>           Show pool analytics and trading stats
    candles <pool>...      Colored OHLCV candlestick chart(s) (alias: chart)
                           [--live] [--daily] [--ma N] [--interval N]  board+SMA overlay

    update-fee <pool> <fee_bps> [options]  Update swap fee (admin only)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

    withdraw-fee <pool> [options]  Withdraw admin fees (admin only)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

    pause <pool> [on|off] [options]  Pause/unpause pool (admin only)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

    twap <pool> [window]   Query TWAP oracle price
        <window>: 1h, 4h, 24h, 7d (default: 24h)

    create                 Create a new pool (interactive)

ADMIN - AMP RAMPING (timelocked):
    commit-amp <pool>      Commit to amp change (starts 1hr timelock)
    ramp-amp <pool> <target> <duration>  Start amp ramping
        <target>: Target amplification (1-100000)
        <duration>: Ramp duration in seconds (min 86400 = 1 day)
    stop-ramp <pool>       Stop amp ramping

ADMIN - AUTHORITY TRANSFER (2-step):
    init-auth <pool> <new_authority>  Initiate authority transfer (1hr delay)
    complete-auth <pool>   Complete transfer (new authority signs)
    cancel-auth <pool>     Cancel pending transfer

ADMIN - SECURITY:
    set-cb <pool> [options]  Configure circuit breaker
        --price-dev <bps>  Price deviation trigger (default: 1000 = 10%)
        --volume-mult <n>  Volume multiplier trigger (default: 10)
        --cooldown <slots> Cooldown slots (default: 9000 = 1hr)
        --auto-resume <s>  Auto-resume slots (default: 54000 = 6hr)
    reset-cb <pool>        Reset triggered circuit breaker
    set-rl <pool> [options]  Configure rate limiting
        --max-vol <amount> Max volume per epoch (0 = unlimited)
        --max-swaps <n>    Max swaps per epoch (0 = unlimited)
    set-oracle <pool> <oracle> [options]  Configure oracle validation
        --max-staleness <s>  Max staleness in seconds (default: 300)
        --max-dev <bps>    Max deviation in bps (default: 500 = 5%)

ADVANCED - FLASH LOANS:
    flash-loan <pool> <amounts> [options]  Initiate flash loan
        --amount0 <n>      Amount of token0 to borrow (default: 0)
        --amount1 <n>      Amount of token1 to borrow (default: 0)
        --receiver <prog>  Program to receive flash loan callback
        --keypair <path>   Path to keypair file
        Note: Flash loans must be repaid in same tx via flashrepy

ADVANCED - MULTI-HOP ROUTING:
    multihop <route> <amount> [options]  Execute multi-pool swap route
        <route>: Comma-separated pool addresses (2-3 hops max)
        <amount>: Input amount
        --directions <d>   Comma-separated directions (0=0to1, 1=1to0)
        --min-out <n>      Minimum output (slippage protection)
        --keypair <path>   Path to keypair file
        Example: vmr pool multihop pool1,pool2 1000 --directions 0,1

MIGRATION SWAPS (1:1 with 0.1337% fee):
    migration <pool> <dir> <amount> [options]  Execute migration swap
        <dir>: 0to1 or 1to0 (swap direction)
        <amount>: Amount to migrate
        --keypair <path>   Path to keypair file
        Note: For pegged asset migrations (e.g., USDC v1 to v2)

N-TOKEN POOLS (2-8 tokens):
    create-n <mint0> <mint1> [mint2..mint7]  Create N-token pool
        --amp <value>      Amplification coefficient (default: 100)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

    swap-n <pool> <from_idx> <to_idx> <amount> [options]  Swap in N-token pool
        --min-out <n>      Minimum output (default: 0)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

    add-liq-n <pool> <amt0> <amt1> [amt2..amt7]  Add liquidity to N-token pool
        --min-lp <n>       Minimum LP tokens (default: 0)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

    rem-liq-n <pool> <lp_amount>  Remove liquidity from N-token pool
        --min0 <n> --min1 <n> ...  Minimum per-token outputs (default: 0)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

SINGLE-SIDED LIQUIDITY:
    add-liq-single <pool> <side> <amount>  Add liquidity with one token
        <side>: 0 (token0) or 1 (token1)
        --min-lp <n>       Minimum LP tokens (default: 0)
        --keypair <path>   Path to keypair file
        --dry-run          Simulate without sending

EXAMPLES:
    vmr pool list --type stable --limit 10
    vmr pool show )";
// Starts with a line break on purpose: a raw literal keeps the one right after its opening
// parenthesis, and here it ends the `pool show` line. Without it the program id would run straight
// into the `pool find` example. The same rule holds for all of both literals: indentation and
// blank lines are output as they stand, an escape such as \n would be printed as two characters,
// and a closing parenthesis directly followed by a double quote would end the text early.
constexpr std::string_view kPoolUsageTail = R"(
    vmr pool find So111...111112 EPjFWdd5...WkJ6
    vmr pool derive So111...111112 EPjFWdd5...WkJ6
    vmr pool quote <pool> 0to1 1000000000
    vmr pool swap <pool> 0to1 1000000000 --slippage 100
    vmr pool add-liquidity <pool> 1000000000 1000000000
    vmr pool remove-liquidity <pool> 500000000
)";

}  // namespace

// Joins the pieces in a new string on each call, which the caller owns. It takes no configuration,
// so a program id the user has configured does not show up in the example; only the default does.
// Around the seam the result reads "    vmr pool show ", the id, a line break, then "    vmr pool
// find" and so on.
std::string pool_usage_text() {
  // The copy is needed because the head is a constant view, which cannot be appended to.
  std::string text(kPoolUsageHead);
  // Encoding the id here keeps the example in step with default_program_id, with no second copy of
  // the address in the text. A 32-byte key takes 32 to 44 base58 characters, so the length may
  // change with the id; nothing follows it on its line, so no column depends on that.
  text += to_base58(default_program_id());
  text += kPoolUsageTail;
  return text;
}

// The text is complete before the single stderr_write call, so the help is not written piece by
// piece. Standard output is left alone, and since nothing is returned, the caller decides whether
// showing the help counts as success or failure.
void print_pool_usage() { stderr_write(pool_usage_text()); }

}  // namespace vmr
