/*
 * Builds and sends the transactions that create, trade on, fund and drain N-token pools. A handler
 * reads its arguments and loads the signer; the three that use an existing pool then read its
 * account afresh, check the request against it and derive the user's token accounts. The finished
 * instruction goes to the shared sender. Helpers return either a value or the reply text, which
 * becomes a refusal, while an error from an instruction builder is passed on as a failure. Nothing
 * is kept between calls, and each step relies on the checks before it, so their order matters.
 */
#include "mcp/tools_pool_npool.hpp"

#include <array>
#include <string>
#include <vector>

#include "core/accounts/npool_account.hpp"
#include "core/numbers.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "mcp/tools_pool_reports.hpp"
#include "mcp/tools_pool_send.hpp"
#include "pool/instructions.hpp"
#include "pool/zero_quote.hpp"

namespace vmr::mcp {
namespace {

// Serves both as the least number of mints for a new pool and as the lower bound for a count read
// from an account.
constexpr size_t kMinTokens = 2;
constexpr std::string_view kNPoolUnparsableText = "Failed to parse N-pool data.";

// The N-pool a trading tool names, or the reply text. `short_text` is the reply for an account
// too small to be an N-pool (the parse failure's text unless the tool names its own). A token
// count outside 2..8 is unreadable: the pool's lists hold at most 8 entries.
std::expected<std::pair<Pubkey, NPoolAccount>, std::string> read_tool_npool(
    const McpEndpoint& endpoint, std::string_view pool_text, std::string_view short_text) {
  auto address = pubkey_from_base58(pool_text);
  if (!address) return std::unexpected(std::string("Invalid pool address."));
  // The error is sorted below: a failed request and an absent account have their own texts, so a
  // caller can tell a network problem from a wrong address. Any other error reads as unparsable
  // data.
  auto data = read_tool_program_account(endpoint, *address);
  if (!data && data.error() == Error::RpcError) {
    return std::unexpected(std::string("Failed to fetch N-pool from RPC."));
  }
  if (!data && data.error() == Error::AccountNotFound) {
    return std::unexpected(std::string("N-pool not found."));
  }
  if (!data) return std::unexpected(std::string(kNPoolUnparsableText));
  // Checked before parsing, so that a short account can get the caller's own text.
  if (data->size() < kNPoolAccountSize) return std::unexpected(std::string(short_text));
  auto pool = parse_npool_account(*data);
  // The count comes from account data and later bounds loops and indexes over the pool's fixed
  // arrays. Callers rely on it being within 2 to 8.
  if (!pool || pool->n_tokens < kMinTokens || pool->n_tokens > kNPoolMaxTokens) {
    return std::unexpected(std::string(kNPoolUnparsableText));
  }
  return std::pair{*address, *pool};
}

// The first eight items of a list as amounts; `invalid` + the item (as shown_word shows it) for one
// that is no decimal u64.
std::expected<std::vector<uint64_t>, std::string> read_amount_items(
    const std::vector<std::string>& items, std::string_view invalid) {
  std::vector<uint64_t> amounts;
  // Reading stops after eight items, so a list of ten yields eight amounts. An empty list yields
  // an empty result, not an error.
  for (size_t i = 0; i < items.size() && i < kNPoolMaxTokens; ++i) {
    auto value = parse_decimal<uint64_t>(items[i]);
    // One bad item refuses the whole list. Skipping it would move the later amounts onto the wrong
    // tokens.
    if (!value) return std::unexpected(std::string(invalid) + shown_word(items[i]));
    amounts.push_back(*value);
  }
  return amounts;
}

// The signer's accounts of every mint of the pool, in pool order, and its LP account.
struct UserNPoolAccounts {
  // Entry i belongs to the pool's mint i. The builders take this list next to the vaults, so the
  // two must keep the same order and length.
  std::vector<Pubkey> tokens;
  Pubkey lp;
};
// The addresses are only derived. The function has no endpoint to ask, so success does not mean
// that the accounts exist.
std::expected<UserNPoolAccounts, std::string> user_npool_accounts(const Pubkey& user,
                                                                  const NPoolAccount& pool) {
  UserNPoolAccounts out;
  for (size_t i = 0; i < npool_token_count(pool); ++i) {
    auto ata = derive_token_ata(user, pool.mints[i]);
    if (!ata) return std::unexpected(std::string("Failed to derive user ATA."));
    out.tokens.push_back(*ata);
  }
  auto lp = derive_token_ata(user, pool.lp_mint);
  if (!lp) return std::unexpected(std::string("Failed to derive user LP ATA."));
  out.lp = *lp;
  return out;
}

// The span points into the given pool, which must outlive it. It leaves out the unused array
// entries past the token count.
std::span<const Pubkey> pool_vaults(const NPoolAccount& pool) {
  return std::span(pool.vaults).first(npool_token_count(pool));
}

}  // namespace

McpToolOutput tool_create_npool(const McpEndpoint& endpoint, const Json* arguments) {
  const ToolListArg mints_arg = read_tool_list_arg(arguments, "mints");
  // A missing list and one of the wrong kind get the same reply here.
  if (mints_arg.kind != ToolListArg::Kind::Read) {
    return refusal(
        std::string("Missing required parameter: mints (comma-separated mint addresses)"));
  }
  auto amp = get_mcp_int_arg(arguments, "amp");
  if (!amp) return refusal(format_missing_parameter("amp"));
  // Done on the signed value, before the cast to unsigned below: -1 would otherwise become
  // 18446744073709551615.
  if (*amp < kMinAmp || *amp > kMaxAmp) return refusal("Amp must be between 1 and 100000.");
  // Loaded before the mints are decoded, so with a bad key and a bad mint the key is reported.
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedVarText);
  if (!signer) return refusal(signer.error());
  std::vector<Pubkey> mints;
  for (const std::string& item : mints_arg.items) {
    // Tested before decoding, so a ninth item is refused for the count whatever it contains, while
    // a bad address among the first eight is reported first.
    if (mints.size() == kNPoolMaxTokens) return refusal("Maximum 8 tokens per N-pool.");
    auto mint = pubkey_from_base58(item);
    if (!mint) return refusal("Invalid mint address: " + shown_address_word(item));
    mints.push_back(*mint);
  }
  if (mints.size() < kMinTokens) return refusal("Need at least 2 token mints.");
  // The same list, in the order given, goes into the instruction below. The address and bump hold
  // for that list, so the mints must not be changed or reordered in between.
  auto pda = derive_npool_pda(endpoint.program_id, mints);
  if (!pda) return refusal("Failed to derive N-pool PDA.");
  // The instruction carries this amount, so creation stops if the node cannot give it.
  auto rent = rpc_get_min_rent_exemption(endpoint.client(), kNPoolAccountSize);
  if (!rent) return refusal("Could not read the rent-exempt minimum for the pool account.");

  Instruction ix;
  // If the builder refuses, the handler returns here and nothing is sent.
  if (auto built =
          build_create_npool_ix(ix, endpoint.program_id, pda->address, mints, signer->signer.pubkey,
                                kSystemProgramId, static_cast<uint64_t>(*amp), pda->bump, *rent);
      !built) {
    return fail(built.error());
  }
  // No handler here reads dry_run itself. The sender gets no arguments, so the flag can reach it
  // only through the loaded signer.
  return send_tool_instruction(endpoint, ix, *signer);
}

McpToolOutput tool_swap_npool(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto from = get_mcp_int_arg(arguments, "from_index");
  if (!from) return refusal(format_missing_parameter("from_index"));
  auto to = get_mcp_int_arg(arguments, "to_index");
  if (!to) return refusal(format_missing_parameter("to_index"));
  auto amount = get_mcp_int_arg(arguments, "amount");
  if (!amount) return refusal(format_missing_parameter("amount"));
  // From here on the amount is at least 1, which the unsigned casts below depend on.
  if (*amount < 1) return refusal("Amount must be positive.");
  // The minimum is optional. One that cannot be read is refused, and an absent one becomes 0 when
  // the instruction is built.
  auto min_out = read_tool_minimum(arguments, "min_out");
  if (!min_out) return refusal(min_out.error());
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return refusal(signer.error());
  auto pool = read_tool_npool(endpoint, *pool_text, "Account too small for N-pool.");
  if (!pool) return refusal(pool.error());
  // These names refer into the local pool result, which lives until the function returns.
  const auto& [address, account] = *pool;
  const auto n = static_cast<int64_t>(npool_token_count(account));
  // Must come before the indexes are used on the mints, vaults and balances, and before they are
  // narrowed to one byte. In a 3-token pool only 0 to 2 pass; 258 would otherwise narrow to 2 and
  // name a real token.
  if (*from < 0 || *from >= n || *to < 0 || *to >= n) {
    return refusal("Token indices out of range.");
  }
  const Pubkey& user = signer->signer.pubkey;
  auto source = derive_token_ata(user, account.mints[*from]);
  if (!source) return refusal("Failed to derive source ATA.");
  auto destination = derive_token_ata(user, account.mints[*to]);
  if (!destination) return refusal("Failed to derive destination ATA.");
  // The curve is the program's; a side that holds nothing pays nothing.
  const uint64_t quote =
      unpriced_quote_bound(static_cast<uint64_t>(*amount), account.balances[*to]);
  // Stops before anything is sent when the bound on the output is zero, whatever minimum the
  // caller gave.
  if (quote == 0) return refusal(std::string(kZeroQuoteRefusal));

  Instruction ix;
  // This builder's result is not checked, unlike those of the other handlers, so the indexes and
  // amount have to be valid by now. Vaults and user accounts are both passed with the sold token
  // first.
  build_swap_n_ix(ix, endpoint.program_id, address, account.vaults[*from], account.vaults[*to],
                  *source, *destination, user, kTokenProgramId, static_cast<uint8_t>(*from),
                  static_cast<uint8_t>(*to), static_cast<uint64_t>(*amount),
                  protected_min_out(quote, min_out->value_or(0)));
  return send_tool_instruction(endpoint, ix, *signer);
}

McpToolOutput tool_add_liquidity_npool(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  const ToolListArg amounts_arg = read_tool_list_arg(arguments, "amounts");
  if (amounts_arg.kind != ToolListArg::Kind::Read) {
    return refusal("Missing required parameter: amounts (comma-separated)");
  }
  auto min_lp = read_tool_minimum(arguments, "min_lp");
  if (!min_lp) return refusal(min_lp.error());
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return refusal(signer.error());
  // Parsed before the pool is read, so a malformed amount is reported ahead of any problem with
  // the pool.
  auto amounts = read_amount_items(amounts_arg.items, "Invalid amount: ");
  if (!amounts) return refusal(amounts.error());
  auto pool = read_tool_npool(endpoint, *pool_text, kNPoolUnparsableText);
  if (!pool) return refusal(pool.error());
  const auto& [address, account] = *pool;
  const size_t n = npool_token_count(account);
  // Amounts are matched to tokens by position, so a short list is not padded. Two amounts for a
  // 3-token pool get "Expected 3 amounts for 3-token pool, got 2."
  if (amounts->size() != n) {
    return refusal("Expected " + std::to_string(n) + " amounts for " + std::to_string(n) +
                   "-token pool, got " + std::to_string(amounts->size()) + ".");
  }
  auto users = user_npool_accounts(signer->signer.pubkey, account);
  if (!users) return refusal(users.error());

  Instruction ix;
  // Vaults, user accounts and amounts all have one entry for each pool token here, in pool order.
  if (auto built = build_add_liquidity_n_ix(
          ix, endpoint.program_id, address, pool_vaults(account), account.lp_mint, users->tokens,
          users->lp, signer->signer.pubkey, kTokenProgramId, *amounts, min_lp->value_or(0));
      !built) {
    return fail(built.error());
  }
  return send_tool_instruction(endpoint, ix, *signer);
}

McpToolOutput tool_remove_liquidity_npool(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto lp_amount = get_mcp_int_arg(arguments, "lp_amount");
  if (!lp_amount) return refusal(format_missing_parameter("lp_amount"));
  // Rules out zero and negative values before the cast to unsigned in the builder call.
  if (*lp_amount < 1) return refusal("LP amount must be positive.");
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return refusal(signer.error());
  // A minimum list that does not read is refused: reading it as zeros would drop the protection.
  const ToolListArg mins_arg = read_tool_list_arg(arguments, "min_amounts");
  // Only a value of the wrong kind is refused. An absent list goes on, because the minimums are
  // optional.
  if (mins_arg.kind == ToolListArg::Kind::WrongKind) {
    return refusal(
        std::string("min_amounts must be comma-separated amounts or an array of amounts."));
  }
  auto mins = read_amount_items(mins_arg.items, "Invalid minimum amount: ");
  if (!mins) return refusal(mins.error());
  auto pool = read_tool_npool(endpoint, *pool_text, kNPoolUnparsableText);
  if (!pool) return refusal(pool.error());
  const auto& [address, account] = *pool;
  auto users = user_npool_accounts(signer->signer.pubkey, account);
  if (!users) return refusal(users.error());
  // Missing entries are no minimum.
  std::vector<uint64_t> minimums(npool_token_count(account), 0);
  // Copies up to the end of the shorter list. For a 3-token pool, minimums 500 and 600 become 500,
  // 600, 0, which leaves the third token without a lower bound.
  for (size_t i = 0; i < minimums.size() && i < mins->size(); ++i) minimums[i] = (*mins)[i];

  Instruction ix;
  // The minimums now have exactly one entry for each token, as many as the vaults and user
  // accounts passed with them.
  if (auto built = build_remove_liquidity_n_ix(ix, endpoint.program_id, address,
                                               pool_vaults(account), account.lp_mint, users->tokens,
                                               users->lp, signer->signer.pubkey, kTokenProgramId,
                                               static_cast<uint64_t>(*lp_amount), minimums);
      !built) {
    return fail(built.error());
  }
  return send_tool_instruction(endpoint, ix, *signer);
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> pool_npool_tools() {
  // Static, because the returned span points into the table. Some schema pieces use ~ in their raw
  // string delimiters: their descriptions end in a closing parenthesis followed by a quote, which
  // would end a plain raw string early. The required names match the arguments the handlers insist
  // on, so change both together.
  static constexpr McpTool kTools[] = {
      {"create_npool", "Create a Velmor N-token pool of 2 to 8 tokens.",
       R"({"type":"object","properties":{)"
       R"("mints":{"type":"array","items":{"type":"string"})"
       R"~(,"description":"Base58 mint addresses, 2 to 8 (comma-separated text is also read)"},)~"
       R"("amp":{"type":"integer","description":"Amplification 1-100000"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["mints","amp"]})",
       tool_create_npool},
      {"swap_npool", "Swap one token of a Velmor N-token pool for another.",
       R"({"type":"object","properties":{)"
       R"("pool":{"type":"string","description":"Base58 pool address"},)"
       R"("from_index":{"type":"integer","description":"Index of the token sold"},)"
       R"("to_index":{"type":"integer","description":"Index of the token bought"},)"
       R"("amount":{"type":"integer","description":"Input amount in raw units"},)"
       R"~("min_out":{"type":"integer","description":"Minimum output in raw units (default 0)"},)~"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["pool","from_index","to_index","amount"]})",
       tool_swap_npool},
      {"add_liquidity_npool", "Add tokens to a Velmor N-token pool and receive LP tokens.",
       R"({"type":"object","properties":{)"
       R"("pool":{"type":"string","description":"Base58 pool address"},)"
       R"("amounts":{"type":"array","items":{"type":"integer"})"
       R"~(,"description":"Raw amounts, one per token in pool order (comma-separated text is also read)"},)~"
       R"~("min_lp":{"type":"integer","description":"Minimum LP tokens to receive (default 0)"},)~"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["pool","amounts"]})",
       tool_add_liquidity_npool},
      {"remove_liquidity_npool", "Burn LP tokens to withdraw every token of a Velmor N-token pool.",
       R"({"type":"object","properties":{)"
       R"("pool":{"type":"string","description":"Base58 pool address"},)"
       R"("lp_amount":{"type":"integer","description":"LP tokens to burn in raw units"},)"
       R"("min_amounts":{"type":"array","items":{"type":"integer"})"
       R"~(,"description":"Minimum raw amounts, one per token (comma-separated text is also read; default all 0)"},)~"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["pool","lp_amount"]})",
       tool_remove_liquidity_npool},
  };
  return kTools;
}

}  // namespace vmr::mcp
