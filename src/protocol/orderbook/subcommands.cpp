// `vmr orderbook` / `vmr book`: picks the subcommand by its first word.
#include "protocol/orderbook/subcommands.hpp"

#include <array>
#include <string_view>

#include "core/output.hpp"
#include "core/settings.hpp"
#include "core/suggest.hpp"
#include "protocol/orderbook/init.hpp"
#include "protocol/orderbook/list.hpp"
#include "protocol/orderbook/orderbook.hpp"
#include "protocol/orderbook/orders.hpp"
#include "protocol/orderbook/show.hpp"

namespace vmr {
namespace {

// Handler of the help row. The text it prints is assembled from the same table that holds the row,
// so a new entry in kOrderbookRows shows up in the help with no change here.
CommandResult orderbook_help(const Context&, Args) {
  stderr_write(orderbook_usage_text());
  return {};
}

// Usage entries: four spaces, the syntax padded to 23 columns, the description; the options of an
// entry are indented eight spaces.
// clang-format off
const std::array<Subcommand, 7> kOrderbookRows = {{
    {.words = {"list"},
     .handler = orderbook_list,
     .section = "SUBCOMMANDS:\n",
     .usage = R"(    list                   List all orderbooks on-chain
        --all              Include empty orderbooks (0 orders)
        --limit <N>        Max results (default: 50)

)"},
    {.words = {"init"},
     .handler = orderbook_init,
     .usage = R"(    init <pool>            Initialize orderbook for pool
        --keypair <path>   Keypair file (default: config)

)"},
    {.words = {"place"},
     .handler = orderbook_place,
     .usage = R"(    place <orderbook>      Place limit order
        --type <buy|sell>  Order type (required)
        --price <amount>   Limit price in token units (required)
        --amount <amount>  Order amount (required)
        --keypair <path>   Keypair file (default: config)

)"},
    {.words = {"cancel"},
     .handler = orderbook_cancel,
     .usage = R"(    cancel <orderbook>     Cancel limit order
        --order-id <id>    Order ID to cancel (required)
        --keypair <path>   Keypair file (default: config)

)"},
    {.words = {"fill"},
     .handler = orderbook_fill,
     .usage = R"(    fill <orderbook>       Fill limit order (keeper bot)
        --order-id <id>    Order ID to fill (required)
        --keypair <path>   Keeper keypair file

)"},
    {.words = {"show"},
     .handler = run_orderbook_show,
     .usage = R"(    show <orderbook>       Show orderbook state
        --all              Show all orders (including filled/cancelled)

)"},
    {.words = {"help", "--help", "-h"},
     .handler = orderbook_help,
     .usage = R"(    help                   Show this help message

)"},
}};
// clang-format on

constexpr std::string_view kOrderbookUsageHead = R"(Hybrid AMM + Limit Orderbook

The orderbook extends AMM pools with limit order functionality.
Orders execute when AMM price crosses the limit price.

USAGE:
    vmr orderbook <subcommand> [options]

)";

constexpr std::string_view kOrderbookUsageTail = R"(EXAMPLES:
    vmr orderbook init PoolAddress111111111111111111111111111111111
    vmr orderbook place <book> --type buy --price 1050000 --amount 100000000
    vmr orderbook cancel <book> --order-id 5
    vmr orderbook fill <book> --order-id 5

NOTES:
    - Prices are in scaled units (1e6 = 1.0)
    - Amounts are in token base units (usually 1e9 for 9 decimals)
    - Orders auto-fill when AMM price crosses limit
    - Keepers earn 0.01% of filled orders
    - Max 64 active orders per orderbook
)";

// Compares the word with every spelling of every row, so `-h` and `--help` count as known just as
// `help` does. The match is exact and case-sensitive: `List` is unknown.
bool names_a_row(std::string_view word) {
  for (const Subcommand& row : kOrderbookRows) {
    for (std::string_view w : row.words) {
      // A word left empty in a row must not match an empty argument; without the check, `vmr
      // orderbook ""` could pass as a known subcommand.
      if (!w.empty() && w == word) return true;
    }
  }
  return false;
}

}  // namespace

// The one table behind dispatch, suggestions and help text. It is built on the first call and
// lives until the program ends, so callers may keep the reference.
const SubcommandTable& orderbook_subcommands() {
  static const SubcommandTable table{"orderbook", kOrderbookRows, kOrderbookUsageHead,
                                     kOrderbookUsageTail};
  return table;
}

std::string orderbook_usage_text() { return subcommand_usage_text(orderbook_subcommands()); }

// Sorts the call into three cases. No words at all, or a first word found in the rows, goes on to
// run_subcommand with args whole. A first word such as `plcae` gets the error line, then a
// suggestion drawn from the rows, and ends in InvalidArgument without running a handler.
CommandResult run_orderbook_command(const Context& ctx, Args args) {
  // An unknown word points at the help rather than printing all of it.
  if (!args.empty() && !names_a_row(args[0])) {
    // The word comes from the user, so it is passed through shown_word before it is printed.
    eprint("Unknown orderbook subcommand: {}\nRun 'vmr orderbook help' for usage.\n",
           shown_word(args[0]));
    print_subcommand_suggestion("orderbook", args[0], orderbook_subcommands().rows);
    return fail(Error::InvalidArgument);
  }
  return run_subcommand(ctx, args, orderbook_subcommands());
}

}  // namespace vmr
