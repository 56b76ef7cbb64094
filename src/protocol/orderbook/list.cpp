// `vmr orderbook list [--all] [--limit N]`: every order book of the program (found by its account
// size) with its pool, live order count and best prices. Books without orders are counted but
// shown only with --all.
#include "protocol/orderbook/list.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>

#include "core/accounts/orderbook_account.hpp"
#include "core/config.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "pool/args.hpp"
#include "protocol/orderbook/book_accounts.hpp"

namespace vmr {
namespace {

constexpr uint64_t kDefaultListLimit = 50;
constexpr OptionSpec kAllOption{"--all", OptionKind::Flag};
constexpr OptionSpec kLimitOption{"--limit", OptionKind::Value};
constexpr OptionSpec kListOptions[] = {kAllOption, kLimitOption};

// A best price as a 6-decimal figure; "---" for none, "?" when it needs more than 16 bytes.
std::string price_cell(std::optional<uint64_t> price) {
  if (!price) return "---";
  std::array<char, 16> buffer{};
  auto r = fmt::format_to_n(buffer.data(), buffer.size(), "{:.6f}",
                            static_cast<double>(*price) / kOrderPriceScale);
  if (r.size > buffer.size()) return "?";
  return std::string(buffer.data(), r.size);
}

}  // namespace

std::optional<OrderbookListRow> orderbook_list_row_of(const ProgramAccountView& account,
                                                      int64_t now) {
  auto book = parse_orderbook_account(account.data);
  if (!book) return std::nullopt;  // another account of the same size
  return OrderbookListRow{address_text(account),
                          book->pool,
                          find_orderbook_best_bid(*book, now),
                          find_orderbook_best_ask(*book, now),
                          book->order_count,
                          count_orderbook_active_orders(*book, now)};
}

CommandResult orderbook_list(const Context& ctx, Args words) {
  auto scanned = scan_options(words, 0, kListOptions);
  if (!scanned) return fail(scanned.error());
  const bool all = scanned->has(kAllOption.name);
  const uint64_t limit = scanned->number_or(kLimitOption.name, kDefaultListLimit);

  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  eprint("Fetching orderbooks from {}...\n\n", redact_url(config->rpc_url));
  const AccountFilter filters[] = {AccountFilter::data_size(kOrderbookAccountSize)};
  // Only the rows shown are kept: the books with orders (or every book with --all), the first
  // `limit` of them.
  auto listing = rpc_spool_program_account_rows<OrderbookListRow>(
      ctx.rpc_client(*config), config->program_id,
      ProgramAccountsQuery{std::span(filters), std::nullopt},
      [all, now = ctx.now_unix_seconds()](
          const ProgramAccountView& account) -> std::optional<OrderbookListRow> {
        auto row = orderbook_list_row_of(account, now);
        if (row && row->order_count == 0 && !all) return std::nullopt;
        return row;
      },
      limit);
  if (!listing) {
    stderr_write("Error: Failed to fetch orderbooks from RPC\n");
    return fail(read_failure_error(listing.error(), Error::RpcError));
  }
  if (listing->listed == 0) {
    stderr_write("No orderbooks found.\n");
    return {};
  }

  BufferedStderrWriter out;
  out.print("{:<44}  {:<44}  {:>6}  {:>6}  {:>12}  {:>12}\n{}\n", "Orderbook", "Pool", "Active",
            "Total", "Best Bid", "Best Ask", std::string(130, '-'));
  uint64_t shown = 0, with_orders = 0, total_active = 0;
  const bool whole = listing->rows.for_each([&](const OrderbookListRow& row) {
    std::array<char, kPubkeyBase58Max> pool;
    // "{:<44}  {:<44}  {:>6}  {:>6}  {:>12}  {:>12}\n", the addresses padded without fmt's
    // count of characters.
    fmt::memory_buffer text;
    write_left_aligned(text, row.address.view(), 44);
    text.append(std::string_view("  "));
    write_left_aligned(text, pubkey_to_base58(row.pool, pool), 44);
    fmt::format_to(fmt::appender(text), "  {:>6}  {:>6}  {:>12}  {:>12}\n", row.active,
                   row.order_count, price_cell(row.best_bid), price_cell(row.best_ask));
    (void)out.write(std::string_view(text.data(), text.size()));
    ++shown;
    if (row.order_count != 0) ++with_orders;
    total_active += row.active;
  });
  // Rows that cannot be read back leave the listing short: say so rather than end well.
  if (!whole) return std::unexpected(Error::InputOutput);
  const size_t listed = listing->listed;
  out.print("\n{} orderbooks ({} with orders, {} total active orders)\n", listed, with_orders,
            total_active);
  if (shown < listed && !all) {
    out.print("({} empty orderbooks hidden, use --all to show)\n", listed - shown);
  }
  return {};
}

}  // namespace vmr
