/*
 * Answers wallet questions over RPC as plain reply text. The three handlers that read the chain
 * resolve a wallet first, then make their RPC reads one after another, and stop at the first one
 * that fails with a refusal. Balance and portfolio share the helpers that fetch token accounts and
 * format a line, so a holding reads the same in both. LP positions join the wallet's token
 * accounts with the program's pools by LP mint. The ATA handler derives its answer from two keys
 * and leaves the endpoint unused. No state is kept between calls; the tool table is constant.
 */
#include "mcp/tools_wallet.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/decimal_amount.hpp"
#include "core/known_tokens.hpp"
#include "core/rpc_reads.hpp"
#include "core/well_known.hpp"

namespace vmr::mcp {
namespace {

constexpr size_t kBalanceLabelWidth = 12;  // characters of an unknown mint in balance lines
constexpr size_t kPoolLabelWidth = 8;      // and in the pool names of LP positions
// Serves two purposes: the portfolio takes it as a sign of an LP token, and the positions reply
// scales LP amounts by it, so 1000000000 raw prints as 1.000000.
constexpr uint8_t kLpDecimals = 9;

// The wallet of get_portfolio and get_lp_positions, or the reply that refuses it.
std::expected<Pubkey, std::string> wallet_of(const Json* arguments, std::string& text) {
  auto wallet = get_mcp_wallet_arg(arguments);
  if (!wallet) {
    return std::unexpected("No wallet address provided and no default keypair found.");
  }
  // Set before decoding, so that the refusal below can quote the input and the callers can print
  // the wallet as it was given.
  text = *wallet;
  auto key = pubkey_from_base58(text);
  if (!key) return std::unexpected(format_invalid_wallet_address(text));
  return *key;
}

// A known mint gives its whole symbol, whatever the width; other mints are cut to their first
// characters, so two mints with the same prefix get the same label.
std::string label_of(const Pubkey& mint, size_t width) {
  const std::string text = to_base58(mint);
  if (auto known = find_known_token_by_mint(text)) return std::string(known->symbol);
  return text.substr(0, width);
}

// Prints all nine decimals, so no lamport is lost: 1000000005 lamports reads as 1.000000005.
std::string sol_line(uint64_t lamports) {
  return fmt::format("SOL: {} ({} lamports)\n", format_decimal_amount(lamports, kSolDecimals),
                     lamports);
}

// Asks by token program, not by mint, so one read returns holdings of all mints under
// kTokenProgramId, emptied accounts included. Tokens under another token program do not appear.
Result<std::vector<TokenAccountEntry>> spl_accounts(const McpEndpoint& endpoint,
                                                    const Pubkey& owner) {
  return rpc_get_token_accounts_by_owner(
      endpoint.client(), owner,
      TokenAccountFilter{TokenAccountFilter::kProgramId, kTokenProgramId});
}

// The amount line of a held token, at the known token's decimals, else the account's; nothing
// when the line does not fit its buffer.
std::optional<std::string> held_token_line(const TokenAccountEntry& e) {
  const std::string mint = to_base58(e.mint);
  const auto known = find_known_token_by_mint(mint);
  const uint8_t decimals = known ? known->decimals : e.decimals;
  // The double is for display and can round above 2^53; the raw integer is passed along beside it
  // and stays exact. For example, 1500000 at 6 decimals gives 1.5.
  const double amount = human_amount(static_cast<double>(e.amount), decimals);
  auto line = format_amount_line(label_of(e.mint, kBalanceLabelWidth), amount, e.amount);
  if (!line) return std::nullopt;
  return std::move(*line);
}

}  // namespace

McpToolOutput tool_get_balance(const McpEndpoint& endpoint, const Json* arguments) {
  auto wallet = get_mcp_wallet_arg(arguments);
  if (!wallet) {
    return refusal(
        "No wallet address provided and no default keypair found at ~/.config/solana/id.json");
  }
  auto owner = pubkey_from_base58(*wallet);
  if (!owner) return refusal(format_invalid_wallet_address(*wallet));
  auto lamports = rpc_get_balance_default(endpoint.client(), *owner);
  if (!lamports) return refusal("Failed to fetch SOL balance.");
  std::string reply = "Wallet: " + *wallet + "\n\n" + sol_line(*lamports);
  auto tokens = spl_accounts(endpoint, *owner);
  // The SOL part is already known, so it stays in the refusal ahead of the note about the failed
  // read.
  if (!tokens) return refusal(reply + "\n(Failed to fetch token accounts)");
  if (tokens->empty()) return reply + "\nNo SPL token accounts found.\n";
  reply += "\nToken Balances:\n";
  for (const TokenAccountEntry& e : *tokens) {
    // An emptied token account stays on chain until it is closed. A wallet with nothing but such
    // accounts gets the heading with no lines under it.
    if (e.amount == 0) continue;
    if (auto line = held_token_line(e)) reply += *line;
  }
  return reply;
}

McpToolOutput tool_get_portfolio(const McpEndpoint& endpoint, const Json* arguments) {
  std::string text;
  auto owner = wallet_of(arguments, text);
  if (!owner) return refusal(owner.error());
  // A read that fails is said so, never shown as an empty wallet.
  auto lamports = rpc_get_balance_default(endpoint.client(), *owner);
  if (!lamports) return refusal("Failed to fetch SOL balance.");
  std::string reply = "Portfolio: " + text + "\n\n" + sol_line(*lamports);
  auto tokens = spl_accounts(endpoint, *owner);
  if (!tokens) return refusal(reply + "\n(Failed to fetch token accounts)");
  // Both counts follow the printed lines, not the accounts returned, so the summary agrees with
  // the list above it.
  size_t token_count = 0, lp_candidates = 0;
  if (!tokens->empty()) {
    reply += "\nToken Balances:\n";
    for (const TokenAccountEntry& e : *tokens) {
      if (e.amount == 0) continue;
      auto line = held_token_line(e);
      if (!line) continue;
      reply += *line;
      ++token_count;
      // LP tokens of the protocol's pools have 9 decimals and are in no token table.
      if (e.decimals == kLpDecimals && !find_known_token_by_mint(to_base58(e.mint))) {
        // A guess from decimals alone, hence the "~" in the summary: an unrelated unknown token
        // with 9 decimals is counted too. No pools are read here; get_lp_positions does the real
        // match.
        ++lp_candidates;
      }
    }
  }
  // Tests the count rather than the account list, so a wallet whose accounts are all empty gets
  // this line after the heading.
  if (token_count == 0) reply += "\nNo SPL token accounts found.\n";
  reply += fmt::format("\nSummary: {} token(s), ~{} potential LP position(s)\n", token_count,
                       lp_candidates);
  return reply;
}

McpToolOutput tool_get_lp_positions(const McpEndpoint& endpoint, const Json* arguments) {
  std::string text;
  auto owner = wallet_of(arguments, text);
  if (!owner) return refusal(owner.error());
  auto tokens = spl_accounts(endpoint, *owner);
  if (!tokens) return refusal("Failed to fetch token accounts from RPC.");
  // Lets the node drop program accounts of other sizes before they are sent; parse_pool_account
  // still decides on those that arrive.
  const std::array<AccountFilter, 1> filters = {AccountFilter::data_size(kPoolAccountSize)};
  // Of the pools, only those whose LP token the wallet holds are kept, and only what a line shows.
  struct Pool {
    Pubkey address;
    Pubkey mint0;
    Pubkey mint1;
    Pubkey lp_mint;
    uint64_t lp_supply = 0;
  };
  // Skips zero balances as the reply loop does, so a pool is not kept for an LP account that has
  // been emptied.
  auto held = [&](const Pubkey& mint) {
    return std::ranges::any_of(
        *tokens, [&](const TokenAccountEntry& e) { return e.amount != 0 && e.mint == mint; });
  };
  auto pools = rpc_collect_program_accounts<Pool>(
      endpoint.client(), endpoint.program_id, ProgramAccountsQuery{filters, std::nullopt},
      [&](const ProgramAccountView& a) -> std::optional<Pool> {
        auto pool = parse_pool_account(a.data);
        if (!pool || !held(pool->lp_mint)) return std::nullopt;
        return Pool{a.pubkey, pool->mint0, pool->mint1, pool->lp_mint, pool->lp_supply};
      });
  if (!pools) return refusal("Failed to fetch pools from RPC. Showing token accounts only.");

  std::string reply = "LP Positions for " + text + "\n\n";
  size_t n = 0;
  for (const TokenAccountEntry& e : *tokens) {
    if (e.amount == 0) continue;
    for (const Pool& pool : *pools) {
      if (pool.lp_mint != e.mint) continue;
      // A pool with zero supply shows 0% instead of dividing by zero. Otherwise 1000000000 held of
      // a supply of 8000000000 gives 12.50%.
      const double share = pool.lp_supply == 0 ? 0.0
                                               : static_cast<double>(e.amount) /
                                                     static_cast<double>(pool.lp_supply) * 100.0;
      reply +=
          fmt::format("{}. {}/{} Pool\n   LP: {} ({} raw) | Share: {:.2f}%\n   Pool: {}\n\n", ++n,
                      label_of(pool.mint0, kPoolLabelWidth), label_of(pool.mint1, kPoolLabelWidth),
                      format_decimal_amount_places(e.amount, kLpDecimals, 6), e.amount, share,
                      to_base58(pool.address));
      // One entry per token account: if several pools name the same LP mint, the first in the
      // node's order is reported.
      break;
    }
  }
  if (n == 0) reply += "No LP positions found.";
  return reply;
}

// Checks that both arguments are present before decoding either, so a missing mint is reported
// ahead of a malformed wallet.
McpToolOutput tool_derive_ata(const McpEndpoint&, const Json* arguments) {
  auto wallet = get_mcp_string_arg(arguments, "wallet");
  if (!wallet) return refusal(format_missing_parameter("wallet"));
  auto mint = get_mcp_string_arg(arguments, "mint");
  if (!mint) return refusal(format_missing_parameter("mint"));
  auto wallet_key = pubkey_from_base58(*wallet);
  if (!wallet_key) return refusal("Invalid wallet address.");
  auto mint_key = pubkey_from_base58(*mint);
  if (!mint_key) return refusal("Invalid mint address.");
  auto ata = derive_token_ata(*wallet_key, *mint_key);
  if (!ata) return refusal("Failed to derive ATA address.");
  return refusal(fmt::format("Associated Token Account\n\nWallet: {}\nMint: {}\nATA: {}", *wallet,
                             *mint, to_base58(*ata)));
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> wallet_tools() {
  // Static storage keeps the rows alive after the return, which the returned span depends on.
  static constexpr McpTool kTools[] = {
      {"get_balance", "Get the SOL and token balances of a wallet.",
       R"({"type":"object","properties":{)"
       R"("wallet":{"type":"string")"
       R"~(,"description":"Base58 wallet address (default: the key of ~/.config/solana/id.json)"})~"
       R"(}})",
       tool_get_balance},
      {"get_lp_positions", "Find a wallet's Velmor LP token positions across pools.",
       R"({"type":"object","properties":{)"
       R"("wallet":{"type":"string")"
       R"~(,"description":"Base58 wallet address (default: the key of ~/.config/solana/id.json)"})~"
       R"(}})",
       tool_get_lp_positions},
      {"get_portfolio",
       "Get a wallet's portfolio: SOL balance, token balances and position counts.",
       R"({"type":"object","properties":{)"
       R"("wallet":{"type":"string")"
       R"~(,"description":"Base58 wallet address (default: the key of ~/.config/solana/id.json)"})~"
       R"(}})",
       tool_get_portfolio},
      {"derive_ata",
       "Derive the associated token account of a wallet for a mint. No RPC call needed.",
       R"({"type":"object","properties":{)"
       R"("wallet":{"type":"string","description":"Base58 wallet address"},)"
       R"("mint":{"type":"string","description":"Base58 mint address"})"
       R"(},"required":["wallet","mint"]})",
       tool_derive_ata},
  };
  return kTools;
}

}  // namespace vmr::mcp
