// `vmr ml`: the subcommand table, whose rows carry the family's usage text.
#include "protocol/ml/subcommands.hpp"

#include <array>
#include <string_view>

#include "protocol/ml/ml.hpp"

namespace vmr {
namespace {

// Usage entries: four spaces, the syntax padded to 23 columns, the description; the option lines
// under an entry are indented eight spaces, and an empty line ends each entry but the last.
// clang-format off
const std::array<Subcommand, 5> kMlRows = {{
    {.words = {"init"},
     .handler = ml_init,
     .section = "SUBCOMMANDS:\n",
     .usage = R"(    init <pool>            Initialize ML brain for a pool
        --stable           Pool is for stable assets (default)
        --volatile         Pool is for volatile assets
        --min-fee <n>      Minimum fee in bps (default: 10)
        --max-fee <n>      Maximum fee in bps (default: 100)
        --min-amp <n>      Minimum amp (default: 100)
        --max-amp <n>      Maximum amp (default: 5000)
        --fee-step <n>     Fee adjustment step (default: 5)
        --amp-step <n>     Amp adjustment step (default: 50)
        --keypair <path>   Path to keypair file

)"},
    {.words = {"config"},
     .handler = ml_config,
     .section = "",
     .usage = R"(    config <brain> <pool>   Configure ML brain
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

)"},
    {.words = {"train"},
     .handler = ml_train,
     .section = "",
     .usage = R"(    train <brain>          Trigger batch Q-learning training
        --farm <addr>      Optional farm account for training
        --lottery <addr>   Optional lottery account for training
        --keypair <path>   Path to keypair file

)"},
    {.words = {"apply"},
     .handler = ml_apply,
     .section = "",
     .usage = R"(    apply <brain> <action> Manually apply ML action
        Actions: hold, fee+, fee-, amp+, amp-, farm+, farm-, lot+, lot-
        --keypair <path>   Path to keypair file

)"},
    {.words = {"log"},
     .handler = ml_log,
     .section = "",
     .usage = R"(    log <brain>            Log current ML state for debugging
)"},
}};
// clang-format on

const SubcommandTable kMlTable{
    .family = "ml",
    .rows = kMlRows,
    .usage_head = R"(USAGE:
    vmr ml <subcommand> [options]

DESCRIPTION:
    On-chain Q-Learning ML brain for pool parameter optimization.
    The ML brain observes swaps and learns optimal fee/amp settings.

)",
    .usage_tail = R"(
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
)",
};

}  // namespace

// Hands out the one table that run_ml_command also uses; it has static storage, so the reference
// stays valid while the program runs. The rows stand before the table in this source because the
// table is initialized from them. The parts of the usage text must meet with one empty line: the
// head and all rows but the last end with one, and the tail opens with it. A row added after "log"
// therefore needs that empty line moved into the "log" entry. The section heading sits on the
// first row, so a new first row must take it over.
const SubcommandTable& ml_subcommands() { return kMlTable; }

// Entry of the family: the words arrive without "ml" itself, so `vmr ml log B` comes in as "log",
// "B", and the matching row leads to ml_log, which sees "B" as its first word. Called with no
// words it prints the usage text, the help words print the same text and succeed, and an unknown
// word is named above the usage and gives InvalidArgument.
CommandResult run_ml_command(const Context& ctx, Args args) {
  // The choice of handler rests wholly on the rows of kMlTable, so a new subcommand needs a row
  // there and a handler of the same signature, with no change here.
  return run_subcommand(ctx, args, kMlTable);
}

}  // namespace vmr
