// `vmr lottery`: the subcommand table, whose rows carry the family's usage text.
#include "protocol/lottery/subcommands.hpp"

#include <array>
#include <string_view>

#include "core/output.hpp"
#include "protocol/lottery/lottery.hpp"

namespace vmr {
namespace {

// Declared ahead of the table because the two need each other: the first row holds this function
// as its handler, and the function's body prints the table.
CommandResult lottery_help(const Context&, Args);

// Usage entries: four spaces, the syntax padded to 26 columns (or followed by one space when
// longer), the description. "help" and "-h" print the usage too and succeed.
// clang-format off
const std::array<Subcommand, 8> kLotteryRows = {{
    {.words = {"help", "-h"},
     .handler = lottery_help,
     .section = "SUBCOMMANDS:\n",
     .usage = "    help                      This text\n"},
    {.words = {"list"},
     .handler = lottery_list,
     .section = "",
     .usage = "    list                      List active lotteries\n"},
    {.words = {"show"},
     .handler = lottery_show,
     .section = "",
     .usage = "    show <lottery>            Show lottery details\n"},
    {.words = {"create"},
     .handler = lottery_create,
     .section = "",
     .usage = "    create <pool> <price> <duration>  Create lottery for pool\n"},
    {.words = {"enter"},
     .handler = lottery_enter,
     .section = "",
     .usage = "    enter <lottery> <tickets> Enter lottery with tickets\n"},
    {.words = {"draw"},
     .handler = lottery_draw,
     .section = "",
     .usage = "    draw <lottery>            Draw lottery winner (authority only)\n"},
    {.words = {"claim"},
     .handler = lottery_claim,
     .section = "",
     .usage = "    claim <lottery>           Claim lottery prize (winner only)\n"},
    {.words = {"derive"},
     .handler = lottery_derive,
     .section = "",
     .usage = "    derive <pool>             (lotteries are not PDAs; use list)\n"},
}};
// clang-format on

const SubcommandTable kLotteryTable{
    .family = "lottery",
    .rows = kLotteryRows,
    .usage_head = R"(Lottery Commands - LP token lottery system

USAGE:
    vmr lottery <subcommand> [options]

)",
    .usage_tail = R"(
EXAMPLES:
    vmr lottery list
    vmr lottery show 7xK...abc
    vmr lottery create <pool> 1000000000 3600
    vmr lottery enter <lottery> 5
    vmr lottery draw <lottery>
    vmr lottery claim <lottery>
    vmr lottery derive <pool>
)",
};

// Needs neither the context nor the words after "help", so extra words are ignored. The text is
// put together from the table on each call, which means a row added above shows up in the usage
// with no change here.
CommandResult lottery_help(const Context&, Args) {
  stderr_write(subcommand_usage_text(kLotteryTable));
  return {};
}

}  // namespace

// The table has internal linkage, so other files reach it through this function. It has static
// storage, and the reference stays valid while the program runs.
const SubcommandTable& lottery_subcommands() { return kLotteryTable; }

// The first word of `args` picks the row. With no words the usage is printed; an unknown word
// prints "Unknown lottery subcommand: <word>" before the usage and gives InvalidArgument.
CommandResult run_lottery_command(const Context& ctx, Args args) {
  return run_subcommand(ctx, args, kLotteryTable);
}

}  // namespace vmr
