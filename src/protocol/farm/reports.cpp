// `vmr farm list`, `show` and `positions`: the read-only reports over farm and position accounts.
#include "protocol/farm/reports.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/account_read.hpp"
#include "core/accounts/farm_account.hpp"
#include "core/config.hpp"
#include "core/console.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "pool/args.hpp"
#include "pool/printers.hpp"
#include "protocol/farm/apr.hpp"

namespace vmr {
namespace {

// LP tokens have 9 decimals; the reports show staked amounts in whole tokens.
double whole_lp(uint64_t raw) { return static_cast<double>(raw) / 1e9; }

// The Staked column is 14 characters wide, to match the {:>14.4f} that farm_list prints under it.
constexpr std::string_view kFarmListHeader =
    "Farm Address                                  | Pool                                          "
    "| Staked         | APR\n"
    "----------------------------------------------+-----------------------------------------------"
    "+----------------+-------\n";

// The Staked column has the same 14 characters as in the farm list; farm_positions fills the last
// column with a fixed text.
constexpr std::string_view kPositionsHeader =
    "Farm                                          | Staked         | Pending Rewards\n"
    "----------------------------------------------+----------------+----------------\n";

}  // namespace

// A parse failure of whatever kind becomes an empty result, so one odd account is left out of the
// listing and does not end it. The row copies just the four values it shows, and the rest of the
// parsed farm is dropped.
std::optional<FarmListRow> farm_list_row_of(const ProgramAccountView& account) {
  auto farm = parse_farm_account(account.data);
  if (!farm) return std::nullopt;
  return FarmListRow{address_text(account), farm->pool, farm->total_staked, farm->reward_rate};
}

CommandResult farm_list(const Context& ctx, Args words) {
  // The list takes no positional words, so options are scanned from index 0.
  static constexpr OptionSpec kOptions[] = {{"--pool", OptionKind::Value}};
  auto scanned = scan_options(words, 0, kOptions);
  if (!scanned) return fail(scanned.error());
  // A pool that does not decode lists every farm.
  std::optional<Pubkey> pool_filter;
  if (auto text = scanned->value("--pool")) {
    if (auto key = pubkey_from_base58(*text)) pool_filter = *key;
  }

  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const RpcClient client = ctx.rpc_client(*config);

  eprint("Fetching farms from {}...\n\n", config->network);
  // The node applies these two filters: the account's size, and the farm magic at offset 0. The
  // cast only views the magic's characters as bytes. The query holds a span over this array, so
  // the array must outlive the call below.
  const std::array filters = {
      AccountFilter::data_size(kFarmListDataSize),
      AccountFilter::memcmp(
          0, std::span(reinterpret_cast<const uint8_t*>(kFarmMagic.data()), kFarmMagic.size())),
  };
  // The callback turns each account into a small row or drops it by returning nothing. Afterwards
  // listing->listed is the number of accounts the node returned, while listing->rows holds the
  // rows that were kept.
  auto listing = rpc_spool_program_account_rows<FarmListRow>(
      client, config->program_id, ProgramAccountsQuery{std::span(filters), std::nullopt},
      [&](const ProgramAccountView& account) -> std::optional<FarmListRow> {
        auto row = farm_list_row_of(account);
        // The pool is compared here and not in the node's filters, so --pool shortens the output
        // but not the download.
        if (row && pool_filter && row->pool != *pool_filter) return std::nullopt;
        return row;
      });
  if (!listing) {
    eprint("Error fetching farms: error.{}\n", error_name(listing.error()));
    return fail(read_failure_error(listing.error(), Error::RpcError));
  }
  // Tests what the node returned, not what was kept. If farms exist but none belongs to the pool
  // asked for, the header is printed and the report ends with "Found 0 farm(s)".
  if (listing->listed == 0) {
    stderr_write("No farms found.\n");
    return {};
  }

  BufferedStderrWriter out;
  (void)out.write(kFarmListHeader);
  // The result is false when the stored rows could not all be read back. Rows printed before that
  // stay on the screen, but the closing count is left out.
  const bool whole = listing->rows.for_each([&](const FarmListRow& row) {
    // Room for the base58 text of the pool key. The farm's own address needs no encoding, as the
    // row keeps it as text.
    std::array<char, kPubkeyBase58Max> pool;
    // A stake of 1,500,000,000 prints as 1.5000. The APR is worked out from the raw rate and the
    // raw stake, not from the rounded figure.
    out.print("{} | {} | {:>14.4f} | {}\n", row.address.view(), pubkey_to_base58(row.pool, pool),
              whole_lp(row.total_staked), farm_list_apr_text(row.reward_rate, row.total_staked));
  });
  // Rows that cannot be read back leave the listing short: say so rather than end well.
  if (!whole) return std::unexpected(Error::InputOutput);
  // Counts the rows kept, so with --pool it gives the matching farms and leaves out accounts that
  // did not parse.
  out.print("\nFound {} farm(s)\n", listing->rows.size());
  return {};
}

CommandResult farm_show(const Context& ctx, Args words) {
  auto address = required_address_word(
      words, {.missing = "Error: Farm address required\n",
              .usage = "Usage: vmr farm show <address>\n",
              .invalid = {"Error: Invalid farm address: {word}\n", Error::InvalidAddress}});
  if (!address) return address.error();
  // The address as typed, kept for the messages and the Address field.
  const std::string_view text = words[0];
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const RpcClient client = ctx.rpc_client(*config);

  // The wording for bad account data stays empty because this command parses the data itself and
  // prints its own message below.
  static constexpr AccountReadWording kShowFarmRead{
      .fetch_failed = "Error fetching farm: {error}\n",
      .fetch_failed_result = Error::RpcError,
      .not_found = "Farm not found: {account}\n",
      .not_found_result = Error::AccountNotFound,
      .invalid = {},
  };
  auto data = read_program_account_data(client, config->program_id, *address, text, kShowFarmRead);
  if (!data) return fail(data.error());
  auto farm = parse_farm_account(*data);
  // Unlike the list, which skips an account it cannot parse, a farm asked for by address ends in
  // an error.
  if (!farm) {
    eprint("Error parsing farm data: error.{}\n", error_name(farm.error()));
    return fail(Error::InvalidArgument);
  }

  // One more than the longest label, "Estimated APR:", which has 14 characters.
  constexpr size_t kWidth = 15;
  stderr_write("=== FARM DETAILS ===\n");
  print_field("Address:", kWidth, text);
  print_field("Pool:", kWidth, to_base58(farm->pool));
  print_field("Reward Mint:", kWidth, to_base58(farm->reward_mint));
  print_newline();
  print_field("Reward Rate:", kWidth, fmt::format("{} per second", farm->reward_rate));
  // Shows the raw amount first, since that is the unit the stake and unstake commands take, then
  // whole tokens to four places.
  print_field("Total Staked:", kWidth,
              fmt::format("{} ({:.4f} tokens)", farm->total_staked, whole_lp(farm->total_staked)));
  // The three times are printed as the numbers stored in the account, without conversion to a
  // date.
  print_field("Start Time:", kWidth, fmt::format("{}", farm->start_time));
  print_field("End Time:", kWidth, fmt::format("{}", farm->end_time));
  print_field("Last Update:", kWidth, fmt::format("{}", farm->last_update));
  // With no APR to give, both the blank line and the field are left out, so no made-up zero
  // appears.
  if (auto apr = farm_apr_percent(farm->reward_rate, farm->total_staked)) {
    print_newline();
    print_field("Estimated APR:", kWidth, fmt::format("{:.2f}%", *apr));
  }
  return {};
}

CommandResult farm_positions(const Context& ctx, Args words) {
  auto wallet = required_address_word(
      words, {.missing = "Error: Wallet address required\n",
              .usage = "Usage: vmr farm positions <wallet>\n",
              .invalid = {"Error: Invalid wallet address: {word}\n", Error::InvalidAddress}});
  if (!wallet) return wallet.error();
  const std::string_view text = words[0];
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const RpcClient client = ctx.rpc_client(*config);

  eprint("Fetching farming positions for {}...\n\n", text);
  // The third filter compares the owner field with the wallet's bytes, so the node returns this
  // wallet's positions and no owner check is needed in the callback.
  const std::array filters = {
      AccountFilter::data_size(kUserFarmListDataSize),
      AccountFilter::memcmp(0, std::span(reinterpret_cast<const uint8_t*>(kUserFarmMagic.data()),
                                         kUserFarmMagic.size())),
      AccountFilter::memcmp(kUserFarmOwnerOffset, wallet->bytes),
  };
  // Only what a line of the report needs is kept for each position.
  struct Row {
    Pubkey farm;
    uint64_t staked = 0;
  };
  auto listing = rpc_spool_program_account_rows<Row>(
      client, config->program_id, ProgramAccountsQuery{std::span(filters), std::nullopt},
      [](const ProgramAccountView& account) -> std::optional<Row> {
        // A position that does not parse gives no row, yet it still counts in listing->listed.
        auto position = parse_user_farm_position_account(account.data);
        if (!position) return std::nullopt;
        return Row{position->farm, position->staked};
      });
  if (!listing) {
    eprint("Error fetching positions: error.{}\n", error_name(listing.error()));
    return fail(read_failure_error(listing.error(), Error::RpcError));
  }
  // Reached only when the node returned nothing. Accounts that all fail to parse still give the
  // header and a count.
  if (listing->listed == 0) {
    stderr_write("No farming positions found for this wallet.\n");
    return {};
  }

  BufferedStderrWriter out;
  (void)out.write(kPositionsHeader);
  // The rewards column is a fixed text, as working them out would need the farm's account, which
  // is not read here. With three accounts listed and one that does not parse, two lines are
  // printed and the count below says 3.
  const bool whole = listing->rows.for_each([&](const Row& row) {
    std::array<char, kPubkeyBase58Max> farm;
    out.print("{} | {:>14.4f} | (query farm)\n", pubkey_to_base58(row.farm, farm),
              whole_lp(row.staked));
  });
  // Rows that cannot be read back leave the listing short: say so rather than end well.
  if (!whole) return std::unexpected(Error::InputOutput);
  // Every account the node returned counts, also those that did not decode.
  out.print("\nFound {} position(s)\n", listing->listed);
  return {};
}

}  // namespace vmr
