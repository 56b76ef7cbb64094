/*
 * Holds the order-book help as one fixed literal and prints it to stderr. The wording repeats the
 * head, rows and tail kept in subcommands.cpp, but nothing links the two: an edit to one does not
 * reach the other.
 */
#include "protocol/orderbook/usage.hpp"

#include "core/output.hpp"

namespace vmr {

// A const at namespace scope is private to its source file by default. The extern declaration in
// usage.hpp, included above, is what lets other files link to this one. Spaces and line breaks
// inside the raw string are printed as they stand, so the column layout is part of the value.
const std::string_view kOrderbookHelp = R"(Hybrid AMM + Limit Orderbook

The orderbook extends AMM pools with limit order functionality.
Orders execute when AMM price crosses the limit price.

USAGE:
    vmr orderbook <subcommand> [options]

SUBCOMMANDS:
    list                   List all orderbooks on-chain
        --all              Include empty orderbooks (0 orders)
        --limit <N>        Max results (default: 50)

    init <pool>            Initialize orderbook for pool
        --keypair <path>   Keypair file (default: config)

    place <orderbook>      Place limit order
        --type <buy|sell>  Order type (required)
        --price <amount>   Limit price in token units (required)
        --amount <amount>  Order amount (required)
        --keypair <path>   Keypair file (default: config)

    cancel <orderbook>     Cancel limit order
        --order-id <id>    Order ID to cancel (required)
        --keypair <path>   Keypair file (default: config)

    fill <orderbook>       Fill limit order (keeper bot)
        --order-id <id>    Order ID to fill (required)
        --keypair <path>   Keeper keypair file

    show <orderbook>       Show orderbook state
        --all              Show all orders (including filled/cancelled)

    help                   Show this help message

EXAMPLES:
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

// Uses the view's own length, so the literal goes out whole in one call.
void print_orderbook_help() { stderr_write(kOrderbookHelp); }

}  // namespace vmr
