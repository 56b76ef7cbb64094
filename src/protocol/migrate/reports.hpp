// The read-only views of migration pools: the full report of `show` and the rows of `list`, and
// how a mint is named in them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/accounts/migration_account.hpp"
#include "core/base58.hpp"

namespace vmr {

// A mint's label: its known-token symbol, else the first 8 characters of its base58 text.
std::string migration_mint_label(std::string_view mint_text);

// The report of one decoded pool, from "=== MIGRATION POOL ===" to the next-steps block, on
// standard error. On-chain texts (name, description) pass through the control-character filter.
void print_migration_pool_report(std::string_view address_text, const MigrationPool& pool);

// The header of the pool listing: five columns and a rule of 92 dashes, each line ending in "\n".
std::string migration_list_header();
// One row of the listing for the pool at `address_text`.
std::string migration_list_row(std::string_view address_text, const MigrationPool& pool);

}  // namespace vmr
