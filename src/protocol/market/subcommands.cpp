// `vmr market`: the subcommand table, whose rows carry the family's usage text.
#include "protocol/market/subcommands.hpp"

#include <array>
#include <string_view>

#include "protocol/market/market.hpp"

namespace vmr {
namespace {

// Rows in the order of the usage text; a subcommand word is matched exactly, so the order does
// not change which row a word selects.
// clang-format off
const std::array<Subcommand, 5> kMarketRows = {{
    {.words = {"create"},
     .handler = market_create,
     .section = "Prediction Markets (human oracle):\n",
     .usage = "    create <question>          Create market (creator = oracle)\n"},
    {.words = {"resolve"},
     .handler = market_resolve,
     .section = "",
     .usage = "    resolve <slot> <0|1>       Resolve (0=NO, 1=YES, oracle only)\n\n"},
    {.words = {"create-option"},
     .handler = market_create_option,
     .section = "Binary Options (permissionless, on-chain oracle):\n",
     .usage = "    create-option <question>   Create with oracle config\n"},
    {.words = {"resolve-option"},
     .handler = market_resolve_option,
     .section = "",
     .usage = "    resolve-option <slot>      Resolve via oracle read (anyone!)\n\n"},
    {.words = {"list"},
     .handler = market_list,
     .section = "Other:\n",
     .usage = "    list                       List active markets\n\n"},
}};
// clang-format on

const SubcommandTable kMarketTable{
    .family = "market",
    .rows = kMarketRows,
    .usage_head = "Usage: vmr market <command> [args]\n\n",
    .usage_tail = R"(Options for create:
    --base-price <n>    Starting price (default: 500000000 = 50%)
    --supply <n>        Total shares (default: 1000000000)
    --keypair <path>    Keypair file
    --dry-run           Simulate only

Options for create-option:
    --oracle <pubkey>   Oracle account (Pyth price feed, pool, wallet)
    --condition <type>  gt, lt, eq, gte, lte (default: gt)
    --threshold <n>     Value to compare against (u64)
    --offset <n>        Byte offset in oracle account (default: 208 for Pyth)
    --length <n>        Data length: 1,2,4,8 (default: 8)
    --program <idx>     Oracle program: 0=Pyth, 1=Switchboard, 2=VMR, 3=System
    --expiry <unix>     Expiry timestamp (required)
    --keypair <path>    Keypair file
    --dry-run           Simulate only

Examples:
    vmr market create "Will deadbeef keep streak?"
    vmr market create-option "SOL > $200?" \
      --oracle H6ARHf6YXhGYeQfUzQNGk6rDNnLBQKrenN712K4AQJEG \
      --threshold 20000000000 --expiry 1711929600
    vmr market resolve-option 0
)",
};

}  // namespace

// The table has static storage, so the returned reference stays valid for the whole run.
// kMarketRows must stay above kMarketTable in this file: objects of one file are initialized in
// the order of their definitions, and the table is built from the rows.
const SubcommandTable& market_subcommands() { return kMarketTable; }

// For `vmr market resolve 3 1` the row "resolve" is selected and market_resolve receives "3 1". A
// new subcommand needs a handler declared in subcommands.hpp, a row, and a larger array size; a
// size beyond the number of rows would compile and add an empty row. Row order shapes the usage
// text: an empty section continues the heading of the row before it, and the double newline in a
// usage closes the group, so "resolve" has to follow "create".
CommandResult run_market_command(const Context& ctx, Args args) {
  return run_subcommand(ctx, args, kMarketTable);
}

}  // namespace vmr
