// `vmr migrate show <address>` and `vmr migrate list`: the read-only views of migration pools.
#include "protocol/migrate/show.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "core/config.hpp"
#include "core/console.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "protocol/migrate/conventions.hpp"
#include "protocol/migrate/printers.hpp"
#include "protocol/migrate/reports.hpp"

namespace vmr {
namespace {

constexpr AccountReadWording kShowRead{
    .fetch_failed = "Error fetching account: {error}\n",
    .fetch_failed_result = Error::RpcError,
    .not_found = "Migration pool not found: {account}\n",
    .not_found_result = Error::AccountNotFound,
    .invalid = "Error parsing migration pool: {error}\n",
};

}  // namespace

CommandResult migrate_show(const Context& ctx, Args words) {
  auto address = required_address_word(words, {.usage = "Usage: vmr migrate show <pool_address>\n",
                                               .missing_error = Error::InvalidArgument,
                                               .invalid = kInvalidAddressRefusal});
  if (!address) return address.error();
  const std::string_view address_text = words[0];
  const auto& config = ctx.config();
  if (!config) return fail(config.error());

  eprint("Fetching migration pool {}...\n\n", address_text);
  auto pool = read_migration_pool(ctx.rpc_client(*config), config->program_id, *address,
                                  address_text, kShowRead);
  if (!pool) return fail(pool.error());
  print_migration_pool_report(address_text, *pool);
  return {};
}

CommandResult migrate_list(const Context& ctx, Args) {
  const auto& config = ctx.config();
  if (!config) return fail(config.error());

  stderr_write("Fetching migration pools...\n\n");
  const std::array filters{
      AccountFilter::data_size(kMigrationPoolListDataSize),
      AccountFilter::memcmp(kMigrationPoolListMagicOffset, text_bytes(kMigrationPoolMagic))};
  // The rows need the first kMigrationListSliceLength bytes of each pool alone.
  auto listing = rpc_spool_program_account_rows<MigrationListRow>(
      ctx.rpc_client(*config), config->program_id,
      ProgramAccountsQuery{std::span(filters), DataSlice{0, kMigrationListSliceLength}},
      [](const ProgramAccountView& account) { return migration_list_row_of(account); });
  if (!listing) {
    eprint("Error fetching migration pools: error.{}\n", error_name(listing.error()));
    return fail(read_failure_error(listing.error(), Error::RpcError));
  }
  if (listing->listed == 0) {
    stderr_write("No migration pools found.\n");
    return {};
  }
  // Accounts that do not decode are left out of the rows but still counted.
  BufferedStderrWriter out;
  out.print("Found {} migration pool(s)\n\n", listing->listed);
  (void)out.write(migration_list_header());
  const bool whole = listing->rows.for_each(
      [&](const MigrationListRow& row) { write_migration_list_row(out, row); });
  // Rows that cannot be read back leave the listing short: say so rather than end well.
  if (!whole) return std::unexpected(Error::InputOutput);
  return {};
}

}  // namespace vmr
