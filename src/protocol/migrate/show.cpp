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

constexpr PoolReadWording kShowRead{
    .fetch_failed = "Error fetching account: {error}\n",
    .fetch_failed_result = Error::RpcError,
    .not_found = "Migration pool not found: {pool}\n",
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
  auto pool = read_migration_pool(rpc_client_for(*config), config->program_id, *address,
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
  auto accounts =
      rpc_get_program_accounts(rpc_client_for(*config), config->program_id, std::span(filters));
  if (!accounts) {
    eprint("Error fetching migration pools: error.{}\n", error_name(accounts.error()));
    return fail(read_failure_error(accounts.error(), Error::RpcError));
  }
  if (accounts->empty()) {
    stderr_write("No migration pools found.\n");
    return {};
  }
  // Accounts that do not decode are left out of the rows but still counted.
  std::string out = fmt::format("Found {} migration pool(s)\n\n", accounts->size());
  out += migration_list_header();
  for (const ProgramAccount& account : *accounts) {
    auto pool = parse_migration_pool_account(account.data);
    if (!pool) continue;
    out += migration_list_row(to_base58(account.pubkey), *pool);
  }
  stderr_write(out);
  return {};
}

}  // namespace vmr
