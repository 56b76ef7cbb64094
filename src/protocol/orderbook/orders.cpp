// `vmr orderbook place|cancel|fill <orderbook> ...`: each reads the book's order table and its
// pool, previews, and sends one instruction signed by the loaded key pair.
#include "protocol/orderbook/orders.hpp"

#include <optional>
#include <string_view>

#include "core/console.hpp"
#include "core/next_steps.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/well_known.hpp"
#include "pool/args.hpp"
#include "protocol/orderbook/book_accounts.hpp"
#include "protocol/orderbook/book_session.hpp"
#include "protocol/orderbook/instructions.hpp"

namespace vmr {
namespace {

constexpr uint32_t kPlaceComputeUnits = 150'000;
constexpr uint32_t kCancelComputeUnits = 100'000;
constexpr uint32_t kFillComputeUnits = 200'000;
constexpr uint8_t kPlaceNextStepsAction = 43;
// The previews' labels and values line up at this column.
constexpr size_t kPreviewWidth = 11;

constexpr OptionSpec kTypeOption{"--type", OptionKind::Value};
constexpr OptionSpec kPriceOption{"--price", OptionKind::Value};
constexpr OptionSpec kAmountOption{"--amount", OptionKind::Value};
constexpr OptionSpec kOrderIdOption{"--order-id", OptionKind::Value};
constexpr OptionSpec kPlaceOptions[] = {kTypeOption, kPriceOption, kAmountOption, kKeypairOption,
                                        kDryRunOption};
constexpr OptionSpec kOrderIdOptions[] = {kOrderIdOption, kKeypairOption, kDryRunOption};

// The order book word: required, and a public key.
constexpr AddressWording kBookWording{.missing = kBookAddressRequiredLine,
                                      .missing_error = Error::InvalidArgument,
                                      .invalid = kBookAddressRefusal};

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
  Pubkey book;
  uint64_t index = 0;
  BookSession opened;
  OrderSlot order;
};

// The steps cancel and fill share: the words, the session with its reads, and the index check.
Result<OrderRun> open_order_run(const Context& ctx, Args words, const SendingCommand& command) {
  auto book = required_address_word(words, kBookWording);
  if (!book) return fail(book.error().error());  // the wording always ends in an error
  auto scanned = scan_send_options(words, 1, kOrderIdOptions, command);
  if (!scanned) return fail(scanned.error());
  auto index = required_number(*scanned, kOrderIdOption.name,
                               "Error: Order ID required (--order-id <id>)\n");
  if (!index) return fail(index.error());
  auto opened = open_book_session(ctx, send_flags(*scanned), *book);
  if (!opened) return fail(opened.error());
  if (auto checked = check_order_index(opened->table, *index); !checked) {
    return fail(checked.error());
  }
  const OrderSlot order = opened->table.slot(*index);
  return OrderRun{*book, *index, std::move(*opened), order};
}

}  // namespace

CommandResult orderbook_place(const Context& ctx, Args words) {
  auto book = required_address_word(words, kBookWording);
  if (!book) return book.error();
  auto scanned = scan_send_options(words, 1, kPlaceOptions, {"vmr orderbook place"});
  if (!scanned) return fail(scanned.error());
  // Every type given is buy or sell, the last one winning: any other word is refused, never
  // passed over for an earlier side.
  std::optional<uint8_t> side;
  for (std::string_view type : scanned->values(kTypeOption.name)) {
    if (type != "buy" && type != "sell") {
      print_invalid_option_value(kTypeOption.name, type);
      return fail(Error::InvalidArgument);
    }
    side = type == "buy" ? kOrderSideBuy : kOrderSideSell;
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
  const SendFlags flags = send_flags(*scanned);

  auto opened = open_book_session(ctx, flags, *book);
  if (!opened) return fail(opened.error());
  const auto& [session, table, pool] = *opened;
  const OrderSideAccounts accounts = order_side_accounts(pool, *side);
  auto user_token = derive_token_account(session.signer.public_key, accounts.mint,
                                         "Error: Failed to derive user token account\n");
  if (!user_token) return fail(user_token.error());

  print_text("\n=== PLACE LIMIT ORDER ===\n");
  print_field("Orderbook:", kPreviewWidth, words[0]);
  print_field("Pool:", kPreviewWidth, to_base58(table.pool));
  print_field("Type:", kPreviewWidth, order_side_name(*side));
  print_field("Price:", kPreviewWidth, *price);
  print_field("Amount:", kPreviewWidth, *amount);
  print_preview_end(flags.dry_run, kPreviewWidth);

  Instruction ix;
  build_place_order_ix(ix, session.program_id(), *book, table.pool, accounts.vault, *user_token,
                       session.signer.public_key, kTokenProgramId, *side, *price, *amount);
  return send_and_report(session, std::span(&ix, 1), kPlaceComputeUnits,
                         next_steps_with(kPlaceNextStepsAction, kSlotOrderbook, words[0]));
}

CommandResult orderbook_cancel(const Context& ctx, Args words) {
  auto run = open_order_run(ctx, words, {"vmr orderbook cancel"});
  if (!run) return fail(run.error());
  const auto& [session, table, pool] = run->opened;
  const uint8_t side = run->order.side;
  const OrderSideAccounts accounts = order_side_accounts(pool, side);
  auto user_token = derive_token_account(session.signer.public_key, accounts.mint,
                                         "Error: Failed to derive user token account\n");
  if (!user_token) return fail(user_token.error());

  print_text("\n=== CANCEL ORDER ===\n");
  print_field("Orderbook:", kPreviewWidth, words[0]);
  print_field("Order ID:", kPreviewWidth, run->index);
  print_field("Side:", kPreviewWidth, order_side_name(side));
  print_preview_end(session.flags.dry_run, kPreviewWidth);

  Instruction ix;
  build_cancel_order_ix(ix, session.program_id(), run->book, table.pool, accounts.vault,
                        *user_token, session.signer.public_key, kTokenProgramId, run->index);
  return send_and_report(session, std::span(&ix, 1), kCancelComputeUnits);
}

CommandResult orderbook_fill(const Context& ctx, Args words) {
  auto run = open_order_run(ctx, words, {"vmr orderbook fill"});
  if (!run) return fail(run.error());
  const auto& [session, table, pool] = run->opened;
  const Pubkey& owner = run->order.owner;
  auto owner_token0 =
      derive_token_account(owner, pool.mint0, "Error: Failed to derive owner token0 account\n");
  if (!owner_token0) return fail(owner_token0.error());
  auto owner_token1 =
      derive_token_account(owner, pool.mint1, "Error: Failed to derive owner token1 account\n");
  if (!owner_token1) return fail(owner_token1.error());

  print_text("\n=== FILL ORDER (KEEPER) ===\n");
  print_field("Orderbook:", kPreviewWidth, words[0]);
  print_field("Order ID:", kPreviewWidth, run->index);
  print_preview_end(session.flags.dry_run, kPreviewWidth);

  Instruction ix;
  build_fill_order_ix(ix, session.program_id(), run->book, table.pool, pool.vault0, pool.vault1,
                      *owner_token0, *owner_token1, session.signer.public_key, kTokenProgramId,
                      run->index);
  return send_and_report(session, std::span(&ix, 1), kFillComputeUnits);
}

}  // namespace vmr
