/*
 * Answers two read-only queries about migration pools by fetching program accounts over RPC and
 * writing them out as plain text. Each handler reads its arguments, fetches, then appends section
 * after section to one reply string, leaving with a refusal at the first step that fails. Nothing
 * is kept between calls. The table at the end ties each published tool name and its input schema
 * to the handler that serves it.
 */
#include "mcp/tools_migrate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "core/accounts/migration_account.hpp"
#include "core/discovery.hpp"
#include "core/instruction_data.hpp"
#include "core/known_tokens.hpp"
#include "core/little_endian.hpp"
#include "core/rpc_reads.hpp"
#include "core/sanitize.hpp"
#include "core/well_known.hpp"
#include "pool/pool_view.hpp"

namespace vmr::mcp {
namespace {

constexpr size_t kMintLabelChars = 8;

// A mint's label in the list: its known symbol, else the first 8 characters of its address.
std::string list_label(const Pubkey& mint) {
  // The token lookup takes base58 text, not key bytes, so the key is encoded first and the same
  // text serves the fallback.
  const std::string text = to_base58(mint);
  if (auto known = find_known_token_by_mint(text)) return std::string(known->symbol);
  return text.substr(0, kMintLabelChars);
}

// A mint's label in the full report: its known symbol, else `fallback`.
std::string_view report_label(const std::string& mint_text, std::string_view fallback) {
  // A fallback view is handed back uncopied, so its characters must outlive the use of the result;
  // the calls below pass string literals.
  if (auto known = find_known_token_by_mint(mint_text)) return known->symbol;
  return fallback;
}

// Six decimal places can hide a small amount, so the raw count stands beside it: 30 raw at 9
// decimals prints as "0.000000 (30 raw)".
std::string scaled(uint64_t raw, uint8_t decimals) {
  return fmt::format("{:.6f} ({} raw)", human_amount(raw, decimals), raw);
}

}  // namespace

McpToolOutput tool_list_migrations(const McpEndpoint& endpoint, const Json* arguments) {
  const int64_t limit = mcp_list_limit(arguments);
  // The node applies both filters, so accounts of another length or magic are not sent back. The
  // query holds only a span over this array, which must stay alive until the call returns.
  const std::array filters{
      AccountFilter::data_size(kMigrationPoolListDataSize),
      AccountFilter::memcmp(kMigrationPoolListMagicOffset, text_bytes(kMigrationPoolMagic))};
  auto listing = rpc_list_program_account_rows<ListedAccount<MigrationPool>>(
      endpoint.client(), endpoint.program_id,
      ProgramAccountsQuery{std::span(filters), std::nullopt},
      decode_listed(parse_migration_pool_account), static_cast<size_t>(limit));
  // Only a failed fetch is refused here; a fetch that finds no pools is a normal reply, finished
  // by the last check below.
  if (!listing) return refusal("Failed to fetch migration pools from RPC.");

  // The heading takes its count from the listing, while the entries are numbered by `written`,
  // which follows the rows actually printed.
  std::string reply = fmt::format("Migration Pools ({} found)\n\n", listing->listed);
  int64_t written = 0;
  for (const auto& [address, pool] : listing->rows) {
    const bool paused = pool.paused != 0;
    ++written;
    reply += fmt::format(
        "{}. [{}] {} -> {} | Type: {} | {}\n   Users: {} | TXs: {}\n   Address: {}\n\n", written,
        paused ? "PAUSED" : "active", list_label(pool.old_mint), list_label(pool.new_mint),
        get_migration_type_name(pool), paused ? "PAUSED" : "ACTIVE", pool.user_count, pool.tx_count,
        to_base58(address));
  }
  if (written == 0) reply += "No migration pools found.";
  return reply;
}

McpToolOutput tool_get_migration(const McpEndpoint& endpoint, const Json* arguments) {
  auto address_text = get_mcp_address_arg(arguments);
  if (!address_text) return refusal(format_missing_parameter("address"));
  auto address = pubkey_from_base58(*address_text);
  if (!address) return refusal("Invalid migration pool address.");
  // The result has two layers: an empty outer value means the request failed, an empty inner one
  // means that no account was found at the address. Each gets its own reply.
  auto account =
      rpc_get_program_account(endpoint.client(), *address, endpoint.program_id, std::nullopt);
  if (!account) return refusal("Failed to fetch migration pool data from RPC.");
  if (!account->has_value()) {
    return refusal("Migration pool not found: " + std::string(*address_text));
  }
  const std::vector<uint8_t>& data = (*account)->data;
  // Checked before parsing, so that a short account is told apart from one of full length with the
  // wrong discriminator.
  if (data.size() < kMigrationPoolSize) {
    return refusal("Account data too small for a migration pool.");
  }
  auto parsed = parse_migration_pool_account(data);
  if (!parsed) return refusal("Failed to parse migration pool data (invalid discriminator?).");
  const MigrationPool& p = *parsed;

  std::array<char, kMigrationFlagsTextMax + 1> flags_buf{};
  const std::string old_mint = to_base58(p.old_mint), new_mint = to_base58(p.new_mint);
  // Name and description are free text out of the account, so both go through
  // sanitize_outside_line before joining the reply. The type is printed as name and number because
  // an unnamed value reads only "Unknown", as in "Unknown (type=13)".
  std::string reply = fmt::format(
      "Migration Pool: {}\nName: {}\nDescription: {}\n\nType: {} (type={})\nFlags: {} "
      "(0x{:02x})\nPaused: {}\n\nAuthority: {}",
      *address_text, sanitize_outside_line(migration_pool_name(p)),
      sanitize_outside_line(migration_pool_description(p)), get_migration_type_name(p),
      p.migration_type, format_migration_flags(p, flags_buf), p.flags, p.paused != 0 ? "YES" : "no",
      to_base58(p.authority));
  reply += fmt::format(
      "\nOld Mint: {} ({}, {} decimals)\nNew Mint: {} ({}, {} decimals)\nOld Vault: {}\nNew "
      "Vault: {}",
      old_mint, report_label(old_mint, "old_token"), p.old_decimals, new_mint,
      report_label(new_mint, "new_token"), p.new_decimals, to_base58(p.old_vault),
      to_base58(p.new_vault));
  reply += fmt::format(
      "\n\nParameters:\n  param0: {}\n  param1: {}\n  param2: {}\n  param3: {}\n  param4: {}\n",
      p.params[0], p.params[1], p.params[2], p.params[3], p.params[4]);
  // Only the first total counts old tokens; the fee and the other two use the new mint's decimals.
  // With 6 and 9 decimals, 1000 raw old is 0.001000 and 2000 raw new is 0.000002.
  reply += fmt::format(
      "Stats:\n  Migrated Old: {}\n  Migrated New: {}\n  Fee Collected: {}\n  Deposited New: "
      "{}\n  Users: {}\n  Transactions: {}",
      scaled(p.total_migrated_old, p.old_decimals), scaled(p.total_migrated_new, p.new_decimals),
      scaled(p.fees_collected, p.new_decimals), scaled(p.total_deposited_new, p.new_decimals),
      p.user_count, p.tx_count);
  reply += fmt::format("\n\nTiming:\n  Start: {}\n  End: {}\n  Last Migrate: {}\n  Bump: {}",
                       p.start_time, p.end_time, p.last_migrate_time, p.bump);
  return reply;
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> migrate_tools() {
  // Static storage is required because the returned span points into this table after the call
  // ends. The limit description uses the ~ raw string delimiter since its text contains a
  // parenthesis followed by a quote, which would end a plain raw literal early.
  static constexpr McpTool kTools[] = {
      {"list_migrations", "List Velmor token migration pools with their type, mints and progress.",
       R"({"type":"object","properties":{)"
       R"("limit":{"type":"integer")"
       R"~(,"description":"Max migration pools to return (default 10, max 50)")~"
       R"(,"default":10})"
       R"(}})",
       tool_list_migrations},
      {"get_migration",
       "Get a Velmor token migration pool: mints, type, flags, parameters and totals.",
       R"({"type":"object","properties":{)"
       R"("address":{"type":"string","description":"Base58 migration pool address"})"
       R"(},"required":["address"]})",
       tool_get_migration},
  };
  return kTools;
}

}  // namespace vmr::mcp
