// The opening of the order subcommands (place, cancel, fill): core's session
// (core/send_session.hpp: the configuration, the signer, the RPC client, the program id), then the
// book the subcommand names and the pool that book belongs to, read with that session's client.
#pragma once

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/send_session.hpp"
#include "protocol/orderbook/book_accounts.hpp"

namespace vmr {

struct BookSession {
  SendSession session;
  OrderTableSnapshot table;  // the book's pool, count byte and order slots
  PoolAccount pool;          // the pool at table.pool
};

// open_send_session with the usual signer wording, then read_orderbook_orders of `book` and
// read_pool_account_confirmed of its pool. A read that fails prints "Error: Failed to read
// orderbook account\n" or "Error: Failed to read pool account\n" and gives InvalidArgument, or the
// network failure it was when the node could not be reached; an account of another owner is named
// as such (InvalidAccountData).
Result<BookSession> open_book_session(const Context& ctx, const SendFlags& flags,
                                      const Pubkey& book);

}  // namespace vmr
