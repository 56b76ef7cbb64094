/*
 * Binds the words after `vmr flash` and `vmr route` to their handlers and help. Each command has
 * one table holding its rows, a usage head and a usage tail. The dispatcher and the usage-text
 * functions both read that table, so a row added to it reaches the two together. Running a command
 * passes its arguments and table to run_subcommand, which picks the handler or prints the usage.
 */
#include "protocol/flashroute/subcommands.hpp"

#include <array>

#include "protocol/flashroute/flash.hpp"
#include "protocol/flashroute/route.hpp"
#include "protocol/protocol.hpp"

namespace vmr {
namespace {

// clang-format off
const std::array<Subcommand, 1> kFlashRows = {{
    {.words = {"borrow"},
     .handler = flash_borrow,
     .section = "SUBCOMMANDS:\n",
     .usage = R"(    borrow <pool>          Borrow tokens from a pool
        --amount0 <n>      Amount of token0 to borrow (required*)
        --amount1 <n>      Amount of token1 to borrow (required*)
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

        * at least one of --amount0 and --amount1

)"},
}};

// The usage text ends in an empty line, which separates it from the tail that follows. The 0 shown
// for --min-out is the value route_execute treats as no explicit minimum.
const std::array<Subcommand, 1> kRouteRows = {{
    {.words = {"execute"},
     .handler = route_execute,
     .section = "SUBCOMMANDS:\n",
     .usage = R"(    execute                Execute a multi-hop swap
        --pools <addrs>    Comma-separated pool addresses (2-3 pools)
        --directions <d>   Comma-separated directions, one per pool (0to1 or 1to0)
        --amount <n>       Input amount (raw units)
        --min-out <n>      Minimum final output (default: 0)
        --slippage <pct>   Slippage tolerance percentage (default: 0.5)
        --keypair <path>   Path to keypair file
        --priority-fee <n> Priority fee in micro-lamports
        --dry-run          Simulate without sending

)"},
}};
// clang-format on

constexpr std::string_view kFlashUsageHead = R"(USAGE:
    vmr flash <subcommand> [options]

DESCRIPTION:
    Flash loans borrow pool liquidity and repay it within one transaction.

    DISABLED in the deployed program since velmor.c 121f5986 (C22): the program
    never checked that a borrow was repaid, so `borrow` fails with custom
    program error 0x1770 until the repay check ships.

)";

// Printed text only: no code here computes these fees or limits, so a change to them has to be
// made in this text by hand.
constexpr std::string_view kFlashUsageTail = R"(FLASH LOAN MECHANICS:
    - Borrow up to 50% of pool liquidity per loan
    - Dynamic fee: base 0.09% plus size and volatility multipliers
    - Repay the amount plus the fee in the same transaction
    - Reentrancy protection
    - Uses: arbitrage, liquidations, collateral swaps

FEE STRUCTURE:
    Base fee:     9 bps (0.09%)
    Size:         +1 bps per 1% of the pool borrowed
    Volatility:   +10 bps if the price moved more than 5% in 24h
    Maximum:      100 bps (1%)

EXAMPLES:
    # Borrow 1000 raw units of token0
    vmr flash borrow <pool> --amount0 1000

    # Borrow both tokens, simulated only
    vmr flash borrow <pool> --amount0 1000 --amount1 500 --dry-run

NOTES:
    Repayment needs custom logic, called via CPI in the same transaction.
)";

// The text starts right after the opening parenthesis because a raw string keeps every newline; a
// break there would put an empty line before "USAGE:".
constexpr std::string_view kRouteUsageHead = R"(USAGE:
    vmr route <subcommand> [options]

DESCRIPTION:
    Multi-hop routing: swap through 2-3 pools in one transaction.

)";

// Inside a raw string the backslashes at line ends are printed as they stand, giving the shell
// continuations of the examples. They do not join the source lines.
constexpr std::string_view kRouteUsageTail = R"(ROUTE MECHANICS:
    - At most 3 hops per route
    - Atomic: every hop succeeds or the whole route fails
    - Slippage applies to the final output only
    - Each pool is crossed 0→1 (token0 in) or 1→0 (token1 in)
    - Without --min-out the minimum is the route's quote on the pools'
      current balances, less the slippage

EXAMPLES:
    # Two hops: token0 of pool A to token1, then into pool B
    vmr route execute --pools <A>,<B> --directions 0to1,0to1 --amount 1000000

    # Three hops with a 1% slippage tolerance
    vmr route execute --pools <A>,<B>,<C> --directions 0to1,1to0,0to1 \
        --amount 1000000 --slippage 1

    # An explicit minimum output, simulated only
    vmr route execute --pools <A>,<B> --directions 1to0,0to1 --amount 500 \
        --min-out 480 --dry-run

NOTES:
    Quote each pool first with `vmr pool quote`.
    3-hop routes may need a larger compute budget.
)";

}  // namespace

// The table is a function-local static, built on the first call and kept until the program ends,
// so the returned reference stays valid for callers.
const SubcommandTable& flash_subcommands() {
  static const SubcommandTable table{"flash", kFlashRows, kFlashUsageHead, kFlashUsageTail};
  return table;
}

const SubcommandTable& route_subcommands() {
  static const SubcommandTable table{"route", kRouteRows, kRouteUsageHead, kRouteUsageTail};
  return table;
}

// Assembled from the table on each call, in the order head, rows, tail.
std::string flash_usage_text() { return subcommand_usage_text(flash_subcommands()); }
std::string route_usage_text() { return subcommand_usage_text(route_subcommands()); }

// The subcommand word is still first in args here. No words, `help` or `--help` print the usage
// and succeed; an unknown word such as `repay` prints its own line, then the usage, and gives
// InvalidArgument.
CommandResult run_flash_command(const Context& ctx, Args args) {
  return run_subcommand(ctx, args, flash_subcommands());
}
CommandResult run_route_command(const Context& ctx, Args args) {
  return run_subcommand(ctx, args, route_subcommands());
}

}  // namespace vmr
