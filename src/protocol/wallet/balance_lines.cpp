/*
 * Formats token amounts and labels, and reads an owner's balances for display. The opening prints
 * the SOL balance and returns the token accounts, which the caller can then pass to the table
 * printer; all the printed text goes to stderr.
 */
#include "protocol/wallet/balance_lines.hpp"

#include <string_view>

#include "core/decimal_amount.hpp"
#include "core/known_tokens.hpp"
#include "core/output.hpp"
#include "core/well_known.hpp"

namespace vmr {

std::string token_amount_text(const TokenAccountEntry& entry, uint8_t places) {
  return format_decimal_amount_places(entry.amount, entry.decimals, places);
}

std::string token_label(const Pubkey& mint, size_t width) {
  const std::string text = to_base58(mint);
  // A known symbol is returned whole, even when it is longer than the width.
  if (auto known = find_known_token_by_mint(text)) return std::string(known->symbol);
  return text.substr(0, width);
}

void print_token_balance_table(std::span<const TokenAccountEntry> entries, bool held_only) {
  // The table is gathered in one string and written once. The rule's 46 dashes put its plus sign
  // directly under the header's bar.
  std::string table = fmt::format("{:<46}| Balance\n{}+{}\n", "Token Mint", std::string(46, '-'),
                                  std::string(18, '-'));
  for (const TokenAccountEntry& e : entries) {
    if (held_only && e.amount == 0) continue;
    table += fmt::format("{} | {}\n", to_base58(e.mint), token_amount_text(e, 6));
  }
  stderr_write(table);
}

Result<std::vector<TokenAccountEntry>> print_balances_opening(const RpcClient& client,
                                                              const Pubkey& owner,
                                                              std::string_view typed) {
  eprint("Fetching balances for {}...\n\n", typed);
  auto lamports = rpc_get_balance_default(client, owner);
  if (!lamports) {
    eprint("Error fetching SOL balance: error.{}\n", error_name(lamports.error()));
    return fail(read_failure_error(lamports.error(), Error::RpcError));
  }
  // SOL is printed before the token read starts, so a failure there still leaves the SOL balance
  // on screen.
  eprint("=== BALANCES ===\nSOL: {}\n\n", sol_text(*lamports));
  auto tokens = spl_token_accounts_of(client, owner);
  if (!tokens) {
    eprint("Error fetching token accounts: error.{}\n", error_name(tokens.error()));
    return fail(read_failure_error(tokens.error(), Error::RpcError));
  }
  return tokens;
}

Result<std::vector<TokenAccountEntry>> spl_token_accounts_of(const RpcClient& client,
                                                             const Pubkey& owner) {
  // Filtering by program id brings back the accounts of all mints in one request.
  return rpc_get_token_accounts_by_owner(
      client, owner, TokenAccountFilter{TokenAccountFilter::kProgramId, kTokenProgramId});
}

}  // namespace vmr
