// `vmr orderbook place|cancel|fill <orderbook> ...`: the three order instructions. Each reads the
// book's order table and its pool, previews, and sends one instruction signed by the loaded key
// pair (the user, or the keeper for fill).
#include <fmt/format.h>

#include <string>

#include "core/next_steps.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/well_known.hpp"
#include "pool/args.hpp"
#include "pool/tx_frame.hpp"
#include "protocol/orderbook/book_accounts.hpp"
#include "protocol/orderbook/commands.hpp"
#include "protocol/orderbook/instructions.hpp"
#include "protocol/orderbook/session.hpp"

namespace vmr {
namespace {

constexpr uint32_t kPlaceComputeUnits = 150'000;
constexpr uint32_t kCancelComputeUnits = 100'000;
constexpr uint32_t kFillComputeUnits = 200'000;
constexpr uint8_t kPlaceNextStepsAction = 43;

constexpr OptionSpec kTypeOption{"--type", OptionKind::Value};
constexpr OptionSpec kPriceOption{"--price", OptionKind::Value};
constexpr OptionSpec kAmountOption{"--amount", OptionKind::Value};
constexpr OptionSpec kOrderIdOption{"--order-id", OptionKind::Value};
constexpr OptionSpec kPlaceOptions[] = {kTypeOption, kPriceOption, kAmountOption, kKeypairOption,
                                        kDryRunOption};
constexpr OptionSpec kOrderIdOptions[] = {kOrderIdOption, kKeypairOption, kDryRunOption};

constexpr std::string_view kDryRunLine = "Mode:      DRY RUN\n";

// The order book word: required, and a public key.
Result<Pubkey> parse_book_word(Args words) {
  if (words.empty()) {
    stderr_write("Error: Orderbook address required\n");
    return fail(Error::InvalidArgument);
  }
  auto book = pubkey_from_base58(words[0]);
  if (!book) {
    stderr_write("Error: Invalid orderbook address\n");
    return fail(Error::InvalidAddress);
  }
  return *book;
}

// The message of a failed read, and the command's result for it: a read that could not reach
// the node ends as the network failure it was; an account of another owner is named as such.
Error read_refusal(Error read_error, const Pubkey& address, const Pubkey& program_id,
                   std::string_view message) {
  if (read_error == Error::InvalidAccountData) {
    print_not_program_account(address, program_id);
    return read_error;
  }
  stderr_write(message);
  return read_failure_error(read_error, Error::InvalidArgument);
}

struct BookAndPool {
  OrderTableSnapshot table;
  PoolAccount pool;
};

Result<BookAndPool> read_book_and_pool(const BookSession& session, const Pubkey& book) {
  const Pubkey& program = session.config.program_id;
  auto table = read_orderbook_orders(session.client, program, book);
  if (!table) {
    return fail(
        read_refusal(table.error(), book, program, "Error: Failed to read orderbook account\n"));
  }
  auto pool = read_pool_account_confirmed(session.client, program, table->pool);
  if (!pool) {
    return fail(
        read_refusal(pool.error(), table->pool, program, "Error: Failed to read pool account\n"));
  }
  return BookAndPool{*table, *pool};
}

Result<Pubkey> derive_token_account(const Pubkey& owner, const Pubkey& mint,
                                    std::string_view message) {
  auto ata = derive_ata(owner, mint, kTokenProgramId);
  if (!ata) {
    stderr_write(message);
    return fail(Error::InvalidArgument);
  }
  return *ata;
}

// The index must name a slot in use: below the count byte and the 64 slots. A slot the account
// does not hold whole has no order to act on (its owner and side would read as zeros).
CommandResult check_order_index(const OrderTableSnapshot& table, uint64_t index) {
  if (index >= table.order_count || index >= kOrderbookSlots) {
    eprint("Error: Order {} not found (count={})\n", index, table.order_count);
    return fail(Error::InvalidArgument);
  }
  if (!table.holds_slot(index)) {
    eprint("Error: Orderbook data too small for order {}\n", index);
    return fail(Error::InvalidArgument);
  }
  return {};
}

// The number a required option gives; `message` and InvalidArgument when it is missing or not a
// number.
Result<uint64_t> required_number(const ScannedOptions& scanned, std::string_view option,
                                 std::string_view message) {
  auto value = scanned.number(option);
  if (!value) {
    stderr_write(message);
    return fail(Error::InvalidArgument);
  }
  return *value;
}

// What cancel and fill know once the order they act on is found.
struct OrderRun {
  std::string_view book_text;
  Pubkey book;
  uint64_t index = 0;
  FrameOptions options;
  BookSession session;
  BookAndPool read;
  OrderSlot order;
};

// The steps cancel and fill share: the words, the signer, the reads and the index check.
Result<OrderRun> open_order_run(Args words) {
  auto book = parse_book_word(words);
  if (!book) return fail(book.error());
  auto scanned = scan_options(words, 1, kOrderIdOptions);
  if (!scanned) return fail(scanned.error());
  auto index = required_number(*scanned, kOrderIdOption.name,
                               "Error: Order ID required (--order-id <id>)\n");
  if (!index) return fail(index.error());
  const FrameOptions options = frame_options(*scanned);
  auto session = open_book_session(options.keypair_path);
  if (!session) return fail(session.error());
  auto read = read_book_and_pool(*session, *book);
  if (!read) return fail(read.error());
  if (auto checked = check_order_index(read->table, *index); !checked) {
    return fail(checked.error());
  }
  const OrderSlot order = read->table.slot(*index);
  return OrderRun{words[0], *book, *index, options, std::move(*session), *read, order};
}

}  // namespace

CommandResult orderbook_place(Args words) {
  auto book = parse_book_word(words);
  if (!book) return fail(book.error());
  auto scanned = scan_options(words, 1, kPlaceOptions);
  if (!scanned) return fail(scanned.error());
  std::optional<uint8_t> side;
  for (std::string_view type : scanned->values(kTypeOption.name)) {
    if (type == "buy") side = kOrderSideBuy;
    if (type == "sell") side = kOrderSideSell;
  }
  if (!side) {
    stderr_write("Error: Order type required (--type buy|sell)\n");
    return fail(Error::InvalidArgument);
  }
  auto price =
      required_number(*scanned, kPriceOption.name, "Error: Price required (--price <amount>)\n");
  if (!price) return fail(price.error());
  auto amount =
      required_number(*scanned, kAmountOption.name, "Error: Amount required (--amount <amount>)\n");
  if (!amount) return fail(amount.error());
  const FrameOptions options = frame_options(*scanned);

  auto session = open_book_session(options.keypair_path);
  if (!session) return fail(session.error());
  auto read = read_book_and_pool(*session, *book);
  if (!read) return fail(read.error());
  const OrderSideAccounts accounts = order_side_accounts(read->pool, *side);
  auto user_token = derive_token_account(session->signer.pubkey, accounts.mint,
                                         "Error: Failed to derive user token account\n");
  if (!user_token) return fail(user_token.error());

  std::string preview = fmt::format(
      "\n=== PLACE LIMIT ORDER ===\nOrderbook: {}\nPool:      {}\nType:      {}\nPrice:     "
      "{}\nAmount:    {}\n",
      words[0], to_base58(read->table.pool), order_side_name(*side), *price, *amount);
  if (options.dry_run) preview += kDryRunLine;
  stderr_write(preview + "\n");

  Instruction ix;
  build_place_order_ix(ix, session->config.program_id, *book, read->table.pool, accounts.vault,
                       *user_token, session->signer.pubkey, kTokenProgramId, *side, *price,
                       *amount);
  auto sent = send_book_transaction(*session, {&ix, 1}, {}, kPlaceComputeUnits, options.dry_run);
  if (!sent) return sent;
  NextSteps steps;
  steps.args[kSlotOrderbook] = words[0];
  steps.action = kPlaceNextStepsAction;
  print_next_steps(steps);
  return {};
}

CommandResult orderbook_cancel(Args words) {
  auto run = open_order_run(words);
  if (!run) return fail(run.error());
  const BookSession& session = run->session;
  const uint8_t side = run->order.side;
  const OrderSideAccounts accounts = order_side_accounts(run->read.pool, side);
  auto user_token = derive_token_account(session.signer.pubkey, accounts.mint,
                                         "Error: Failed to derive user token account\n");
  if (!user_token) return fail(user_token.error());

  std::string preview =
      fmt::format("\n=== CANCEL ORDER ===\nOrderbook: {}\nOrder ID:  {}\nSide:      {}\n",
                  run->book_text, run->index, order_side_name(side));
  if (run->options.dry_run) preview += kDryRunLine;
  stderr_write(preview + "\n");

  Instruction ix;
  build_cancel_order_ix(ix, session.config.program_id, run->book, run->read.table.pool,
                        accounts.vault, *user_token, session.signer.pubkey, kTokenProgramId,
                        run->index);
  return send_book_transaction(session, {&ix, 1}, {}, kCancelComputeUnits, run->options.dry_run);
}

CommandResult orderbook_fill(Args words) {
  auto run = open_order_run(words);
  if (!run) return fail(run.error());
  const BookSession& session = run->session;
  const Pubkey& owner = run->order.owner;
  auto owner_token0 = derive_token_account(owner, run->read.pool.mint0,
                                           "Error: Failed to derive owner token0 account\n");
  if (!owner_token0) return fail(owner_token0.error());
  auto owner_token1 = derive_token_account(owner, run->read.pool.mint1,
                                           "Error: Failed to derive owner token1 account\n");
  if (!owner_token1) return fail(owner_token1.error());

  std::string preview = fmt::format("\n=== FILL ORDER (KEEPER) ===\nOrderbook: {}\nOrder ID:  {}\n",
                                    run->book_text, run->index);
  if (run->options.dry_run) preview += kDryRunLine;
  stderr_write(preview + "\n");

  Instruction ix;
  build_fill_order_ix(ix, session.config.program_id, run->book, run->read.table.pool,
                      run->read.pool.vault0, run->read.pool.vault1, *owner_token0, *owner_token1,
                      session.signer.pubkey, kTokenProgramId, run->index);
  return send_book_transaction(session, {&ix, 1}, {}, kFillComputeUnits, run->options.dry_run);
}

}  // namespace vmr
