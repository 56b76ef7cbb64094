// How balances are written by `vmr balance` and the wallet queries: amounts as exact decimal text
// (SOL through core's sol_text), the short label of a token, and the token table both `balance`
// and `wallet balances` print.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/base58.hpp"
#include "core/decimal_amount.hpp"
#include "core/rpc_reads.hpp"

namespace vmr {

// A token account's amount with `places` fraction digits, at the account's own decimals.
std::string token_amount_text(const TokenAccountEntry& entry, uint8_t places);

// The known token's symbol for `mint`, else the first `width` characters of its base58 text.
std::string token_label(const Pubkey& mint, size_t width);

// The table of token balances: the header ("Token Mint" padded to 46 columns, "| Balance"), its
// rule, and one row per account in the node's order ("<mint> | <amount with 6 decimals>");
// with `held_only`, accounts that hold nothing get no row.
void print_token_balance_table(std::span<const TokenAccountEntry> entries, bool held_only);

// The opening `balance` and `wallet balances` share: "Fetching balances for <typed>...\n\n",
// "=== BALANCES ===\n" and "SOL: <9 decimals>\n\n", then the owner's SPL Token accounts are
// read. A failed read prints "Error fetching SOL balance: " or "Error fetching token accounts: "
// with the error and gives RpcError (a network error as itself); a balance that could not be read
// is never shown as 0.
Result<std::vector<TokenAccountEntry>> print_balances_opening(const RpcClient& client,
                                                              const Pubkey& owner,
                                                              std::string_view typed);

// The SPL Token accounts of `owner` (the classic Token program; Token-2022 accounts are not read).
Result<std::vector<TokenAccountEntry>> spl_token_accounts_of(const RpcClient& client,
                                                             const Pubkey& owner);

}  // namespace vmr
