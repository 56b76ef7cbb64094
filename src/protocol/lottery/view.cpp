// The lottery subcommands that only read: list, show and derive.
#include <optional>
#include <string_view>
#include <vector>

#include "core/accounts/lottery_account.hpp"
#include "core/clock.hpp"
#include "core/config.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "pool/args.hpp"
#include "protocol/lottery/printers.hpp"
#include "protocol/lottery/reports.hpp"
#include "protocol/lottery/subcommands.hpp"

namespace vmr {

// Prints the program's lotteries on standard error as a head with the count followed by the rows.
// The rows are spooled while the accounts are fetched and read back only once the count is known,
// because the head, which comes first, needs it.
CommandResult lottery_list(const Context& ctx, Args) {
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  stderr_write("Scanning for lotteries...\n\n");
  // The filter compares the bytes at offset 0 with the lottery magic, so the program's accounts of
  // other kinds do not enter the listing or its count.
  const AccountFilter filters[] = {AccountFilter::memcmp(0, text_bytes(kLotteryMagic))};
  auto listing = rpc_spool_program_account_rows<LotteryListRow>(
      ctx.rpc_client(*config), config->program_id, ProgramAccountsQuery{filters, std::nullopt},
      [](const ProgramAccountView& account) { return lottery_list_row_of(account); });
  if (!listing) {
    eprint("Error fetching lotteries: error.{}\n", error_name(listing.error()));
    return fail(Error::RpcError);
  }
  // An empty listing is a success, not an error: the hint is printed and no table head is written.
  if (listing->listed == 0) {
    stderr_write(
        "No active lotteries found.\n"
        "\nCreate one with: vmr lottery create <pool> <ticket_price> <duration_secs>\n");
    return {};
  }
  BufferedStderrWriter out;
  write_lottery_list_head(out, listing->listed);
  const bool whole =
      listing->rows.for_each([&](const LotteryListRow& row) { write_lottery_list_row(out, row); });
  // Rows that cannot be read back leave the listing short: say so rather than end well.
  if (!whole) return std::unexpected(Error::InputOutput);
  return {};
}

CommandResult lottery_show(const Context& ctx, Args args) {
  // The word is checked before the config is read, so a missing or malformed address is refused
  // even where the config would fail too.
  auto address = required_address_word(
      args,
      {.usage = "Usage: vmr lottery show <lottery_address>\n", .invalid = kLotteryAddressRefusal});
  if (!address) return address.error();
  // The address as the user typed it, kept for the messages; the lookup itself uses the decoded
  // key.
  const std::string_view address_text = args[0];
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  auto account =
      rpc_get_program_account(ctx.rpc_client(*config), *address, config->program_id, std::nullopt);
  // This error has to be picked out before the general branch below, which would otherwise report
  // an account of another program as an RPC failure.
  if (!account && account.error() == Error::InvalidAccountData) {
    print_not_program_account(*address, config->program_id);
    return fail(Error::InvalidAccountData);
  }
  if (!account) {
    print_error_fetching_lottery(account.error());
    return fail(Error::RpcError);
  }
  // The result has two layers: the call can succeed and still hold no account. An account with no
  // data is treated the same way, so the parser is not given empty input.
  if (!account->has_value() || (*account)->data.empty()) {
    eprint("Lottery not found: {}\n", address_text);
    return fail(Error::AccountNotFound);
  }
  auto lottery = parse_lottery_account((*account)->data);
  if (!lottery) {
    stderr_write("Invalid lottery data or wrong account type.\n");
    return fail(Error::InvalidArgument);
  }
  // The current time comes from the context rather than the system clock, so the caller decides
  // what "now" is.
  print_lottery_details(address_text, *lottery, ctx.now_unix_seconds());
  return {};
}

// Needs neither config nor network: it checks that the word is an address, then explains why there
// is nothing to derive, and ends in success.
CommandResult lottery_derive(const Context&, Args args) {
  auto pool = required_address_word(
      args, {.usage = "Usage: vmr lottery derive <pool_address>\n", .invalid = kPoolWordPlain});
  if (!pool) return pool.error();
  eprint(
      "\nLotteries are not derived from a pool: `vmr lottery create` makes a fresh account and "
      "prints its address.\n"
      "Find the lotteries on {} with `vmr lottery list`.\n",
      to_base58(*pool));
  return {};
}

}  // namespace vmr
