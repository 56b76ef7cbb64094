/*
 * Maps the words typed after `vmr pump` to the functions that carry them out. Each row of one
 * constant table ties a subcommand's word to its handler and to its help text, so a command and
 * its description change together. The array's size is written out: a tenth row needs the count
 * raised, or the build fails. `help` has no row, and its line sits in the closing text instead.
 * The promise there that nothing is broadcast without --send is kept by the handlers, since the
 * table has no field for it.
 */
#include <array>

#include "trading/pump/commands.hpp"
#include "trading/trading.hpp"

namespace vmr {
namespace {

// The usage text: each line's words padded to 46 columns, then what the subcommand does.
// clang-format off
constexpr std::array<Subcommand, 9> kPumpRows = {{
    {.words = {"quote"},
     .handler = pump_quote,
     .usage = R"(  vmr pump quote <bonding_curve_addr> <sol>   Quote tokens for a SOL buy
)"},
    {.words = {"buy"},
     .handler = pump_buy,
     .usage = R"(  vmr pump buy   <mint> <sol> [--send]        Simulate (default) or broadcast a buy
)"},
    {.words = {"sell"},
     .handler = pump_sell,
     .usage = R"(  vmr pump sell  <mint> [--tuple] [--send]    Simulate (default) or broadcast a sell
)"},
    {.words = {"scalp"},
     .handler = pump_scalp,
     .usage = R"(  vmr pump scalp <mint> <sol> [--send]        Atomic buy+sell in one transaction
)"},
    {.words = {"snipe"},
     .handler = pump_snipe,
     .usage = R"(  vmr pump snipe <mint> <sol> [--send]        Buy a fresh launch, then ride it out
)"},
    {.words = {"hunt"},
     .handler = pump_hunt,
     .usage = R"(  vmr pump hunt  <budget_sol>                 Momentum scanner across the live feed
                    [--min-momentum N] [--min-prog N] [--max-prog N]
                    [--trail N] [--stop N] [--duration S] [--poll S] [--send]
)"},
    {.words = {"swarm"},
     .handler = pump_swarm,
     .usage = R"(  vmr pump swarm <budget_sol>                 Multi-position runner
)"},
    {.words = {"agent"},
     .handler = pump_agent,
     .usage = R"(  vmr pump agent <budget_sol>                 Autonomous loop (entry + exit)
)"},
    {.words = {"crack"},
     .handler = pump_crack,
     .usage = R"(  vmr pump crack <target16> <target17> <mint> <user> <fee_recipient> [<creator_vault>]
                                              Search the seeds of two fee accounts
)"},
}};
// clang-format on

constexpr SubcommandTable kPumpTable{
    .family = "pump",
    .rows = kPumpRows,
    .usage_head = "PumpFun commands (mainnet-only — use: vmr -n mainnet pump ...):\n",
    .usage_tail = R"(  vmr pump help                               This text

Simulation is the DEFAULT everywhere; nothing is broadcast without --send.
)",
};

}  // namespace

// The reference stays valid for the whole run, because the table is a constant with static
// storage.
const SubcommandTable& pump_subcommands() { return kPumpTable; }

// Handlers such as pump_buy read the mint at words[0], so they expect the subcommand's own word to
// be gone already.
CommandResult run_pump_command(const Context& ctx, Args args) {
  return run_subcommand(ctx, args, kPumpTable);
}

}  // namespace vmr
