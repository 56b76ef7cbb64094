/*
 * Lists the pools of the configured program on the terminal, as a table or, with --full, as one
 * block of lines per pool. The options become a filter and a limit for the fetch, and each row
 * that comes back is resolved to its two mints for symbols and decimals. Table rows are gathered
 * and printed after the loop, while blocks are written as they are reached. A summary that
 * accounts for hidden empty pools and the next steps close the output.
 */
#include "pool/list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/box_table.hpp"
#include "core/config.hpp"
#include "core/console.hpp"
#include "core/discovery.hpp"
#include "core/next_steps.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "pool/args.hpp"
#include "pool/pool_view.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

constexpr size_t kDefaultListLimit = 50;
constexpr uint8_t kListNextStepsAction = 0;
// Cell buffers: a figure that does not fit shows as "?".
constexpr size_t kSmallCellCapacity = 16;    // amp, fee
constexpr size_t kBalanceCellCapacity = 32;  // balances
// Equals the width of the token columns, so text up to this length is shown whole.
constexpr size_t kShortAddressMax = 11;

// The order here must match the cells built in add_table_row. A 32-byte key takes at most 44
// base58 characters, so the address column never has to shorten one.
constexpr std::array<BoxColumn, 8> kListColumns = {{
    {"Pool Address", 44, kAlignLeft},
    {"Token 0", 11, kAlignLeft},
    {"Token 1", 11, kAlignLeft},
    {"Type", 8, kAlignCenter},
    {"Amp", 8, kAlignRight},
    {"Fee", 7, kAlignRight},
    {"Balance 0", 14, kAlignRight},
    {"Balance 1", 14, kAlignRight},
}};

struct ListOptions {
  PoolTypeFilter filter = PoolTypeFilter::All;
  size_t limit = kDefaultListLimit;
  bool full = false;
};

constexpr OptionSpec kListTypeOption{"--type", OptionKind::Value};
constexpr OptionSpec kLimitOption{"--limit", OptionKind::Value};
constexpr OptionSpec kFullOption{"--full", OptionKind::Flag, "-f"};
constexpr OptionSpec kListOptionSpecs[] = {kListTypeOption, kLimitOption, kFullOption};

// Every `--type` word is applied in turn, an unknown one leaving the filter as it was; a limit
// that is not a number gives the default.
ListOptions list_options(const ScannedOptions& scanned) {
  ListOptions o;
  // The last recognised word wins: `--type stable --type vol` lists volatile pools, and `--type
  // stable --type other` stays with stable ones.
  for (std::string_view type : scanned.values(kListTypeOption.name)) {
    if (type == "stable") {
      o.filter = PoolTypeFilter::Stable;
    } else if (type == "volatile" || type == "vol") {
      o.filter = PoolTypeFilter::Volatile;
    }
  }
  o.limit = static_cast<size_t>(scanned.number_or(kLimitOption.name, kDefaultListLimit));
  o.full = scanned.has(kFullOption.name);
  return o;
}

// `text` when it fits `capacity` bytes, else "?".
template <class... T>
std::string bounded_cell(size_t capacity, fmt::format_string<T...> format, T&&... args) {
  // The length is measured before formatting, and text of exactly `capacity` bytes still fits. A
  // cut-off figure would read as a smaller number, so none is shown.
  const size_t size = fmt::formatted_size(format, std::forward<T>(args)...);
  if (size > capacity) return "?";
  return fmt::format(format, std::forward<T>(args)...);
}

std::string balance_cell(uint64_t raw, uint8_t decimals) {
  const double human = human_amount(raw, decimals);
  // Amounts below one get six decimals so that small balances do not round to 0.00: 0.5 shows as
  // 0.500000, 1.5 as 1.50. Zero also takes this form.
  if (human < 1.0) return bounded_cell(kBalanceCellCapacity, "{:.6f}", human);
  return bounded_cell(kBalanceCellCapacity, "{:.2f}", human);
}

std::string short_address(std::string_view text) {
  if (text.size() <= kShortAddressMax) return std::string(text);
  // Four characters from each end and two dots make 10, within the column. The size check above
  // keeps the two parts from overlapping.
  return std::string(text.substr(0, 4)) + ".." + std::string(text.substr(text.size() - 4));
}

std::string token_cell(const MintView& mint) {
  // Only an unknown mint falls back to its address; a known symbol is used at its full length.
  return mint.known ? std::string(mint.known->symbol) : short_address(mint.text);
}

Result<void> add_table_row(BoxTable& table, const PoolListRow& e, std::string_view address) {
  const PoolListFields& pool = e.pool;
  const MintView mint0 = view_mint(pool.mint0);
  const MintView mint1 = view_mint(pool.mint1);
  // Eight cells in the order of kListColumns. Each balance is scaled by the decimals of its own
  // mint, so the pairing of balances and mints matters.
  const std::string cells[] = {
      std::string(address),
      token_cell(mint0),
      token_cell(mint1),
      e.is_stable ? "Stable" : "Volatile",
      bounded_cell(kSmallCellCapacity, "{}", pool.amp),
      bounded_cell(kSmallCellCapacity, "{} bps", pool.fee_bps),
      balance_cell(pool.balance0, mint0.decimals),
      balance_cell(pool.balance1, mint1.decimals),
  };
  // The views point into `cells`, which stays alive until the row has been added.
  std::array<std::string_view, std::size(cells)> views;
  std::copy(std::begin(cells), std::end(cells), views.begin());
  return box_table_add_row(table, views);
}

void print_vertical_block(const PoolListRow& e, std::string_view address, bool first) {
  const PoolListFields& pool = e.pool;
  const MintView mint0 = view_mint(pool.mint0);
  const MintView mint1 = view_mint(pool.mint1);
  std::string text;
  // The rule separates blocks, so the first one goes without. Its character takes several bytes in
  // UTF-8, hence appending a string 49 times instead of filling with a char.
  if (!first) {
    for (int i = 0; i < 49; ++i) text += "─";
    text += "\n";
    print_text(text);
  }
  print_field("Pool:", 9, address);
  // Addresses appear in full here, with the symbol added in brackets for a known mint. The labels
  // are padded to 9 columns like the field above.
  const auto token_line = [](std::string_view label, const MintView& mint) {
    if (mint.known) return fmt::format("{}{}  ({})\n", label, mint.text, mint.known->symbol);
    return fmt::format("{}{}\n", label, mint.text);
  };
  print_text(token_line("Token0:  ", mint0));
  print_text(token_line("Token1:  ", mint1));
  eprint("Type:    {}  Amp: {}  Fee: {} bps\n", e.is_stable ? "Stable" : "Volatile", pool.amp,
         pool.fee_bps);
  // Always six decimals, unlike the table, which drops to two from 1.0 upwards.
  eprint("Bal0:    {:.6f}  Bal1: {:.6f}\n", human_amount(pool.balance0, mint0.decimals),
         human_amount(pool.balance1, mint1.decimals));
}

}  // namespace

CommandResult pool_list(const Context& ctx, Args words) {
  auto scanned = scan_options(words, 0, kListOptionSpecs);
  if (!scanned) return fail(scanned.error());
  const ListOptions options = list_options(*scanned);
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const RpcClient client = ctx.rpc_client(*config);

  // The endpoint passes through redact_url first, since an RPC address can contain an access key.
  eprint("Fetching pools from {}...\n\n", redact_url(config->rpc_url));
  auto listing = fetch_pool_listing(client, config->program_id, options.filter, options.limit);
  if (!listing) return fail(listing.error());
  // Finding no pools is a success. Pools that are all empty do not stop here, because they count
  // in the total.
  if (listing->total == 0) {
    print_text("No pools found.\n");
    return {};
  }
  const size_t total = listing->total;
  const size_t empty = listing->empty;
  const size_t non_empty = total - empty;

  BoxTable table(kListColumns);
  size_t shown = 0;
  for (const PoolListRow& e : listing->rows) {
    const std::string address = to_base58(e.address);
    // With --full the table stays empty and is never printed. Otherwise a row that cannot be added
    // ends the command before any of the table appears.
    if (options.full) {
      print_vertical_block(e, address, shown == 0);
    } else if (auto added = add_table_row(table, e, address); !added) {
      return fail(added.error());
    }
    ++shown;
  }

  // With 120 pools, 20 of them empty, and 50 rows, this says "Showing 50 of 100 non-empty pools
  // (20 empty hidden)". With none empty it says "Showing 50 of 120 pools".
  std::string summary = empty > 0
                            ? fmt::format("Showing {} of {} non-empty pools ({} empty hidden)\n",
                                          shown, non_empty, empty)
                            : fmt::format("Showing {} of {} pools\n", shown, total);
  if (options.full) {
    print_newline();
    print_text(summary);
  } else {
    box_table_print(table);
    print_text("\n" + summary);
  }

  NextSteps steps;
  steps.action = kListNextStepsAction;
  print_next_steps(steps);
  return {};
}

}  // namespace vmr
