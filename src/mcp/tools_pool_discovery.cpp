/*
 * Answers a client's questions about pools: listing and finding two-token pools, quoting a swap,
 * deriving a pool address and reporting on N-token pools. A handler checks its arguments in a
 * fixed order, returns a refusal at the first that fails, reads accounts through the endpoint if
 * it needs them, and formats the result as plain text. The handlers share no mutable state and
 * send no transactions. pool_discovery_tools() at the end binds each one to its published name and
 * input schema.
 */
#include "mcp/tools_pool_discovery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/accounts/npool_account.hpp"
#include "core/accounts/pool_account.hpp"
#include "core/discovery.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/saturating.hpp"
#include "core/settings.hpp"
#include "mcp/tools_pool_reports.hpp"
#include "pool/pool_setup.hpp"
#include "pool/pool_view.hpp"
#include "pool/quote.hpp"
#include "pool/swap_direction.hpp"

namespace vmr::mcp {
namespace {

// The known token's symbol for a mint, else the first `prefix` characters of its base58 text.
std::string symbol_or_prefix(std::string_view mint_text, size_t prefix) {
  // The result is an owned string, so a caller may pass the text of a temporary, as
  // tool_list_npools does.
  return known_symbol_or(mint_text, mint_text.substr(0, prefix));
}

// Where a two-token pool keeps its mints; find_pool compares them in the listing request.
constexpr uint64_t kPoolMint0Offset = 40;
// mint1 directly follows the 32 bytes of mint0: 40 + 32 = 72.
constexpr uint64_t kPoolMint1Offset = 72;

// The reply of list_pools and find_pool when a listing could not be read.
constexpr std::string_view kPoolsFetchFailedText =
    "Failed to fetch pools from RPC. Check network connection.";

// list_npools writes the pair of a pool in at most this many characters.
constexpr size_t kNPoolPairMax = 128;

}  // namespace

McpToolOutput tool_list_pools(const McpEndpoint& endpoint, const Json* arguments) {
  const auto limit = static_cast<size_t>(mcp_list_limit(arguments));
  auto rows = fetch_pool_list_rows(endpoint.client(), default_program_id(), PoolTypeFilter::All);
  if (!rows) return refusal(std::string(kPoolsFetchFailedText));
  std::vector<PoolListRow> kept;
  for (auto& row : *rows) {
    // One non-zero balance is enough to stay; a pool is dropped only when both are 0. The total in
    // the heading counts what is left after this step.
    if (row.pool.balance0 != 0 || row.pool.balance1 != 0) kept.push_back(row);
  }
  // Selection sort, largest TVL first; on equal TVLs the earliest in the current order is taken.
  // Only the positions that are shown need sorting: their contents do not depend on the rest.
  const size_t shown = std::min(limit, kept.size());
  // A swap can carry a row past others of equal TVL, so ties need not keep the fetched order. With
  // TVLs 5 (a), 5 (b) and 9, the first pass swaps a with the 9, giving 9, b, a, and the second
  // pass then takes b. A stable sort would show a before b and so change the reply.
  for (size_t p = 0; p < shown; ++p) {
    size_t best = p;
    for (size_t i = p + 1; i < kept.size(); ++i) {
      if (kept[i].tvl > kept[best].tvl) best = i;
    }
    std::swap(kept[p], kept[best]);
  }

  std::string text = fmt::format("Velmor Pools ({} total, showing top {})\n\n", kept.size(), shown);
  if (kept.empty()) return text + "No pools found with liquidity.";
  for (size_t i = 0; i < shown; ++i) {
    const PoolListFields& pool = kept[i].pool;
    const std::string mint0 = to_base58(pool.mint0), mint1 = to_base58(pool.mint1);
    const std::string sym0 = symbol_or_prefix(mint0, 8), sym1 = symbol_or_prefix(mint1, 8);
    text += fmt::format(
        "{}. {}/{} ({}) | Fee: {} bps | Amp: {}\n   Bal: {:.4f} {} / {:.4f} {}\n   Address: {}\n\n",
        i + 1, sym0, sym1, pool_kind_text(pool.amp), pool.fee_bps, pool.amp,
        token_amount(pool.balance0, mint0), sym0, token_amount(pool.balance1, mint1), sym1,
        to_base58(kept[i].address));
  }
  return text;
}

McpToolOutput tool_find_pool(const McpEndpoint& endpoint, const Json* arguments) {
  auto text0 = get_mcp_string_arg(arguments, "mint0");
  if (!text0) return refusal(format_missing_parameter("mint0"));
  auto text1 = get_mcp_string_arg(arguments, "mint1");
  if (!text1) return refusal(format_missing_parameter("mint1"));
  // Both texts must be present before either is decoded, so a malformed mint0 without a mint1 is
  // answered with the missing mint1.
  auto mint0 = pubkey_from_base58(*text0);
  if (!mint0) return refusal(format_invalid_mint0(*text0));
  auto mint1 = pubkey_from_base58(*text1);
  if (!mint1) return refusal(format_invalid_mint1(*text1));

  const RpcClient client = endpoint.client();
  std::string text = "Pool search results:\n\n";
  size_t found = 0;
  // A pool stores its mints in one fixed order, so the pair is looked up as given and then
  // swapped. The pointers refer to mint0 and mint1 above, which outlive the loop.
  const std::pair<const Pubkey*, const Pubkey*> searches[] = {{&*mint0, &*mint1},
                                                              {&*mint1, &*mint0}};
  for (size_t search = 0; search < 2; ++search) {
    const auto [first, second] = searches[search];
    // An account must pass all three filters: the size of a two-token pool, the first mint at
    // bytes 40 to 71 and the second at bytes 72 to 103.
    const AccountFilter filters[] = {
        AccountFilter::data_size(kPoolAccountSize),
        AccountFilter::memcmp(kPoolMint0Offset, first->bytes),
        AccountFilter::memcmp(kPoolMint1Offset, second->bytes),
    };
    // A search that fails leaves the answer incomplete: "no pools" would not be true.
    auto pools = rpc_collect_program_accounts<ListedAccount<PoolListFields>>(
        client, endpoint.program_id, ProgramAccountsQuery{filters, std::nullopt},
        decode_listed(parse_pool_list_fields));
    if (!pools) return refusal(std::string(kPoolsFetchFailedText));
    for (const auto& [address, fields] : *pools) {
      const PoolListFields* pool = &fields;
      const std::string m0 = to_base58(pool->mint0), m1 = to_base58(pool->mint1);
      // These may be views into m0 and m1, so both strings must stay named variables until the
      // text has been formatted.
      const std::string_view sym0 = token_symbol_or_mint(m0), sym1 = token_symbol_or_mint(m1);
      // Symbols and balances appear in the pool's own order. "[reversed]" marks the second search,
      // where the pool's mint0 is the caller's mint1.
      text += fmt::format(
          "  Address: {}\n  Pair: {}/{} ({}){}\n  Bal: {:.6f} {} / {:.6f} {}\n"
          "  Fee: {} bps | Amp: {}\n\n",
          to_base58(address), sym0, sym1, pool_kind_text(pool->amp),
          search == 1 ? " [reversed]" : "", token_amount(pool->balance0, m0), sym0,
          token_amount(pool->balance1, m1), sym1, pool->fee_bps, pool->amp);
      ++found;
    }
  }
  if (found == 0) return text + "No pools found for the given mint pair.";
  return text + fmt::format("Found {} pool(s).\n", found);
}

McpToolOutput tool_derive_pool_pda(const McpEndpoint& endpoint, const Json* arguments) {
  auto text = get_mcp_string_arg(arguments, "mint0");
  if (!text) return refusal(format_missing_parameter("mint0"));
  auto mint0 = pubkey_from_base58(*text);
  if (!mint0) return refusal(format_invalid_mint0(*text));
  // The address is derived from the program id and this one mint, so the tool asks for no second
  // mint.
  auto pda = derive_pool_pda(endpoint.program_id, *mint0);
  if (!pda) return refusal("Failed to derive pool PDA.");
  return fmt::format(
      "Pool PDA Derivation\n  Mint0: {}\n  PDA:   {}\n  Bump:  {}\n  Seeds: [\"pool\", "
      "mint0_pubkey]",
      *text, to_base58(pda->address), pda->bump);
}

McpToolOutput tool_swap_quote(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto direction_text = get_mcp_string_arg(arguments, "direction");
  if (!direction_text) return refusal(format_missing_parameter("direction"));
  auto amount_arg = get_mcp_int_arg(arguments, "amount");
  if (!amount_arg) return refusal(format_missing_parameter("amount"));
  // Two later steps rely on this check: the cast to uint64_t would turn -1 into
  // 18446744073709551615, and an amount of 0 would become the divisor of the execution price.
  if (*amount_arg <= 0) return refusal("Amount must be positive.");
  auto direction = parse_swap_direction(*direction_text);
  if (!direction) return refusal("Direction must be '0to1' or '1to0'.");
  auto address = pubkey_from_base58(*pool_text);
  if (!address) return refusal("Invalid pool address.");
  auto data = read_tool_program_account(endpoint, *address);
  // The error may be read only after !data, as a successful read has none. A missing account and a
  // failed request get texts of their own; other read errors are reported as data that cannot be
  // parsed.
  if (!data && data.error() == Error::AccountNotFound)
    return refusal(format_pool_not_found(*pool_text));
  if (!data && data.error() == Error::RpcError) return refusal("Failed to fetch pool data.");
  if (!data) return refusal("Failed to parse pool data.");
  auto pool = parse_pool_account(*data);
  if (!pool && pool.error() == Error::InvalidDataSize) {
    return refusal("Account data too small for a pool.");
  }
  if (!pool) return refusal("Failed to parse pool data.");

  const uint64_t amount = static_cast<uint64_t>(*amount_arg);
  const bool zero_to_one = *direction == SwapDirection::ZeroToOne;
  // From here on balances.in belongs to the token being sold. The mints below are chosen by the
  // same direction and must stay in step with it: for 1to0, balances.in is the pool's balance1 and
  // mint_in its mint1.
  const DirectedBalances balances = directed_balances(*direction, pool->balance0, pool->balance1);
  const std::string mint_in = to_base58(zero_to_one ? pool->mint0 : pool->mint1);
  const std::string mint_out = to_base58(zero_to_one ? pool->mint1 : pool->mint0);
  const std::string sym_in = known_symbol_or(mint_in, "token_in"),
                    sym_out = known_symbol_or(mint_out, "token_out");

  // No value means that the calculation failed; a value of 0 means that it worked but the swap
  // would pay nothing. The two get different texts, and both return before the figures below are
  // computed.
  auto out = quote_swap_out_checked(balances.in, balances.out, amount, pool->amp, pool->fee_bps);
  if (!out) return refusal("Math error computing swap output.");
  if (*out == 0) {
    return refusal(
        std::string("Swap would produce 0 output. Amount may be too small or pool has insufficient "
                    "liquidity."));
  }
  // This call and the next take the same four numbers in different orders, amounts first here and
  // balances first there; all are integers, so a mix-up would still compile. The units differ too:
  // 25 basis points are printed as 25 / 100 = 0.25%, and 1500 parts per million as 1500 / 10000 =
  // 0.15%.
  const uint64_t slippage = compute_slippage_bps(amount, *out, balances.in, balances.out);
  const uint64_t impact = compute_price_impact_ppm(balances.in, balances.out, amount, *out);
  // Ratios of raw units, without adjusting for the tokens' decimals.
  const double spot =
      balances.in == 0 ? 0.0 : static_cast<double>(balances.out) / static_cast<double>(balances.in);
  // Selling 1000000000 raw units of a 9-decimal token for 150000000 of a 6-decimal one gives 0.15
  // here, although that is 150 whole tokens for one. The spot price is off by the same factor, so
  // the two can still be compared with each other.
  const double exec = static_cast<double>(*out) / static_cast<double>(amount);
  return fmt::format(
      "Swap Quote: {} -> {}\nPool: {}\n\n"
      "Input:  {:.6f} {} ({} raw)\n"
      "Output: {:.6f} {} ({} raw)\n\n"
      "Spot Price:  {:.6f} {}/{}\n"
      "Exec Price:  {:.6f} {}/{}\n"
      "Slippage:    {:.2f}%\n"
      "Price Impact: {:.4f}%\n"
      "Pool Fee:    {} bps ({:.2f}%)\n"
      "Pool Amp:    {}",
      sym_in, sym_out, *pool_text, token_amount(amount, mint_in), sym_in, amount,
      token_amount(*out, mint_out), sym_out, *out, spot, sym_out, sym_in, exec, sym_out, sym_in,
      static_cast<double>(slippage) / 100.0, static_cast<double>(impact) / 10000.0, pool->fee_bps,
      fee_percent(pool->fee_bps), pool->amp);
}

McpToolOutput tool_get_npool(const McpEndpoint& endpoint, const Json* arguments) {
  auto text = get_mcp_address_arg(arguments);
  if (!text) return refusal(format_missing_parameter("address"));
  auto address = pubkey_from_base58(*text);
  if (!address) return refusal("Invalid N-pool address.");
  const std::string parse_failure = "Failed to parse N-pool data (invalid discriminator?).";
  auto data = read_tool_program_account(endpoint, *address);
  if (!data && data.error() == Error::AccountNotFound)
    return refusal("N-pool not found: " + std::string(*text));
  if (!data && data.error() == Error::RpcError) {
    return refusal("Failed to fetch N-pool data from RPC.");
  }
  if (!data) return refusal(parse_failure);
  auto pool = parse_npool_account(*data);
  if (!pool && pool.error() == Error::InvalidDataSize) {
    return refusal("Account data too small for an N-pool (need 2048 bytes).");
  }
  if (!pool) return refusal(parse_failure);

  const NPoolAccount& p = *pool;
  // The pool fee is held in basis points and shown in both forms, while the admin fee is printed
  // as a percentage without conversion.
  std::string reply = fmt::format(
      "N-Pool: {}\nType: {} ({}-token)\n\n"
      "Authority: {}\nLP Mint: {}\nLP Supply: {:.6f} ({} raw)\nAmp: {}\nFee: {} bps ({:.2f}%)\n"
      "Admin Fee: {}%\nPaused: {}\nBump: {}\n\nTokens:\n",
      *text, pool_kind_text(p.amp), p.n_tokens, to_base58(p.authority), to_base58(p.lp_mint),
      human_amount(p.lp_supply, kLpMintDecimals), p.lp_supply, p.amp, p.fee_bps,
      fee_percent(p.fee_bps), p.admin_fee, yes_no_text(p.paused), p.bump);
  // i indexes p.mints and p.balances directly, so the bound must stay within both arrays. It comes
  // from npool_token_count(), not from the n_tokens printed in the heading.
  for (size_t i = 0; i < npool_token_count(p); ++i) {
    const std::string mint = to_base58(p.mints[i]);
    reply +=
        fmt::format("  [{}] {}: {:.6f} ({} raw)\n      Mint: {}\n", i, symbol_or_prefix(mint, 12),
                    token_amount(p.balances[i], mint), p.balances[i], mint);
  }
  return reply;
}

McpToolOutput tool_list_npools(const McpEndpoint& endpoint, const Json* arguments) {
  const auto limit = static_cast<size_t>(mcp_list_limit(arguments));
  auto pools = fetch_all_npools(endpoint.client(), endpoint.program_id);
  if (!pools) return refusal("Failed to fetch N-pools from RPC.");
  // This count is taken before the limit and the skip below, so it can exceed the number of rows
  // shown. The rows keep the order of the fetch, with no sort by TVL as in tool_list_pools.
  std::string text = fmt::format("Velmor N-Token Pools ({} found)\n\n", pools->size());
  size_t listed = 0;
  for (const auto& [address, p] : *pools) {
    if (listed == limit) break;
    // A skipped pool uses up neither a row number nor a place in the limit, because listed is
    // raised only for pools that are printed.
    if (p.n_tokens == 0) continue;
    std::string pair;
    uint64_t tvl = 0;
    for (size_t i = 0; i < npool_token_count(p); ++i) {
      if (i > 0) pair += '/';
      pair += symbol_or_prefix(to_base58(p.mints[i]), 6);
      // This adds raw units of different tokens whatever their decimals, so the sum is a rough
      // size and not a value in one currency. Saturating addition holds it at the uint64_t maximum
      // instead of letting it wrap round to a small number.
      tvl = saturating_add(tvl, p.balances[i]);
    }
    // An unknown mint adds at most 6 characters, so eight of them with seven slashes come to 8 * 6
    // + 7 = 55; it takes longer known symbols to reach the cap.
    if (pair.size() > kNPoolPairMax) pair.resize(kNPoolPairMax);
    ++listed;
    text += fmt::format(
        "{}. {} ({}, {}-token) | Fee: {} bps | Amp: {}\n   LP Supply: {:.4f} | TVL: {} raw\n"
        "   Paused: {}\n   Address: {}\n\n",
        listed, pair, pool_kind_text(p.amp), p.n_tokens, p.fee_bps, p.amp,
        human_amount(p.lp_supply, kLpMintDecimals), tvl, yes_no_text(p.paused), to_base58(address));
  }
  if (listed == 0) text += "No N-token pools found.";
  return text;
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> pool_discovery_tools() {
  // The returned span points at this table, so it must be static; an automatic array would be gone
  // on return. Adjacent literals join into one JSON schema per tool. The ~ delimiter is needed
  // where the text itself has a closing parenthesis followed by a quote, as after "max 50", which
  // would end a plain raw string early. The handlers make their own argument checks, so a changed
  // limit or name has to be edited in both places.
  static constexpr McpTool kTools[] = {
      {"list_pools",
       "List Velmor AMM pools on Solana sorted by TVL. Returns pool addresses, token pairs, type "
       "(stable/volatile), fees, and balances.",
       R"({"type":"object","properties":{)"
       R"("limit":{"type":"integer")"
       R"~(,"description":"Max pools to return (default 10, max 50)")~"
       R"(,"default":10})"
       R"(}})",
       tool_list_pools},
      {"swap_quote",
       "Get a price quote for swapping tokens through a Velmor pool. Does NOT execute. Returns "
       "expected output, price, slippage, and price impact.",
       R"({"type":"object","properties":{)"
       R"("pool":{"type":"string","description":"Base58 pool address"},)"
       R"("direction":{"type":"string")"
       R"(,"description":"Swap direction: 0to1 sells token 0 for token 1, 1to0 the reverse")"
       R"(,"enum":["0to1","1to0"]},)"
       R"("amount":{"type":"integer")"
       R"~(,"description":"Input amount in raw token units (e.g. 1000000 = 1 USDC)"})~"
       R"(},"required":["pool","direction","amount"]})",
       tool_swap_quote},
      {"find_pool",
       "Find a pool by its two token mints. Searches both orderings (mint0/mint1 and mint1/mint0).",
       R"({"type":"object","properties":{)"
       R"("mint0":{"type":"string","description":"Base58 mint address of one token"},)"
       R"("mint1":{"type":"string","description":"Base58 mint address of the other token"})"
       R"(},"required":["mint0","mint1"]})",
       tool_find_pool},
      {"derive_pool_pda",
       "Derive the pool PDA address from a token mint. No RPC call needed — pure math.",
       R"({"type":"object","properties":{)"
       R"("mint0":{"type":"string")"
       R"(,"description":"Base58 mint address of the pool's first token"})"
       R"(},"required":["mint0"]})",
       tool_derive_pool_pda},
      {"list_npools", "List N-token pools (2-8 tokens per pool, 2048 byte accounts).",
       R"({"type":"object","properties":{)"
       R"("limit":{"type":"integer")"
       R"~(,"description":"Max pools to return (default 10)")~"
       R"(,"default":10})"
       R"(}})",
       tool_list_npools},
      {"get_npool", "Get detailed info about an N-token pool including all token balances.",
       R"({"type":"object","properties":{)"
       R"("address":{"type":"string","description":"Base58 N-token pool address"})"
       R"(},"required":["address"]})",
       tool_get_npool},
  };
  return kTools;
}

}  // namespace vmr::mcp
