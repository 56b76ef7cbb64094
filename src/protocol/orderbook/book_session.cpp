/*
 * Opens a send session, reads the book with its client, then reads the pool whose key the book's
 * table holds. The order is fixed, since each step needs the result of the one before, and the
 * first failure ends the opening. Failed reads go through read_refusal, which prints the message
 * and picks the error to return.
 */
#include "protocol/orderbook/book_session.hpp"

#include <string_view>

#include "core/output.hpp"
#include "core/rpc_reads.hpp"

namespace vmr {
namespace {

Error read_refusal(Error read_error, const Pubkey& address, const Pubkey& program_id,
                   std::string_view message) {
  // The owner mismatch gets a message naming the address and program, in place of the caller's
  // general one.
  if (read_error == Error::InvalidAccountData) {
    print_not_program_account(address, program_id);
    return read_error;
  }
  stderr_write(message);
  return read_failure_error(read_error, Error::InvalidArgument);
}

}  // namespace

Result<BookSession> open_book_session(const Context& ctx, const SendFlags& flags,
                                      const Pubkey& book) {
  auto session = open_send_session(ctx, flags);
  if (!session) return fail(session.error());
  const Pubkey& program = session->program_id();
  auto table = read_orderbook_orders(session->client, program, book);
  if (!table) {
    return fail(
        read_refusal(table.error(), book, program, "Error: Failed to read orderbook account\n"));
  }
  auto pool = read_pool_account_confirmed(session->client, program, table->pool);
  if (!pool) {
    return fail(
        read_refusal(pool.error(), table->pool, program, "Error: Failed to read pool account\n"));
  }
  // The session is moved only here, after the last use of its client and program id.
  return BookSession{std::move(*session), *table, *pool};
}

}  // namespace vmr
