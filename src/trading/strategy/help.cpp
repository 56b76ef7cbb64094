/*
 * Holds the usage text of the strategy commands as one constant and prints it to standard error.
 * The text is written by hand and takes nothing from the option parsers or the preset table, so a
 * new option, a changed default or a renamed preset has to be entered here as well. Nothing is
 * formatted at run time: the printing function hands over the same view that other code can read
 * through the header.
 */
#include "trading/strategy/help.hpp"

#include "core/output.hpp"

namespace vmr {

// The raw string opens right before USAGE, so the output has no blank first line, and the break
// before the closing delimiter supplies the final line break that the header promises. Everything
// between is printed as it stands, comment signs and backslashes included, and a closing
// parenthesis directly followed by a double quote would end the text early. A const at namespace
// scope is normally private to its source file; the extern declaration in the included header is
// what lets other files link to this one.
const std::string_view kStrategyHelpText = R"(USAGE:
    vmr strategy <subcommand> [options]

DESCRIPTION:
    Strategy VM tools — build, simulate, and debug bytecode strategies.

SUBCOMMANDS:
    help                   This text

    sim (simulate)         Run strategy against cached or live pool state
        --preset <name>    Strategy preset (use 'list' to see options)
        --pool <addr>      Pool address to fetch (repeat for multi-hop)
        --amount <n>       Input amount in lamports (default: 1000000000)
        --min-out <n>      Minimum output (default: 0)
        --trace (-t)       Print full execution trace

    exec (execute)         Simulate then send strategy TX on-chain
        --preset <name>    Strategy preset (required)
        --pool <addr>      Pool address (required, repeat for multi-hop)
        --amount <n>       Input amount (required, no default for safety)
        --min-out <n>      Minimum output (slippage check, default: 0)
        --dry-run          Simulate only, don't send TX
        --allow-partial    Sign even if pre-flight skipped ops (unsafe)
        --allow-engine-mismatch  Sign even if local and chain sims disagree
        --priority-fee <n> Priority fee in micro-lamports

    run                    Loop a strategy as a trading agent (dry-run by default; --live to sign)
        --interval <sec>   Seconds between ticks (default: 30, min: 1)
        --max-iters <n>    Stop after n ticks (default: 0 = infinite)
        --live             Sign and send a real TX each tick (default: dry-run)
        --brain fly        Gate each tick on the flybrain signal: only an
                           explicit BUY/SELL with enough margin trades.
                           NO DEMONSTRATED EDGE — OOS accuracy 40-57%
                           across markets, at or below a coin flip.
        --brain-coin <s>   Market the brain reads (default: BTC)
        --brain-interval   Candle interval for the brain (default: 1h)
        --brain-min-margin Minimum per-cell readout gap to trade (default: 0.02)
        ...                All exec flags pass through (--preset, --amount, --pool, ...)

    disasm (disassemble)   Decode bytecode to human-readable ops
        <preset|hex>       Preset name or raw hex bytecode

    list (presets)         List available strategy presets

    scan                   Scan all pools for 2-hop and 3-hop flash arb
        --amount <n>       Flash borrow amount (default: 1000000000)
        --min-profit <n>   Minimum profit to report (default: 0)
        --threads <n>      Worker threads, 1-16 (default: 4)
        --exec-best        Execute the most profitable route found

    register (reg)         Register a preset on-chain. SENDS A TX, signed
                           with the configured keypair
        --preset <name>    Preset to register (required)

    browse                 List strategies registered on-chain
        --sort <field>     profit | winrate | forks | execs | recent
        --detail <id>      Deep-dive one registered strategy

    compete                Race two presets over synthetic rounds
        --a <preset>       First preset
        --b <preset>       Second preset
        --rounds <n>       Rounds to run
        --amount <n>       Input amount per round

    sweep                  Simulate one preset across a range of input amounts
        --preset <name>    Preset to sweep (required)

    backtest               Replay a preset over a pool's 24h candle history
        --pool <addr>      Pool to replay (required)
        --preset <name>    Preset (default: roundtrip)

    evolve                 Evolve strategies against synthetic pools
        --gens <n>         Generations
        --pop <n>          Population size (8 minimum)
        --amount <n>       Input amount

    fuzz                   Continuous VM fuzzer
        --iters <n>        Iterations
        --seed <n>         RNG seed
        --adversarial      Use adversarial inputs

    arb-check (arbcheck)   Compare an Velmor pool's price with Jupiter
        --pool <addr>      Pool to check (required)
        --amount <n>       Quote amount

EXAMPLES:
    vmr strategy list
    vmr strategy disasm 2hop
    vmr strategy sim --preset 2hop --trace
    vmr strategy sim --preset split-50-50 --pool <addr1> --pool <addr2>
    vmr strategy exec --preset 2hop --pool <p1> --pool <p2> --amount 1000000000
    vmr strategy scan --amount 5000000000 --min-profit 100000
)";

// A redirected or piped standard output receives none of this text. The constant brings its own
// final line break, so none is added here.
void print_strategy_help() { stderr_write(kStrategyHelpText); }

}  // namespace vmr
