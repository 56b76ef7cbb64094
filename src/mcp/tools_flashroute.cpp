/*
 * Handlers for two tools, a flash loan from one pool and a swap through a chain of pools, plus the
 * table that publishes them. Both handlers take JSON arguments and run in the same direction:
 * check the arguments, load the signer, read pool accounts through the endpoint, derive the user's
 * token accounts, build one instruction and hand it to send_tool_instruction. The first step that
 * fails ends the call with a refusal text. The swap also quotes its route from the pools it has
 * read, so that the instruction carries a minimum output.
 */
#include "mcp/tools_flashroute.hpp"

#include <string>
#include <vector>

#include "core/instruction_data.hpp"
#include "core/well_known.hpp"
#include "mcp/tools_pool_send.hpp"
#include "pool/trade_amounts.hpp"
#include "pool/zero_quote.hpp"
#include "protocol/flashroute/route_quote.hpp"

namespace vmr::mcp {
namespace {

using M = AccountMeta;

// The upper bound is kToolMaxRouteHops. The refusal text and the tool list spell the limits out as
// 2 and 4, so changing either bound means changing those strings as well.
constexpr size_t kMinToolRoutePools = 2;
constexpr int64_t kToolRouteDeadline = 0;

// The replies of one failed pool read.
struct PoolReadReplies {
  std::string_view fetch_failed;
  std::string_view not_found;
  std::string_view invalid;
};

// One set of replies per reading stage lets the user tell from the text alone which read failed.
// The order of the strings must match the fields: fetch, not found, parse.
constexpr PoolReadReplies kLoanPoolReplies{"Failed to fetch pool.", "Pool not found.",
                                           "Failed to parse pool data."};
constexpr PoolReadReplies kHopPoolReplies{
    "Failed to fetch pool in route", "Pool in route not found", "Failed to parse pool in route"};
constexpr PoolReadReplies kFirstPoolReplies{"Failed to re-fetch first pool", "First pool not found",
                                            "Failed to parse first pool"};
constexpr PoolReadReplies kLastPoolReplies{"Failed to re-fetch last pool", "Last pool not found",
                                           "Failed to parse last pool"};

// The pool at `address`, or the reply that names why it cannot be read.
std::expected<PoolAccount, std::string> read_tool_pool(const McpEndpoint& endpoint,
                                                       const Pubkey& address,
                                                       const PoolReadReplies& replies) {
  auto pool = fetch_and_parse_pool(endpoint, address);
  if (pool) return *pool;
  switch (pool.error()) {
    // This reply is built from the address and the program id, so it reads the same at each stage
    // and has no field in PoolReadReplies.
    case Error::InvalidAccountData:
      return std::unexpected(format_not_program_account(address, endpoint.program_id));
    case Error::AccountNotFound:
      return std::unexpected(std::string(replies.not_found));
    case Error::ParseError:
      return std::unexpected(std::string(replies.invalid));
    // Errors without a case of their own are reported as a failed fetch.
    default:
      return std::unexpected(std::string(replies.fetch_failed));
  }
}

// An amount argument of the flash loan: absent, not an integer or below 1 is 0.
uint64_t loan_amount(const Json* arguments, std::string_view name) {
  auto value = get_mcp_int_arg(arguments, name);
  // The sign is tested before the cast, because -1 would otherwise turn into 18446744073709551615
  // as an unsigned amount.
  return value && *value > 0 ? static_cast<uint64_t>(*value) : 0;
}

}  // namespace

// Builds the swap instruction in ix, which is reset at the start and again if adding accounts or
// data fails, so a failed call leaves no half-built instruction behind. Only the upper hop limit
// is checked here; the lower one is up to the caller. The vaults in hops must already be filled
// in.
Result<void> tool_multihop_ix(Instruction& ix, const Pubkey& program_id,
                              std::span<const RouteHop> hops, const Pubkey& user_input,
                              const Pubkey& user_output, const Pubkey& user,
                              const Pubkey& token_program, uint64_t amount_in, uint64_t min_out,
                              std::span<const uint8_t> directions) {
  ix.reset(program_id);
  if (hops.size() > kToolMaxRouteHops) return fail(Error::InvalidHopCount);
  if (directions.size() != hops.size()) return fail(Error::DirectionsMismatch);
  // Accounts are identified by position, so this order is part of the instruction's format: pool,
  // vault0 and vault1 for each hop, then the four shared accounts. A route of 3 hops gives 3 * 3 +
  // 4 = 13 accounts.
  std::vector<AccountMeta> metas;
  for (const RouteHop& hop : hops) {
    metas.push_back(M::writable(hop.pool));
    metas.push_back(M::writable(hop.vault0));
    metas.push_back(M::writable(hop.vault1));
  }
  metas.push_back(M::writable(user_input));
  metas.push_back(M::writable(user_output));
  metas.push_back(M::readonly_signer(user));
  metas.push_back(M::readonly(token_program));
  // The amounts, the deadline and the hop count take 8 + 8 + 8 + 1 = 25 of the 33 bytes, which
  // leaves 8 for the tag. A new field means changing the template argument too.
  const auto head = TaggedData<33>(kMultihopTag)
                        .u64(amount_in)
                        .u64(min_out)
                        .i64(kToolRouteDeadline)
                        .u8(static_cast<uint8_t>(hops.size()))
                        .done();
  // Each step runs only if the one before succeeded. The directions go last, one byte per hop,
  // after the hop count that tells how many there are.
  Result<void> added = ix.add_accounts(metas);
  if (added) added = ix.add_data(head);
  if (added) added = ix.add_data(directions);
  if (!added) ix.reset(program_id);
  return added;
}

// Amounts are checked before the signer is loaded or a pool is read, so an empty loan is refused
// without that work. One amount may be 0: both vaults and both user token accounts go into the
// instruction either way.
McpToolOutput tool_execute_flash_loan(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  const uint64_t amount0 = loan_amount(arguments, "amount0");
  const uint64_t amount1 = loan_amount(arguments, "amount1");
  if (amount0 == 0 && amount1 == 0) {
    return refusal("At least one of amount0 or amount1 must be > 0");
  }
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedVarText);
  if (!signer) return refusal(signer.error());
  auto address = pubkey_from_base58(*pool_text);
  if (!address) return refusal("Invalid pool address.");
  auto pool = read_tool_pool(endpoint, *address, kLoanPoolReplies);
  if (!pool) return refusal(pool.error());
  const Pubkey& user = signer->signer.pubkey;
  auto token0 = derive_token_ata(user, pool->mint0);
  if (!token0) return refusal("Failed to derive user ATA for token0.");
  auto token1 = derive_token_ata(user, pool->mint1);
  if (!token1) return refusal("Failed to derive user ATA for token1.");

  Instruction ix;
  build_flash_loan_ix(ix, endpoint.program_id, *address, pool->vault0, pool->vault1, *token0,
                      *token1, user, kTokenProgramId, amount0, amount1);
  return send_tool_instruction(endpoint, ix, *signer);
}

// Swaps amount along pools, where directions[i] belongs to pools[i]. The shape of the arguments is
// checked first, then the signer, then the single entries, and only after that are pools read.
McpToolOutput tool_execute_multihop(const McpEndpoint& endpoint, const Json* arguments) {
  // The lookups below dereference arguments directly, so a null pointer has to stop here.
  if (arguments == nullptr || !arguments->is_object()) return refusal("Missing arguments");
  const auto pools_arg = arguments->find("pools");
  if (pools_arg == arguments->end()) {
    return refusal("Missing required parameter: pools (array of pool addresses)");
  }
  if (!pools_arg->is_array()) return refusal("Parameter 'pools' must be an array of strings");
  const size_t hop_count = pools_arg->size();
  if (hop_count < kMinToolRoutePools || hop_count > kToolMaxRouteHops) {
    return refusal("Route must have 2-4 pools (hops)");
  }
  const auto directions_arg = arguments->find("directions");
  if (directions_arg == arguments->end()) {
    return refusal(format_missing_parameter("directions"));
  }
  if (!directions_arg->is_array()) {
    return refusal("Parameter 'directions' must be an array of integers");
  }
  // The loop below indexes both arrays with the same i, which needs equal lengths.
  if (directions_arg->size() != hop_count) {
    return refusal("directions array must have same length as pools array");
  }
  auto amount = get_mcp_int_arg(arguments, "amount");
  if (!amount) return refusal(format_missing_parameter("amount"));
  if (*amount < 1) return refusal("amount must be > 0");
  // A minimum that is not a non-negative integer is refused rather than read as none.
  auto explicit_min_out = read_tool_minimum(arguments, "min_out");
  if (!explicit_min_out) return refusal(explicit_min_out.error());
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return refusal(signer.error());

  std::vector<RouteHop> hops(hop_count);
  std::vector<uint8_t> directions(hop_count);
  for (size_t i = 0; i < hop_count; ++i) {
    const Json& pool = (*pools_arg)[i];
    // The type check must come before get_ref, which throws when the JSON value is not a string.
    if (!pool.is_string()) return refusal("Each pool must be a string address");
    auto address = pubkey_from_base58(pool.get_ref<const std::string&>());
    if (!address) return refusal("Invalid pool address in route");
    hops[i].pool = *address;
    const Json& direction = (*directions_arg)[i];
    // The integer test is needed beside the comparison: a JSON 1.0 compares equal to 1 but is
    // refused here.
    if (!direction.is_number_integer() || (direction != 0 && direction != 1)) {
      return refusal("Each direction must be 0 or 1");
    }
    directions[i] = direction == 0 ? 0 : 1;
  }
  std::vector<PoolAccount> pools;
  // Fills in the vaults the instruction needs and keeps the pools in route order, so that pools,
  // hops and directions line up by index for quote_route.
  for (RouteHop& hop : hops) {
    auto pool = read_tool_pool(endpoint, hop.pool, kHopPoolReplies);
    if (!pool) return refusal(pool.error());
    hop.vault0 = pool->vault0;
    hop.vault1 = pool->vault1;
    pools.push_back(*pool);
  }
  // The two end pools are read a second time. Their mints from this read choose the user's token
  // accounts, while the quote below works on the copies in pools.
  auto first = read_tool_pool(endpoint, hops.front().pool, kFirstPoolReplies);
  if (!first) return refusal(first.error());
  auto last = read_tool_pool(endpoint, hops.back().pool, kLastPoolReplies);
  if (!last) return refusal(last.error());

  const Pubkey& user = signer->signer.pubkey;
  // Direction 0 spends token 0 and pays out token 1, so the input side and the output side pick
  // opposite mints for the same value. With directions [0, 1] the input is the first pool's mint0
  // and the output is the last pool's mint0.
  auto input = derive_token_ata(user, directions.front() == 0 ? first->mint0 : first->mint1);
  if (!input) return refusal("Failed to derive input ATA");
  auto output = derive_token_ata(user, directions.back() == 0 ? last->mint1 : last->mint0);
  if (!output) return refusal("Failed to derive output ATA");

  // A route whose hops do not connect, or that would pay out nothing, is never sent. Without a
  // minimum of its own the route would accept any output: it gets the route's quote less
  // kToolRouteSlippageBps, and never less than 1.
  const auto amount_in = static_cast<uint64_t>(*amount);
  const RouteQuote quote = quote_route(pools, directions, amount_in);
  // In both fields 0 means no problem. The gap is tested first, so a route that does not connect
  // gets that reply even if a hop is marked as failed too.
  if (quote.gap_hop != 0) return refusal(route_gap_refusal(quote));
  if (quote.failed_hop != 0) {
    return refusal("Hop " + std::to_string(quote.failed_hop) +
                   " of the route gives nothing at the pools' current balances. " +
                   std::string(kZeroQuoteRefusal));
  }
  // An explicit min_out of 0 is treated like an absent one and gets the default. At the 0.5%
  // stated in the tool list, a quote of 10000 gives a minimum of 9950. Both the default and a
  // minimum given by the user then pass through protected_min_out.
  uint64_t min_out = explicit_min_out->value_or(0);
  if (min_out == 0) min_out = swap_min_out(quote.amount_out, kToolRouteSlippageBps);
  min_out = protected_min_out(quote.amount_out, min_out);

  Instruction ix;
  // The hop limit and the matching lengths were already checked above, so a failure here comes
  // from adding the accounts or the data.
  if (!tool_multihop_ix(ix, endpoint.program_id, hops, *input, *output, user, kTokenProgramId,
                        amount_in, min_out, directions)) {
    return refusal("Failed to build multi-hop instruction.");
  }
  return send_tool_instruction(endpoint, ix, *signer);
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> flashroute_tools() {
  // Static storage is required because the returned span points into this array after the function
  // ends. Strings holding a parenthesis followed by a quote use the ~ delimiter, since that pair
  // would end a plain raw literal early. Rules the schemas put only in description text, such as
  // the 2 to 4 pools or one loan amount above 0, are enforced in the handlers.
  static constexpr McpTool kTools[] = {
      {"execute_flash_loan",
       "Take a flash loan from the vaults of a Velmor pool, repaid in the same transaction. At "
       "least one of amount0 and amount1 is required, above 0.",
       R"({"type":"object","properties":{)"
       R"("pool":{"type":"string","description":"Base58 pool address"},)"
       R"("amount0":{"type":"integer")"
       R"~(,"description":"Token 0 to borrow in raw units (default 0; amount0 or amount1 above 0)"},)~"
       R"("amount1":{"type":"integer")"
       R"~(,"description":"Token 1 to borrow in raw units (default 0; amount0 or amount1 above 0)"},)~"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["pool"]})",
       tool_execute_flash_loan},
      {"execute_multihop", "Swap through a route of 2 to 4 Velmor pools in one transaction.",
       R"({"type":"object","properties":{)"
       R"("pools":{"type":"array")"
       R"(,"description":"Base58 pool addresses in route order")"
       R"(,"items":{"type":"string"}},)"
       R"("directions":{"type":"array")"
       R"(,"description":"One direction per pool: 0 = token 0 to token 1, 1 = token 1 to token 0")"
       R"(,"items":{"type":"integer"}},)"
       R"("amount":{"type":"integer","description":"Input amount in raw units"},)"
       R"~("min_out":{"type":"integer")~"
       R"~(,"description":"Minimum output in raw units (default: the route's quote less 0.5%)"},)~"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["pools","directions","amount"]})",
       tool_execute_multihop},
  };
  return kTools;
}

}  // namespace vmr::mcp
