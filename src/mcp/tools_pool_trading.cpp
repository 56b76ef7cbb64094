/*
 * Turns a tool call's JSON arguments into one signed pool instruction, or into a refusal text for
 * the first check that failed. Four of the five handlers check what they can, then hand a callback
 * to send_trading_instruction, which loads the signer, reads the pool and lets the callback fill
 * the instruction before sending it. Creating a pool has no pool account to read, so that handler
 * takes its own steps and derives the address instead. The order of checks decides which refusal a
 * call with several faults gets, so moving a check changes replies. The functions here keep no
 * state between calls.
 */
#include "mcp/tools_pool_trading.hpp"

#include <array>
#include <optional>
#include <string>

#include "core/instruction_data.hpp"
#include "core/pda.hpp"
#include "core/slippage.hpp"
#include "core/well_known.hpp"
#include "mcp/tools_pool_send.hpp"
#include "pool/instructions.hpp"
#include "pool/quote.hpp"
#include "pool/trade_amounts.hpp"
#include "pool/zero_quote.hpp"

namespace vmr::mcp {
namespace {

using M = AccountMeta;

// One text covers a failed request, data that does not parse and an account owned by another
// program, so the reply does not tell them apart.
constexpr std::string_view kPoolUnreadableText = "Failed to fetch or parse pool account.";
constexpr std::string_view kDirectionText = R"(direction must be "0to1" or "1to0")";

// The tail of the trading tools once their own arguments are read: the signer, the pool (its
// address, then its account), then `build`, which fills the instruction from the program, the
// pool's address and record and the signer, or refuses the call with its reply text.
template <class Build>
McpToolOutput send_trading_instruction(const McpEndpoint& endpoint, const Json* arguments,
                                       std::string_view pool_text, Build build) {
  // The signer comes first, so with both a bad keypair and a bad pool address the reply is the
  // keypair's. send_tool_instruction is not given the arguments, so what the call chose about
  // sending, such as "dry_run", has to travel in the loaded signer.
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedEnvVarText);
  if (!signer) return refusal(signer.error());
  auto address = pubkey_from_base58(pool_text);
  if (!address) return refusal(format_invalid_pool_address(pool_text));
  auto pool = fetch_and_parse_pool(endpoint, *address);
  if (!pool) return refusal(std::string(kPoolUnreadableText));
  Instruction ix;
  // A text returned by `build` ends the call before anything is sent, so a callback may still
  // refuse after the pool has been read; an empty optional means that `ix` is complete.
  if (std::optional<std::string> refused =
          build(ix, endpoint.program_id, *address, *pool, signer->signer.pubkey)) {
    return refusal(*refused);
  }
  return send_tool_instruction(endpoint, ix, *signer);
}

// The signer's token0, token1 and LP accounts of a pool, or the reply naming the one that fails.
struct UserPoolAccounts {
  Pubkey token0, token1, lp;
};
std::expected<UserPoolAccounts, std::string> user_pool_accounts(const Pubkey& user,
                                                                const PoolAccount& pool,
                                                                bool with_lp) {
  UserPoolAccounts out;
  auto t0 = derive_token_ata(user, pool.mint0);
  if (!t0) return std::unexpected(std::string("Failed to derive user token0 ATA."));
  auto t1 = derive_token_ata(user, pool.mint1);
  if (!t1) return std::unexpected(std::string("Failed to derive user token1 ATA."));
  out.token0 = *t0;
  out.token1 = *t1;
  // A swap does not touch LP tokens, so it skips this derivation; `lp` then keeps its initial
  // value and must not be read.
  if (with_lp) {
    auto lp = derive_token_ata(user, pool.lp_mint);
    if (!lp) return std::unexpected(std::string("Failed to derive user LP ATA."));
    out.lp = *lp;
  }
  return out;
}

// The minimum output of a swap: the call's "min_out" when it names one, else the pool's current
// quote reduced by "slippage_bps" (default 50); at least 1 either way. A swap the pool quotes 0
// is refused either way.
std::expected<uint64_t, std::string> swap_minimum(const Json* arguments, const PoolAccount& pool,
                                                  SwapDirection direction, uint64_t amount) {
  // Two layers: the outer result holds a refusal for a malformed "min_out", the inner optional
  // tells a missing one from a given 0. It is read before the quote, so a negative minimum is
  // refused as such even when the swap would quote 0.
  auto explicit_min = read_tool_minimum(arguments, "min_out");
  if (!explicit_min) return std::unexpected(explicit_min.error());
  // For 0to1 the input side is balance0 and the output side balance1; 1to0 swaps them. The
  // balances are those of the record just fetched, so the quote can be out of date by the time the
  // transaction lands, which is what the minimum guards against.
  const DirectedBalances reserves = directed_balances(direction, pool.balance0, pool.balance1);
  auto expected = quote_swap_out_checked(reserves.in, reserves.out, amount, pool.amp, pool.fee_bps);
  if (!expected) return std::unexpected(std::string("Math error computing swap output."));
  if (*expected == 0) return std::unexpected(std::string(kZeroQuoteRefusal));
  // A given minimum returns here, so "slippage_bps" is then neither applied nor checked, even when
  // out of range. A "min_out" of 0 still comes back as 1.
  if (*explicit_min) return protected_min_out(*expected, **explicit_min);
  uint64_t slippage = kToolDefaultSlippageBps;
  if (arguments != nullptr && arguments->contains("slippage_bps")) {
    auto given = get_mcp_int_arg(arguments, "slippage_bps");
    if (!given || *given < 0 || static_cast<uint64_t>(*given) > kMaxSlippageBps) {
      return std::unexpected(std::string("slippage_bps must be between 0 and 10000."));
    }
    slippage = static_cast<uint64_t>(*given);
  }
  // With a quote of 1000000 and the default of 50 this gives 1000000 * 9950 / 10000 = 995000; at
  // 10000 the product is 0 and the result is raised to 1.
  return swap_signed_min_out(*expected, slippage);
}

}  // namespace

void tool_create_pool_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& mint0, const Pubkey& mint1, const Pubkey& payer,
                         const Pubkey& system_program, uint64_t amp, uint8_t bump) {
  // Accounts are found by position, so this order is part of the layout. The 17 bytes are 8 for
  // the tag, 8 for the amp and 1 for the bump; an amp of 200 is written low byte first, as C8
  // followed by seven zero bytes.
  fill_instruction(ix, program_id,
                   std::array{M::writable(pool), M::readonly(mint0), M::readonly(mint1),
                              M::writable_signer(payer), M::readonly(system_program)},
                   InstructionData<17>().u64(kCreatePoolTag).u64(amp).u8(bump).done());
}

void tool_add_liquidity_single_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                  const Pubkey& side_vault, const Pubkey& lp_mint,
                                  const Pubkey& user_side_token, const Pubkey& user_lp,
                                  const Pubkey& user, const Pubkey& token_program, uint64_t amount,
                                  uint64_t min_lp) {
  // Three 8-byte values make the 24 bytes. The user only signs here; the writable flag it has in a
  // sent message comes from its also paying the fee.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(pool), M::writable(side_vault), M::writable(lp_mint),
                 M::writable(user_side_token), M::writable(user_lp), M::readonly_signer(user),
                 M::readonly(token_program)},
      InstructionData<24>().u64(kAddLiquiditySingleTag).u64(amount).u64(min_lp).done());
}

// Presence and range of the arguments are checked first, then the keypair is loaded, and only then
// are the mints decoded. A call with a bad mint and an unreadable keypair therefore gets the
// keypair's text.
McpToolOutput tool_create_pool(const McpEndpoint& endpoint, const Json* arguments) {
  auto mint0_text = get_mcp_string_arg(arguments, "mint0");
  if (!mint0_text) return refusal(format_missing_parameter("mint0"));
  auto mint1_text = get_mcp_string_arg(arguments, "mint1");
  if (!mint1_text) return refusal(format_missing_parameter("mint1"));
  auto amp = get_mcp_int_arg(arguments, "amp");
  if (!amp) return refusal(format_missing_parameter("amp"));
  if (*amp < kMinAmp || *amp > kMaxAmp) {
    return refusal("amp must be between 1 and 100000");
  }
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedEnvVarText);
  if (!signer) return refusal(signer.error());
  auto mint0 = pubkey_from_base58(*mint0_text);
  if (!mint0) return refusal(format_invalid_mint0(*mint0_text));
  auto mint1 = pubkey_from_base58(*mint1_text);
  if (!mint1) return refusal(format_invalid_mint1(*mint1_text));
  // Only the program id and mint0 go into the address, so two calls with the same mint0 name the
  // same pool whatever their mint1, and exchanging two different mints changes the address.
  auto pda = derive_pool_pda(endpoint.program_id, *mint0);
  if (!pda) return refusal("Failed to derive pool PDA.");

  Instruction ix;
  tool_create_pool_ix(ix, endpoint.program_id, pda->address, *mint0, *mint1, signer->signer.pubkey,
                      kSystemProgramId, static_cast<uint64_t>(*amp), pda->bump);
  return send_tool_instruction(endpoint, ix, *signer);
}

// Only the presence of the arguments and the sign of the amount are checked up front. The
// direction's value, "min_out" and "slippage_bps" are checked inside the callback, after the pool
// is read, so an unreadable pool hides faults in those.
McpToolOutput tool_execute_swap(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto direction_text = get_mcp_string_arg(arguments, "direction");
  if (!direction_text) {
    return refusal(R"(Missing required parameter: direction ("0to1" or "1to0"))");
  }
  auto amount = get_mcp_int_arg(arguments, "amount");
  if (!amount) return refusal(format_missing_parameter("amount"));
  // Done before the cast: -1 as uint64_t would become 18446744073709551615.
  if (*amount <= 0) return refusal("amount must be a positive integer");
  const auto amount_in = static_cast<uint64_t>(*amount);
  // The callback runs before send_trading_instruction returns, so the locals it captures by
  // reference are still alive.
  return send_trading_instruction(
      endpoint, arguments, *pool_text,
      [&](Instruction& ix, const Pubkey& program, const Pubkey& address, const PoolAccount& pool,
          const Pubkey& user) -> std::optional<std::string> {
        auto users = user_pool_accounts(user, pool, false);
        if (!users) return users.error();
        // The direction is checked once the pool has been read.
        auto direction = parse_swap_direction(*direction_text);
        if (!direction) return std::string(kDirectionText);
        auto min_out = swap_minimum(arguments, pool, *direction, amount_in);
        if (!min_out) return min_out.error();
        // Vaults and user accounts go in pool order, 0 then 1, for both directions; `direction`
        // changes the instruction's tag and not the account list.
        build_swap_ix(ix, program, *direction, address, pool.vault0, pool.vault1, users->token0,
                      users->token1, user, kTokenProgramId, amount_in, *min_out);
        return std::nullopt;
      });
}

McpToolOutput tool_add_liquidity(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto amount0 = get_mcp_int_arg(arguments, "amount0");
  if (!amount0) return refusal(format_missing_parameter("amount0"));
  auto amount1 = get_mcp_int_arg(arguments, "amount1");
  if (!amount1) return refusal(format_missing_parameter("amount1"));
  if (*amount0 < 1 || *amount1 < 1) {
    return refusal("amount0 and amount1 must be positive integers");
  }
  // Read before the signer and the pool, so a malformed minimum is refused without any request to
  // the node.
  auto min_lp = read_tool_minimum(arguments, "min_lp");
  if (!min_lp) return refusal(min_lp.error());
  return send_trading_instruction(
      endpoint, arguments, *pool_text,
      [&](Instruction& ix, const Pubkey& program, const Pubkey& address, const PoolAccount& pool,
          const Pubkey& user) -> std::optional<std::string> {
        auto users = user_pool_accounts(user, pool, true);
        if (!users) return users.error();
        // An absent minimum is passed as 0, so the deposit then has no lower bound on the LP
        // tokens; unlike in swap_minimum, nothing here raises it to 1.
        build_add_liquidity_ix(ix, program, address, pool.vault0, pool.vault1, pool.lp_mint,
                               users->token0, users->token1, users->lp, user, kTokenProgramId,
                               static_cast<uint64_t>(*amount0), static_cast<uint64_t>(*amount1),
                               min_lp->value_or(0));
        return std::nullopt;
      });
}

McpToolOutput tool_remove_liquidity(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto lp_amount = get_mcp_int_arg(arguments, "lp_amount");
  if (!lp_amount) return refusal(format_missing_parameter("lp_amount"));
  if (*lp_amount < 1) return refusal("lp_amount must be a positive integer");
  // The two minimums are independent: with only "min1" set to 9, the instruction carries 0 for
  // token 0 and 9 for token 1.
  auto min0 = read_tool_minimum(arguments, "min0");
  if (!min0) return refusal(min0.error());
  auto min1 = read_tool_minimum(arguments, "min1");
  if (!min1) return refusal(min1.error());
  return send_trading_instruction(
      endpoint, arguments, *pool_text,
      [&](Instruction& ix, const Pubkey& program, const Pubkey& address, const PoolAccount& pool,
          const Pubkey& user) -> std::optional<std::string> {
        auto users = user_pool_accounts(user, pool, true);
        if (!users) return users.error();
        build_remove_liquidity_ix(ix, program, address, pool.vault0, pool.vault1, pool.lp_mint,
                                  users->token0, users->token1, users->lp, user, kTokenProgramId,
                                  static_cast<uint64_t>(*lp_amount), min0->value_or(0),
                                  min1->value_or(0));
        return std::nullopt;
      });
}

McpToolOutput tool_add_liquidity_single(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto index = get_mcp_int_arg(arguments, "token_index");
  if (!index) return refusal("Missing required parameter: token_index (0 or 1)");
  if (*index != 0 && *index != 1) return refusal("token_index must be 0 or 1");
  auto amount = get_mcp_int_arg(arguments, "amount");
  if (!amount) return refusal(format_missing_parameter("amount"));
  if (*amount < 1) return refusal("amount must be a positive integer");
  auto min_lp = read_tool_minimum(arguments, "min_lp");
  if (!min_lp) return refusal(min_lp.error());
  // One flag picks the mint and the vault below; they have to agree, since the data does not say
  // which side is meant. With a "token_index" of 1, the user's account for mint1 pays into vault1.
  const bool first = *index == 0;
  return send_trading_instruction(
      endpoint, arguments, *pool_text,
      [&](Instruction& ix, const Pubkey& program, const Pubkey& address, const PoolAccount& pool,
          const Pubkey& user) -> std::optional<std::string> {
        auto user_token = derive_token_ata(user, first ? pool.mint0 : pool.mint1);
        if (!user_token) return std::string("Failed to derive user token ATA.");
        auto user_lp = derive_token_ata(user, pool.lp_mint);
        if (!user_lp) return std::string("Failed to derive user LP ATA.");
        tool_add_liquidity_single_ix(ix, program, address, first ? pool.vault0 : pool.vault1,
                                     pool.lp_mint, *user_token, *user_lp, user, kTokenProgramId,
                                     static_cast<uint64_t>(*amount), min_lp->value_or(0));
        return std::nullopt;
      });
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> pool_trading_tools() {
  // Static storage keeps the rows alive behind the returned span. Each schema is one JSON text
  // joined from adjacent literals, and pieces whose text contains a closing parenthesis followed
  // by a quote need the ~ delimiter, or the literal would end there. "required" has to match what
  // the handler reports as missing; "keypair" stays out of it because an environment variable can
  // supply the path. The default of 50 is plain text here and does not follow
  // kToolDefaultSlippageBps when that changes.
  static constexpr McpTool kTools[] = {
      {"execute_swap", "Execute a token swap through a Velmor pool. Requires keypair.",
       R"({"type":"object","properties":{)"
       R"("pool":{"type":"string","description":"Base58 pool address"},)"
       R"("direction":{"type":"string")"
       R"(,"description":"Swap direction: 0to1 sells token 0 for token 1, 1to0 the reverse")"
       R"(,"enum":["0to1","1to0"]},)"
       R"("amount":{"type":"integer","description":"Input amount in raw token units"},)"
       R"("min_out":{"type":"integer")"
       R"~(,"description":"Minimum output in raw units (default: the quote less slippage_bps)"},)~"
       R"("slippage_bps":{"type":"integer")"
       R"~(,"description":"Slippage tolerance in basis points when min_out is not given")~"
       R"(,"default":50},)"
       R"("keypair":{"type":"string","description":"Path to keypair JSON file"},)"
       R"("dry_run":{"type":"boolean")"
       R"(,"description":"Simulate only, don't execute")"
       R"(,"default":false})"
       R"(},"required":["pool","direction","amount"]})",
       tool_execute_swap},
      {"create_pool", "Create a new 2-token Velmor pool. Requires pool authority keypair.",
       R"({"type":"object","properties":{)"
       R"("mint0":{"type":"string","description":"Base58 mint address of token 0"},)"
       R"("mint1":{"type":"string","description":"Base58 mint address of token 1"},)"
       R"("amp":{"type":"integer")"
       R"(,"description":"Amplification 1-100000: 1 for a volatile pool, higher for a stable pool"},)"
       R"("keypair":{"type":"string","description":"Path to keypair JSON"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["mint0","mint1","amp"]})",
       tool_create_pool},
      {"add_liquidity", "Add both tokens to a Velmor pool and receive LP tokens.",
       R"({"type":"object","properties":{)"
       R"("pool":{"type":"string","description":"Base58 pool address"},)"
       R"("amount0":{"type":"integer","description":"Token 0 amount in raw units"},)"
       R"("amount1":{"type":"integer","description":"Token 1 amount in raw units"},)"
       R"~("min_lp":{"type":"integer","description":"Minimum LP tokens to receive (default 0)"},)~"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["pool","amount0","amount1"]})",
       tool_add_liquidity},
      {"remove_liquidity", "Burn LP tokens to withdraw both tokens from a Velmor pool.",
       R"({"type":"object","properties":{)"
       R"("pool":{"type":"string","description":"Base58 pool address"},)"
       R"("lp_amount":{"type":"integer","description":"LP tokens to burn in raw units"},)"
       R"~("min0":{"type":"integer","description":"Minimum token 0 to receive (default 0)"},)~"
       R"~("min1":{"type":"integer","description":"Minimum token 1 to receive (default 0)"},)~"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["pool","lp_amount"]})",
       tool_remove_liquidity},
      {"add_liquidity_single", "Add one token of a Velmor pool and receive LP tokens.",
       R"({"type":"object","properties":{)"
       R"("pool":{"type":"string","description":"Base58 pool address"},)"
       R"("token_index":{"type":"integer")"
       R"(,"description":"Which token to deposit: 0 or 1")"
       R"(,"enum":[0,1]},)"
       R"("amount":{"type":"integer","description":"Amount in raw units"},)"
       R"~("min_lp":{"type":"integer","description":"Minimum LP tokens to receive (default 0)"},)~"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["pool","token_index","amount"]})",
       tool_add_liquidity_single},
  };
  return kTools;
}

}  // namespace vmr::mcp
