/*
 * Serves the limit order book tools: one reads a book and formats a report, and the other four
 * build a transaction and hand it to the shared send functions. A sending tool checks its
 * arguments, loads the key pair, reads what it needs from the chain, derives the token accounts
 * and builds the instruction, and the first step that fails ends the call with its own text. The
 * order of those steps therefore decides which refusal a caller sees. Cancel and fill share their
 * whole path up to the chosen order, place shares the reading of book and pool, and init reads
 * neither. No state is kept between calls, so each one reads the chain afresh.
 */
#include "mcp/tools_orderbook.hpp"

#include <fmt/format.h>

#include <array>
#include <iterator>

#include "core/accounts/orderbook_account.hpp"
#include "core/keypair_source.hpp"
#include "core/rpc_reads.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "protocol/orderbook/book_accounts.hpp"
#include "protocol/orderbook/instructions.hpp"

namespace vmr::mcp {
namespace {

// The compute units each kind of transaction is sent with. Solana aborts a transaction that uses
// more than its limit, so an instruction that grows costlier needs its number raised here.
constexpr uint32_t kInitComputeUnits = 100'000;
constexpr uint32_t kPlaceComputeUnits = 150'000;
constexpr uint32_t kCancelComputeUnits = 100'000;
constexpr uint32_t kFillComputeUnits = 200'000;

// Each piece of the report is formatted within this many bytes; a piece that needs more is left
// out.
constexpr size_t kSegmentMax = 512;

// format_to_n writes no more than the buffer holds but returns the length the full text would have
// had. Comparing that length with the buffer tells a cut piece from a whole one: 512 bytes are
// appended, while 513 append nothing, so the report never shows half a line.
template <class... T>
void add_segment(std::string& out, fmt::format_string<T...> format, T&&... args) {
  std::array<char, kSegmentMax> buffer{};
  auto r = fmt::format_to_n(buffer.data(), buffer.size(), format, std::forward<T>(args)...);
  if (r.size <= buffer.size()) out.append(buffer.data(), r.size);
}

// What a transaction tool on an existing book has read: the book's order table and its pool.
struct BookAndPool {
  // The book's own address. The pool's address is table.pool, as stored in the book, and the pool
  // member holds what was read from that address.
  Pubkey book;
  OrderTableSnapshot table;
  PoolAccount pool;
};

// Reads the book at `text` and its pool. A refusal is the reply text.
std::expected<BookAndPool, std::string> read_book_and_pool(const McpEndpoint& endpoint,
                                                           std::string_view text) {
  auto book = pubkey_from_base58(text);
  if (!book) return std::unexpected("Invalid orderbook address.");
  // The reader returns error codes, and the switch below gives each its own text. InvalidArgument
  // stands for data that is too short and InvalidAccountData for an account of another program;
  // whatever is left is reported as a failed fetch.
  auto table = read_orderbook_orders(endpoint.client(), endpoint.program_id, *book, std::nullopt);
  if (!table) {
    switch (table.error()) {
      case Error::AccountNotFound:
        return std::unexpected("Orderbook not found.");
      case Error::InvalidArgument:
        return std::unexpected("Orderbook account data too small.");
      case Error::InvalidAccountData:
        return std::unexpected(format_not_program_account(*book, endpoint.program_id));
      default:
        return std::unexpected("Failed to fetch orderbook data from RPC.");
    }
  }
  // The pool's address is taken from the book and not from the caller, so an instruction cannot
  // combine a book with a pool it does not belong to. This read can only follow a successful read
  // of the book.
  auto pool = fetch_and_parse_pool(endpoint, table->pool);
  if (!pool) {
    switch (pool.error()) {
      case Error::AccountNotFound:
        return std::unexpected("Pool not found.");
      case Error::ParseError:
        return std::unexpected("Failed to parse pool data.");
      case Error::InvalidAccountData:
        return std::unexpected(format_not_program_account(table->pool, endpoint.program_id));
      default:
        return std::unexpected("Failed to fetch pool data from RPC.");
    }
  }
  return BookAndPool{*book, *table, *pool};
}

// The arguments cancel_order and fill_order share, checked in their order.
struct OrderCall {
  // A view that owns no characters, so the text it points into has to outlive this struct.
  std::string_view book;
  uint64_t index = 0;
};

// A missing book is reported before a missing index. The sign is checked before the cast because
// -1 would turn into 18446744073709551615 as a uint64_t.
std::expected<OrderCall, std::string> read_order_call(const Json* arguments) {
  auto book = get_mcp_string_arg(arguments, "orderbook");
  if (!book) return std::unexpected(format_missing_parameter("orderbook"));
  auto index = get_mcp_int_arg(arguments, "order_index");
  if (!index) return std::unexpected(format_missing_parameter("order_index"));
  if (*index < 0) return std::unexpected("order_index must be non-negative.");
  return OrderCall{*book, static_cast<uint64_t>(*index)};
}

// The checks of cancel_order and fill_order on the order index. The program keeps 64 slots, so
// an index past them is out of range whatever the count byte says.
std::optional<std::string> check_order_index(const OrderTableSnapshot& table, uint64_t index) {
  // With order_count 3 the valid indexes are 0 to 2. With a count of 200 the first test would let
  // 100 through, and the second stops it at the 64 slots.
  if (index >= table.order_count || index >= kOrderbookSlots) {
    return std::string("Order index out of range.");
  }
  // The count is a number stored in the account and does not prove that the data reaches that far.
  // This test has to pass before the slot is read.
  if (!table.holds_slot(index)) return std::string("Orderbook data too small for order index.");
  return std::nullopt;
}

// What cancel_order and fill_order know once the order they act on is found.
struct OrderTarget {
  // Holds everything by value except the text behind call.book, so the signer and the order stay
  // valid after the helper returns.
  OrderCall call;
  ToolSigner signer;
  BookAndPool read;
  OrderSlot order;
};

// The steps cancel_order and fill_order share: the arguments, the key pair, the reads and the
// index checks. A refusal is the reply text.
std::expected<OrderTarget, std::string> read_order_target(const McpEndpoint& endpoint,
                                                          const Json* arguments) {
  // The arguments and the key pair are checked before the first read, so a call that fails on them
  // costs no request for the book or its pool.
  auto call = read_order_call(arguments);
  if (!call) return std::unexpected(call.error());
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return std::unexpected(signer.error());
  auto read = read_book_and_pool(endpoint, call->book);
  if (!read) return std::unexpected(read.error());
  if (auto refusal = check_order_index(read->table, call->index)) {
    return std::unexpected(*refusal);
  }
  // Reading the slot relies on the index check just above. The order is returned as stored,
  // whether or not it is active or expired.
  const OrderSlot order = read->table.slot(call->index);
  return OrderTarget{*call, std::move(*signer), *read, order};
}

}  // namespace

// Needs no key pair and sends nothing. It reads the account once and builds the report from that
// single copy, so the totals, the best prices and the list agree with one another.
McpToolOutput tool_get_orderbook(const McpEndpoint& endpoint, const Json* arguments) {
  auto text = get_mcp_address_arg(arguments);
  if (!text) return refusal(format_missing_parameter("address"));
  auto key = pubkey_from_base58(*text);
  if (!key) return refusal("Invalid orderbook address.");
  auto info = rpc_get_program_account(endpoint.client(), *key, endpoint.program_id, std::nullopt);
  // A wrong owner arrives as an error like any RPC failure, so it has to be picked out before the
  // general text below.
  if (!info && info.error() == Error::InvalidAccountData) {
    return refusal(format_not_program_account(*key, endpoint.program_id));
  }
  if (!info) return refusal("Failed to fetch orderbook data from RPC.");
  // The result has two layers: the outer one says whether the read worked, the inner one whether
  // an account exists at the address. Past this line both hold and the data can be used.
  if (!info->has_value()) return refusal("Orderbook not found: " + std::string(*text));
  const std::vector<uint8_t>& data = (*info)->data;
  // Testing the size first gives short data its own text, which leaves the parse failure below to
  // mean that the content is wrong.
  if (data.size() < kOrderbookMinSize) return refusal("Account data too small for an orderbook.");
  auto book = parse_orderbook_account(data);
  if (!book) return refusal("Failed to parse orderbook data (invalid discriminator?).");

  // The clock is read once and passed to the count, both best prices and the list. With separate
  // readings an order could expire in between and be counted but not listed.
  const int64_t now = endpoint.seams.now_unix_seconds();
  std::string out;
  add_segment(out,
              "Orderbook: {}\n\nPool: {}\nAuthority: {}\nTotal Orders: {}\nActive Orders: {}\n",
              *text, to_base58(book->pool), to_base58(book->authority), book->order_count,
              count_orderbook_active_orders(*book, now));
  const auto bid = find_orderbook_best_bid(*book, now);
  const auto ask = find_orderbook_best_ask(*book, now);
  if (bid) {
    add_segment(out, "Best Bid: {} (scaled 1e6)\n", *bid);
  } else {
    add_segment(out, "Best Bid: none\n");
  }
  if (ask) {
    add_segment(out, "Best Ask: {} (scaled 1e6)\n", *ask);
  } else {
    add_segment(out, "Best Ask: none\n");
  }
  // A crossed book (bid above ask) has no spread to report.
  if (bid && ask) add_segment(out, "Spread: {}\n", *ask > *bid ? *ask - *bid : 0);
  add_segment(out, "\nActive Orders:\n");
  bool any = false;
  // order_count comes from the account and may be larger than the array, so the loop stops at the
  // 64 slots the book has.
  const size_t slots = std::min<size_t>(book->order_count, kOrderbookSlots);
  for (size_t i = 0; i < slots; ++i) {
    const Order& order = book->orders[i];
    // Skipped slots leave gaps in the printed numbers: if slot 1 is inactive, the list goes from
    // [0] to [2]. The number shown is the slot itself, which is what cancel_order and fill_order
    // take as order_index.
    if (!order.active || is_order_expired(order, now)) continue;
    any = true;
    add_segment(out, "  [{}] {} | Price: {} | Amount: {} | Expiry: {}\n       Owner: {}\n", i,
                order_side_name(order.side), order.price, order.amount, order.expiry,
                to_base58(order.owner));
  }
  if (!any) add_segment(out, "  (no active orders)\n");
  return out;
}

// Creates the book's account and initialises it in one transaction. The pool's address is only
// decoded here, and no account is read before sending.
McpToolOutput tool_init_orderbook(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return refusal(signer.error());
  // A reference into signer, which lives until the function returns.
  const Pubkey& payer = signer->signer.pubkey;
  auto pool = pubkey_from_base58(*pool_text);
  if (!pool) return refusal("Invalid pool address.");
  // The book gets an address of its own from a new key pair. That key is needed once, to sign the
  // account's creation below.
  auto book = generate_keypair(endpoint.seams);
  if (!book) return fail(book.error());

  // The order matters: the first instruction creates the account, with the program as its owner,
  // and the second fills it in. Solana runs both or neither, so a failed init leaves no empty
  // account behind and takes no rent from the payer.
  std::array<Instruction, 2> ixs;
  build_system_create_account_ix(ixs[0], payer, book->pubkey, kOrderbookRentLamports,
                                 kOrderbookAccountSize, endpoint.program_id);
  build_init_orderbook_ix(ixs[1], endpoint.program_id, book->pubkey, *pool, payer,
                          kSystemProgramId);
  // The span passes the book's key as the one extra signer, because the System program requires a
  // new account to sign for its own creation.
  return send_tool_transaction(endpoint, ixs, *signer, {&*book, 1}, kInitComputeUnits);
}

// Checks that all four arguments are present before looking at their values, so a price of 0 with
// no amount is reported as the missing amount.
McpToolOutput tool_place_order(const McpEndpoint& endpoint, const Json* arguments) {
  auto book_text = get_mcp_string_arg(arguments, "orderbook");
  if (!book_text) return refusal(format_missing_parameter("orderbook"));
  auto type = get_mcp_string_arg(arguments, "order_type");
  if (!type) return refusal(format_missing_parameter("order_type (buy/sell)"));
  auto price = get_mcp_int_arg(arguments, "price");
  if (!price) return refusal(format_missing_parameter("price"));
  auto amount = get_mcp_int_arg(arguments, "amount");
  if (!amount) return refusal(format_missing_parameter("amount"));
  // The numbers are still signed here. Refusing anything below 1 is what makes the casts to
  // uint64_t further down keep their value.
  if (*price < 1) return refusal("Price must be positive.");
  if (*amount < 1) return refusal("Amount must be positive.");
  // The comparison is exact, so "BUY" is refused. The choice of side below relies on this:
  // whatever is not "buy" must be "sell".
  if (*type != "buy" && *type != "sell") return refusal("order_type must be 'buy' or 'sell'.");
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return refusal(signer.error());
  const Pubkey& user = signer->signer.pubkey;
  auto read = read_book_and_pool(endpoint, *book_text);
  if (!read) return refusal(read.error());

  const uint8_t side = *type == "buy" ? kOrderSideBuy : kOrderSideSell;
  // The side decides which of the pool's mints and vaults the order uses, and the user's token
  // account is derived for that same mint. The address is computed without checking that the
  // account exists.
  const OrderSideAccounts accounts = order_side_accounts(read->pool, side);
  auto user_token = derive_token_ata(user, accounts.mint);
  if (!user_token) return refusal("Failed to derive user token account.");
  Instruction ix;
  // The price goes out as given, already scaled by 1,000,000, so a price of 1.5 has to come in as
  // 1500000.
  build_place_order_ix(ix, endpoint.program_id, read->book, read->table.pool, accounts.vault,
                       *user_token, user, kTokenProgramId, side, static_cast<uint64_t>(*price),
                       static_cast<uint64_t>(*amount));
  return send_tool_instruction(endpoint, ix, *signer, kPlaceComputeUnits);
}

// The side is read from the stored order and not asked of the caller, so the vault and the mint
// match the ones the order was placed with. The token account is the signer's, unlike in
// fill_order, which uses the order owner's.
McpToolOutput tool_cancel_order(const McpEndpoint& endpoint, const Json* arguments) {
  auto target = read_order_target(endpoint, arguments);
  if (!target) return refusal(target.error());
  const OrderSideAccounts accounts = order_side_accounts(target->read.pool, target->order.side);
  const Pubkey& user = target->signer.signer.pubkey;
  auto user_token = derive_token_ata(user, accounts.mint);
  if (!user_token) return refusal("Failed to derive user token account.");
  Instruction ix;
  build_cancel_order_ix(ix, endpoint.program_id, target->read.book, target->read.table.pool,
                        accounts.vault, *user_token, user, kTokenProgramId, target->call.index);
  return send_tool_instruction(endpoint, ix, target->signer, kCancelComputeUnits);
}

// Passes both vaults and the owner's token accounts for both mints, so it does not need to look at
// the order's side. The accounts are derived from the owner stored in the order, and the caller
// appears only as the signer.
McpToolOutput tool_fill_order(const McpEndpoint& endpoint, const Json* arguments) {
  auto target = read_order_target(endpoint, arguments);
  if (!target) return refusal(target.error());
  const PoolAccount& pool = target->read.pool;
  auto owner_token0 = derive_token_ata(target->order.owner, pool.mint0);
  if (!owner_token0) return refusal("Failed to derive owner token0 account.");
  auto owner_token1 = derive_token_ata(target->order.owner, pool.mint1);
  if (!owner_token1) return refusal("Failed to derive owner token1 account.");
  Instruction ix;
  build_fill_order_ix(ix, endpoint.program_id, target->read.book, target->read.table.pool,
                      pool.vault0, pool.vault1, *owner_token0, *owner_token1,
                      target->signer.signer.pubkey, kTokenProgramId, target->call.index);
  return send_tool_instruction(endpoint, ix, target->signer, kFillComputeUnits);
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> orderbook_tools() {
  // The array is static because the returned span only points at it. Adjacent raw strings join
  // into one JSON schema per tool, so their commas and braces have to fit together. The price line
  // uses the ~ delimiter because its text contains a closing parenthesis followed by a quote,
  // which would end a plain raw string early.
  static constexpr McpTool kTools[] = {
      {"get_orderbook",
       "Get a Velmor limit order book: its pool, best bid and ask, and the active orders.",
       R"({"type":"object","properties":{)"
       R"("address":{"type":"string","description":"Base58 order book address"})"
       R"(},"required":["address"]})",
       tool_get_orderbook},
      {"init_orderbook", "Create a limit order book beside a Velmor pool.",
       R"({"type":"object","properties":{)"
       R"("pool":{"type":"string","description":"Base58 pool address"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["pool"]})",
       tool_init_orderbook},
      {"place_order", "Place a limit order in a Velmor order book.",
       R"({"type":"object","properties":{)"
       R"("orderbook":{"type":"string","description":"Base58 order book address"},)"
       R"("order_type":{"type":"string","description":"Order side","enum":["buy","sell"]},)"
       R"~("price":{"type":"integer","description":"Price scaled by 1,000,000 (1000000 = 1.0)"},)~"
       R"("amount":{"type":"integer","description":"Amount in raw units"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["orderbook","order_type","price","amount"]})",
       tool_place_order},
      {"cancel_order", "Cancel an order of a Velmor order book.",
       R"({"type":"object","properties":{)"
       R"("orderbook":{"type":"string","description":"Base58 order book address"},)"
       R"("order_index":{"type":"integer","description":"Index of the order"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["orderbook","order_index"]})",
       tool_cancel_order},
      {"fill_order", "Fill an order of a Velmor order book.",
       R"({"type":"object","properties":{)"
       R"("orderbook":{"type":"string","description":"Base58 order book address"},)"
       R"("order_index":{"type":"integer","description":"Index of the order"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["orderbook","order_index"]})",
       tool_fill_order},
  };
  return kTools;
}

}  // namespace vmr::mcp
