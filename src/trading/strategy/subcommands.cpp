/*
 * Ties the words of the strategy family to their handlers and to the help text. One table of rows
 * feeds both: dispatch looks up the first word in it, and the help text is put together from the
 * head, the rows' usage lines and the tail. run_strategy_command answers an unknown word itself
 * with an error, the help and perhaps a suggestion, and leaves everything else to run_subcommand.
 * The table and the text are built on first use and kept for the life of the process, so callers
 * may hold the references.
 */
#include "trading/strategy/subcommands.hpp"

#include <array>

#include "core/output.hpp"
#include "core/settings.hpp"
#include "core/suggest.hpp"
#include "trading/strategy/agent.hpp"
#include "trading/strategy/arb_check.hpp"
#include "trading/strategy/comparisons.hpp"
#include "trading/strategy/evolution.hpp"
#include "trading/strategy/exec.hpp"
#include "trading/strategy/local_commands.hpp"
#include "trading/strategy/presets.hpp"
#include "trading/strategy/registry.hpp"
#include "trading/strategy/run.hpp"
#include "trading/strategy/scan.hpp"
#include "trading/trading.hpp"

namespace vmr {
namespace {

// Has the handler signature the table needs but uses neither argument, so extra words after "list"
// or "presets" are ignored. It needs no configuration and always succeeds.
CommandResult strategy_list(const Context&, Args) {
  print_preset_list();
  return {};
}

// The help text's entries: four spaces, the words padded to 23 columns, the description; option
// lines are indented eight spaces and padded to 19 (or followed by two spaces when longer),
// continuation lines 27 spaces. The subcommands a later build brings say that they are not
// available yet.
// clang-format off
constexpr std::array<Subcommand, 15> kStrategyRows = {{
    {.words = {"sim", "simulate"},
     .handler = strategy_sim,
     .usage = R"(    sim (simulate)         Run strategy against cached or live pool state
        --preset <name>    Strategy preset (use 'list' to see options)
        --pool <addr>      Pool address to fetch (repeat for multi-hop)
        --amount <n>       Input amount in lamports (default: 1000000000)
        --min-out <n>      Minimum output (default: 0)
        --trace (-t)       Print full execution trace

)"},
    {.words = {"exec", "execute"},
     .handler = strategy_sim_exec,
     .usage = R"(    exec (execute)         Simulate then send strategy TX on-chain
        --preset <name>    Strategy preset (required)
        --pool <addr>      Pool address (required, repeat for multi-hop)
        --amount <n>       Input amount (required, no default for safety)
        --min-out <n>      Minimum output (slippage check, default: 0)
        --dry-run          Simulate only, don't send TX
        --allow-partial    Sign even if pre-flight skipped ops (unsafe)
        --allow-engine-mismatch  Sign even if local and chain sims disagree
        --priority-fee <n> Priority fee in micro-lamports

)"},
    {.words = {"run"},
     .handler = strategy_run,
     .usage = R"(    run                    Loop a strategy as a trading agent (dry-run by default; --live to sign)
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

)"},
    {.words = {"disasm", "disassemble"},
     .handler = strategy_disasm,
     .usage = R"(    disasm (disassemble)   Decode bytecode to human-readable ops
        <preset|hex>       Preset name or raw hex bytecode

)"},
    {.words = {"list", "presets"},
     .handler = strategy_list,
     .usage = R"(    list (presets)         List available strategy presets

)"},
    // Not in the help text: the agent has its own (`vmr strategy agent help`).
    {.words = {"agent"}, .handler = strategy_agent},
    {.words = {"scan"},
     .handler = strategy_scan,
     .usage = R"(    scan                   Scan all pools for 2-hop and 3-hop flash arb
        --amount <n>       Flash borrow amount (default: 1000000000)
        --min-profit <n>   Minimum profit to report (default: 0)
        --threads <n>      Worker threads, 1-16 (default: 4)
        --exec-best        Execute the most profitable route found

)"},
    {.words = {"register", "reg"},
     .handler = strategy_register,
     .usage = R"(    register (reg)         Register a preset on-chain. SENDS A TX, signed
                           with the configured keypair
        --preset <name>    Preset to register (required)

)"},
    {.words = {"browse"},
     .handler = strategy_browse,
     .usage = R"(    browse                 List strategies registered on-chain
        --sort <field>     profit | winrate | forks | execs | recent
        --detail <id>      Deep-dive one registered strategy

)"},
    {.words = {"compete"},
     .handler = strategy_compete,
     .usage = R"(    compete                Race two presets over synthetic rounds
        --a <preset>       First preset
        --b <preset>       Second preset
        --rounds <n>       Rounds to run
        --amount <n>       Input amount per round

)"},
    {.words = {"sweep"},
     .handler = strategy_sweep,
     .usage = R"(    sweep                  Simulate one preset across a range of input amounts
        --preset <name>    Preset to sweep (required)

)"},
    {.words = {"backtest"},
     .handler = strategy_backtest,
     .usage = R"(    backtest               Replay a preset over a pool's 24h candle history
        --pool <addr>      Pool to replay (required)
        --preset <name>    Preset (default: roundtrip)

)"},
    {.words = {"evolve"},
     .handler = strategy_evolve,
     .usage = R"(    evolve                 Evolve strategies against synthetic pools
        --gens <n>         Generations
        --pop <n>          Population size (8 minimum)
        --amount <n>       Input amount

)"},
    {.words = {"fuzz"},
     .handler = strategy_fuzz,
     .usage = R"(    fuzz                   Continuous VM fuzzer
        --iters <n>        Iterations
        --seed <n>         RNG seed
        --adversarial      Use adversarial inputs

)"},
    {.words = {"arb-check", "arbcheck"},
     .handler = strategy_arb_check,
     .usage = R"(    arb-check (arbcheck)   Compare an Velmor pool's price with Jupiter
        --pool <addr>      Pool to check (required)
        --amount <n>       Quote amount

)"},
}};
// clang-format on

constexpr std::string_view kStrategyUsageHead = R"(USAGE:
    vmr strategy <subcommand> [options]

DESCRIPTION:
    Strategy VM tools — build, simulate, and debug bytecode strategies.

SUBCOMMANDS:
    help                   This text

)";

// Starts directly with its heading because the usage text of the row before it already ends with
// an empty line; a new last row has to end the same way. The single line break at the end matters
// too: for an unknown word the suggestion is printed right after this text and would otherwise
// continue the last example.
constexpr std::string_view kUsageTail = R"(EXAMPLES:
    vmr strategy list
    vmr strategy disasm 2hop
    vmr strategy sim --preset 2hop --trace
    vmr strategy sim --preset split-50-50 --pool <addr1> --pool <addr2>
    vmr strategy exec --preset 2hop --pool <p1> --pool <p2> --amount 1000000000
    vmr strategy scan --amount 5000000000 --min-profit 100000
)";

}  // namespace

// The function-local static is initialised once, on the first call, even when threads race for it.
// What it is built from are namespace-scope constants, so nothing it refers to can go away before
// it. When adding a row, raise the array's size of 15 with it: too many rows do not compile, but a
// size larger than the number of rows compiles and leaves empty rows at the end.
const SubcommandTable& strategy_subcommands() {
  // The head and the tail are both string views, so swapping them would still compile and only
  // show in the help text. The name "strategy" is the same word that run_strategy_command gives to
  // the suggestion.
  static const SubcommandTable table{"strategy", kStrategyRows, kStrategyUsageHead, kUsageTail};
  return table;
}

// Asks for the table through its function, so the table is certain to exist before the text is
// made from it, whichever of the two is called first. Later calls return the same string without
// building it again.
const std::string& strategy_help_text() {
  static const std::string text = subcommand_usage_text(strategy_subcommands());
  return text;
}

// Shares standard error with the message for an unknown word, so that message, the help and the
// suggestion appear in the order they are written.
void print_strategy_help() { stderr_write(strategy_help_text()); }

// Having no words is tested first, which also keeps args[0] from being read on an empty list.
// "help" and "--help" are let through by name because no row carries them; "-h" is not, so it
// counts as unknown. A word like "Sim" fails the lookup too, since only "sim" is in the table, and
// gets the error line, the whole help and then "Did you mean 'vmr strategy sim'?".
CommandResult run_strategy_command(const Context& ctx, Args args) {
  // An unknown word is set off from the help text by an empty line.
  if (!args.empty() && args[0] != "help" && args[0] != "--help" &&
      find_subcommand(strategy_subcommands(), args[0]) == nullptr) {
    eprint("Unknown strategy subcommand: {}\n\n", shown_word(args[0]));
    print_strategy_help();
    // Comes after the help so that it ends the output. It may print nothing: "-h" and an empty
    // word get no suggestion. The result is InvalidArgument either way.
    print_subcommand_suggestion("strategy", args[0], strategy_subcommands().rows);
    return fail(Error::InvalidArgument);
  }
  // Reached with no words, a help word or a word from the table. The words are passed on whole,
  // with the subcommand's own word still in front.
  return run_subcommand(ctx, args, strategy_subcommands());
}

}  // namespace vmr
