/*
 * Pins the assembled order-book help: its total length, its first and last lines, and a sample of
 * the lines between. The length check notices an added or dropped character that the samples miss,
 * so an edit to the head, a row or the tail usually means updating the number here as well.
 */
#include "protocol/orderbook/subcommands.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vmr {
namespace {

TEST(OrderbookHelp, OneTextOfItsFixedLines) {
  const std::string help = orderbook_usage_text();
  EXPECT_EQ(help.size(), 1762u);
  EXPECT_TRUE(help.starts_with("Hybrid AMM + Limit Orderbook\n\n"));
  EXPECT_TRUE(help.ends_with("    - Max 64 active orders per orderbook\n"));
  // Entries and their options: descriptions start at column 27.
  const char* lines[] = {
      "\nUSAGE:\n    vmr orderbook <subcommand> [options]\n",
      "\n    list                   List all orderbooks on-chain\n",
      "\n        --limit <N>        Max results (default: 50)\n",
      "\n    place <orderbook>      Place limit order\n",
      "\n        --type <buy|sell>  Order type (required)\n",
      "\n        --price <amount>   Limit price in token units (required)\n",
      "\n    fill <orderbook>       Fill limit order (keeper bot)\n",
      "\n        --keypair <path>   Keeper keypair file\n",
      "\n        --all              Show all orders (including filled/cancelled)\n",
      "\n    help                   Show this help message\n",
      "\n    vmr orderbook place <book> --type buy --price 1050000 --amount 100000000\n",
      "\n    vmr orderbook cancel <book> --order-id 5\n",
      "\n    - Keepers earn 0.01% of filled orders\n",
  };
  // Each sample begins and ends with a newline, so it matches only a complete line with its exact
  // indentation. The failing sample is printed with the failure.
  for (const char* line : lines) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace vmr
