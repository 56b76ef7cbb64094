// The read-only views of migration pools: the full report of `show` and the rows of `list`, and
// how a mint is named in them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/account_info.hpp"
#include "core/accounts/migration_account.hpp"
#include "core/base58.hpp"
#include "core/output.hpp"

namespace vmr {

// A mint's label: its known-token symbol, else the first 8 characters of its base58 text.
std::string migration_mint_label(std::string_view mint_text);

// The report of one decoded pool, from "=== MIGRATION POOL ===" to the next-steps block, on
// standard error. On-chain texts (name, description) pass through the control-character filter.
void print_migration_pool_report(std::string_view address_text, const MigrationPool& pool);

// The header of the pool listing: five columns and a rule of 92 dashes, each line ending in "\n".
std::string migration_list_header();
// What a row of the listing shows of a pool: all a listing keeps of each pool while it reads.
struct MigrationListRow {
  PubkeyText address;          // as the reply wrote it
  std::string_view type_name;  // static text
  uint64_t user_count = 0;
  uint64_t tx_count = 0;
  bool paused = false;
};
MigrationListRow migration_list_row_of(const Pubkey& address, const MigrationPool& pool);
// The row of a listed account (its first kMigrationListSliceLength bytes are enough); nothing when
// it is not a migration pool.
std::optional<MigrationListRow> migration_list_row_of(const ProgramAccountView& account);

// One row of the listing for the pool at `address_text`.
std::string migration_list_row(std::string_view address_text, const MigrationPool& pool);
// The same row, written to `out`.
void write_migration_list_row(Writer& out, const MigrationListRow& row);

}  // namespace vmr
