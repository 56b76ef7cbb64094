// `vmr ml`: picks the subcommand and holds the family's usage text.
#include <array>
#include <string_view>

#include "core/output.hpp"
#include "protocol/ml/subcommands.hpp"
#include "protocol/protocol.hpp"

namespace vmr {
namespace {

// Printed byte for byte, so the spaces and line breaks inside are output. The text starts right
// after the opening parenthesis, which avoids an empty first line, and the closing parenthesis
// stands on its own line, so the output ends with a newline.
constexpr std::string_view kMlUsage = R"(USAGE:
    vmr ml <subcommand> [options]

DESCRIPTION:
    On-chain Q-Learning ML brain for pool parameter optimization.
    The ML brain observes swaps and learns optimal fee/amp settings.

SUBCOMMANDS:
    init <pool>            Initialize ML brain for a pool
        --stable           Pool is for stable assets (default)
        --volatile         Pool is for volatile assets
        --min-fee <n>      Minimum fee in bps (default: 10)
        --max-fee <n>      Maximum fee in bps (default: 100)
        --min-amp <n>      Minimum amp (default: 100)
        --max-amp <n>      Maximum amp (default: 5000)
        --fee-step <n>     Fee adjustment step (default: 5)
        --amp-step <n>     Amp adjustment step (default: 50)
        --keypair <path>   Path to keypair file

    config <brain> <pool>   Configure ML brain
        --enable           Enable ML optimization
        --disable          Disable ML optimization
        --auto-apply       Automatically apply ML suggestions
        --manual           Require manual action application
        --w-stability <n>  V2: Price stability weight (default: 300 stable, 0 volatile)
        --w-volume <n>     V2: Volume weight (default: 250 stable, 300 volatile)
        --w-traders <n>    V2: New trader weight (default: 200 stable, 150 volatile)
        --w-tvl <n>        V2: TVL growth weight (default: 150 stable, 200 volatile)
        --w-fees <n>       V2: Fee efficiency weight (default: 100 stable, 350 volatile)
        --keypair <path>   Path to keypair file

    train <brain>          Trigger batch Q-learning training
        --farm <addr>      Optional farm account for training
        --lottery <addr>   Optional lottery account for training
        --keypair <path>   Path to keypair file

    apply <brain> <action> Manually apply ML action
        Actions: hold, fee+, fee-, amp+, amp-, farm+, farm-, lot+, lot-
        --keypair <path>   Path to keypair file

    log <brain>            Log current ML state for debugging

EXAMPLES:
    vmr ml init POOL123... --stable --min-fee 10 --max-fee 100
    vmr ml config BRAIN123... --enable --auto-apply
    vmr ml train BRAIN123...
    vmr ml apply BRAIN123... fee+
    vmr ml log BRAIN123...

ML ACTIONS:
    0: hold   - No change
    1: fee+   - Increase swap fee
    2: fee-   - Decrease swap fee
    3: amp+   - Increase amplification
    4: amp-   - Decrease amplification
    5: farm+  - Increase farming reward rate
    6: farm-  - Decrease farming reward rate
    7: lot+   - Increase lottery ticket price
    8: lot-   - Decrease lottery ticket price

NOTES:
    - ML brain uses Q-Learning with 27 states (3^3: price/vol/tvl trends)
    - V2: Volatile pools use volatility-aware state (replaces price trend)
    - V2: Reward weights are configurable per pool via --w-* options
    - Training cooldown: 15 minutes between training calls
    - Action cooldown: 1 hour between auto-apply actions
    - Stable pools optimize for price stability + volume
    - Volatile pools optimize for LP returns + TVL growth + fee efficiency
)";

// Pairs a subcommand word with the function that runs it. Supporting another subcommand takes a
// new row in kSubcommands and, by hand, new lines in kMlUsage, since the usage text is not built
// from the rows.
struct Subcommand {
  std::string_view word;
  CommandResult (*run)(Args);
};

// Compared in this order.
constexpr std::array kSubcommands = {
    Subcommand{"init", ml_init},   Subcommand{"config", ml_config}, Subcommand{"train", ml_train},
    Subcommand{"apply", ml_apply}, Subcommand{"log", ml_log},
};

void print_ml_usage() { stderr_write(kMlUsage); }

}  // namespace

// Looks for the first word in kSubcommands and, on a match, gives back that handler's result
// unchanged. No words at all and the two help words print the usage and succeed; an unknown word
// prints the same usage but fails with InvalidArgument.
CommandResult run_ml_command(Args args) {
  // Must come before args[0] is read, which an empty list does not have.
  if (args.empty()) {
    print_ml_usage();
    return {};
  }
  const std::string_view word = args[0];
  for (const auto& sub : kSubcommands) {
    // The match is exact and case-sensitive, so "Init" is an unknown word. The handler gets the
    // rest: from "train B --farm F" it receives "B --farm F", and from a lone "train" an empty
    // list, so it has to check for missing words itself.
    if (word == sub.word) return sub.run(args.subspan(1));
  }
  // Tested after the table, so a row named "help" would take precedence over this branch.
  if (word == "help" || word == "--help") {
    print_ml_usage();
    return {};
  }
  // Printed before the usage, so the refused word heads the output.
  eprint("Unknown ml subcommand: {}\n", word);
  print_ml_usage();
  return fail(Error::InvalidArgument);
}

}  // namespace vmr
