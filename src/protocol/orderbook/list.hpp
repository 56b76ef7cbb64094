// `vmr orderbook list [--all] [--limit N]`: every order book of the program.
#pragma once

#include <cstdint>
#include <optional>

#include "core/account_info.hpp"
#include "core/command.hpp"

namespace vmr {

// Receives the words after `list`.
CommandResult orderbook_list(const Context& ctx, Args words);

// What a row of the listing shows of a book: all the listing keeps of each while it reads.
struct OrderbookListRow {
  PubkeyText address;  // as the reply wrote it
  Pubkey pool;
  std::optional<uint64_t> best_bid;
  std::optional<uint64_t> best_ask;
  uint8_t order_count = 0;
  uint8_t active = 0;
};
// The row of a listed account, its orders judged live at `now` (a unix second); nothing when it
// is not an order book.
std::optional<OrderbookListRow> orderbook_list_row_of(const ProgramAccountView& account,
                                                      int64_t now);

}  // namespace vmr
