/*
 * Reads concentrated-liquidity pools and positions as text, and builds the transactions that
 * create, mint, burn and collect on them. The two read tools need only an address and no key pair.
 * Mint, burn and collect follow stored references from the CL pool to its base pool to gather
 * vaults and the signer's token accounts, so the caller never supplies those. Init and mint
 * generate a key pair for the account they create and send two instructions together. Burn and
 * collect share one path and differ in the final instruction and its compute limit.
 */
#include "mcp/tools_cl.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "core/accounts/cl_account.hpp"
#include "core/keypair_source.hpp"
#include "core/little_endian.hpp"
#include "core/std_instructions.hpp"
#include "protocol/cl/instructions.hpp"

namespace vmr::mcp {
namespace {

// Where the stored references sit: the position's CL pool and the CL pool's base pool.
constexpr size_t kPositionClPoolAt = 40;
// Offsets count from the start of the account data. A key takes 32 bytes, so this one covers bytes
// 8 to 39 and the position's covers 40 to 71. Each is read only after the data has passed a
// minimum size check.
constexpr size_t kClPoolBasePoolAt = 8;

// Shared by the read tool and the chain lookup, so a failed fetch of the CL pool reads the same in
// both.
constexpr std::string_view kClPoolFetchFailed = "Failed to fetch CL pool data from RPC.";

using Reply = std::string;

// The CL pool at `cl_pool`, the two-token pool it extends and the signer's token accounts of that
// pool's two mints: what mint, burn and collect address. Either those or the reply refusing them.
struct ClChain {
  // This key comes from the CL pool's stored bytes, not from the caller. The parsed pool below it
  // is the account found at this key, and the two token accounts follow that pool's mint order.
  Pubkey base_pool;
  PoolAccount pool;
  Pubkey user_token0;
  Pubkey user_token1;
};

// Goes from the CL pool to the base pool key it stores, then to the base pool's mints, and from
// those to the user's token accounts. It stops at the first step that fails, and its error is
// already the finished reply, so callers pass it on unchanged.
std::expected<ClChain, Reply> read_cl_chain(const McpEndpoint& endpoint, const Pubkey& cl_pool,
                                            const Pubkey& user) {
  auto data = fetch_tool_account_data(endpoint, cl_pool, kClPoolFetchFailed, "CL pool not found.");
  if (!data) return std::unexpected(data.error());
  // Must come before the key is read at a fixed offset, since shorter data might not hold it.
  if (data->size() < kClPoolMinSize) return std::unexpected("CL pool account data too small.");
  ClChain chain;
  chain.base_pool = ByteReader(*data).pubkey(kClPoolBasePoolAt);
  auto pool = fetch_and_parse_pool(endpoint, chain.base_pool);
  if (!pool) {
    // Turns each lookup error into its own reply. The case for invalid account data names the base
    // pool and the configured program, as the account there doesn't belong to that program. Errors
    // not listed are reported as a failed fetch.
    switch (pool.error()) {
      case Error::AccountNotFound:
        return std::unexpected("Base pool not found.");
      case Error::ParseError:
        return std::unexpected("Failed to parse pool data.");
      case Error::InvalidAccountData:
        return std::unexpected(format_not_program_account(chain.base_pool, endpoint.program_id));
      default:
        return std::unexpected("Failed to fetch base pool data from RPC.");
    }
  }
  chain.pool = *pool;
  // Both addresses are computed from the user and a mint, and nothing here checks that the
  // accounts exist. Token 0 must stay paired with mint0 and token 1 with mint1, because the vaults
  // are passed in the same order.
  auto token0 = derive_token_ata(user, chain.pool.mint0);
  if (!token0) return std::unexpected("Failed to derive user token0 account.");
  auto token1 = derive_token_ata(user, chain.pool.mint1);
  if (!token1) return std::unexpected("Failed to derive user token1 account.");
  chain.user_token0 = *token0;
  chain.user_token1 = *token1;
  return chain;
}

// The braces fill the result by position, and every value is a public key, so swapping two of them
// would compile and send the wrong accounts. Keep the order in step with the struct's fields.
ClPositionAccounts position_accounts(const ClChain& chain, const Pubkey& cl_pool,
                                     const Pubkey& position, const Pubkey& user) {
  return {chain.base_pool,   cl_pool,           position,          chain.pool.vault0,
          chain.pool.vault1, chain.user_token0, chain.user_token1, user};
}

// A fresh key pair for an account the tool creates, or the reply when none can be made.
std::expected<Signer, Reply> fresh_account(const Seams& seams) {
  // The key pair comes from the endpoint's seams, which lets the caller of the endpoint decide how
  // it is generated. The whole signer is returned, not just the address, because a new account has
  // to sign its own creation.
  auto kp = generate_keypair(seams);
  if (!kp) return std::unexpected("Failed to generate a key pair for the new account.");
  return *kp;
}

// Burn and collect: the position, its CL pool and base pool, then one instruction filled by
// `build` and sent with `compute_units`.
template <class Build>
McpToolOutput run_position_tool(const McpEndpoint& endpoint, const Json* arguments,
                                uint32_t compute_units, Build build) {
  // Refusals come in a fixed order: a missing argument, then the key pair, then a malformed
  // address. All three are settled before the first account is fetched.
  auto position_text = get_mcp_string_arg(arguments, "position");
  if (!position_text) return refusal(format_missing_parameter("position"));
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return refusal(signer.error());
  // A reference into the signer held by this function, valid until the send at the end has
  // finished.
  const Pubkey& user = signer->signer.pubkey;
  auto position = pubkey_from_base58(*position_text);
  if (!position) return refusal("Invalid position address.");

  auto data = fetch_tool_account_data(
      endpoint, *position, "Failed to fetch position data from RPC.", "Position not found.");
  if (!data) return refusal(data.error());
  if (data->size() < kClPositionMinSize) return refusal("Position account data too small.");
  // The parsed form is handed to the callback, which lets burn read the stored liquidity. Collect
  // doesn't use it, but an account that fails to parse is still refused for both tools.
  auto parsed = parse_cl_position_account(*data);
  if (!parsed) return refusal("Failed to parse position data.");
  // The CL pool is taken from the position itself, so the caller names only the position and can't
  // pair it with a different pool.
  const Pubkey cl_pool = ByteReader(*data).pubkey(kPositionClPoolAt);
  auto chain = read_cl_chain(endpoint, cl_pool, user);
  if (!chain) return refusal(chain.error());

  Instruction ix;
  // The callback is called right here with its accounts already in order, so it only has to choose
  // the instruction and its amounts.
  build(ix, position_accounts(*chain, cl_pool, *position, user), *parsed);
  return send_tool_instruction(endpoint, ix, *signer, compute_units);
}

}  // namespace

// Fetches one account and formats it, with no signer and no transaction. The address in the reply
// is the caller's own text, while the keys inside the account are encoded back to base58.
McpToolOutput tool_get_cl_pool(const McpEndpoint& endpoint, const Json* arguments) {
  auto text = get_mcp_address_arg(arguments);
  if (!text) return refusal(format_missing_parameter("address"));
  auto address = pubkey_from_base58(*text);
  if (!address) return refusal("Invalid CL pool address.");
  auto data = fetch_tool_account_data(endpoint, *address, kClPoolFetchFailed,
                                      "CL pool not found: " + std::string(*text));
  if (!data) return refusal(data.error());
  // The size is tested apart from the parse so that short data and unparseable data get different
  // replies.
  if (data->size() < kClPoolMinSize) return refusal("Account data too small for a CL pool.");
  auto p = parse_cl_pool_account(*data);
  if (!p) return refusal("Failed to parse CL pool data (invalid discriminator?).");
  const double root = static_cast<double>(p->sqrt_price) / 1e12;
  return fmt::format(
      "Concentrated Liquidity Pool: {}\n\nBase Pool: {}\nAuthority: {}\nInitialized: {}\n\n"
      "Tick Range: [{}, {}]\nCurrent Tick: {}\nSqrt Price: {} (Q64.64)\nPrice: {:.6f}\n"
      "Liquidity: {}\n\nFee Growth:\n  Token 0: {}\n  Token 1: {}",
      *text, to_base58(p->base_pool), to_base58(p->authority), p->initialized ? "yes" : "no",
      p->tick_lower, p->tick_upper, p->current_tick, p->sqrt_price, root * root, p->liquidity,
      p->fee_growth_0, p->fee_growth_1);
}

// Takes the same steps as the pool reader: argument, address, fetch, size, parse, format. The
// amounts owed and the fee snapshots are printed as stored, with no decimals applied and no fees
// added since the account was last written.
McpToolOutput tool_get_cl_position(const McpEndpoint& endpoint, const Json* arguments) {
  auto text = get_mcp_address_arg(arguments);
  if (!text) return refusal(format_missing_parameter("address"));
  auto address = pubkey_from_base58(*text);
  if (!address) return refusal("Invalid CL position address.");
  auto data =
      fetch_tool_account_data(endpoint, *address, "Failed to fetch CL position data from RPC.",
                              "CL position not found: " + std::string(*text));
  if (!data) return refusal(data.error());
  // Uses the same minimum as burn and collect, so an account too short for this reader is too
  // short for them as well.
  if (data->size() < kClPositionMinSize) {
    return refusal("Account data too small for a CL position.");
  }
  auto p = parse_cl_position_account(*data);
  if (!p) return refusal("Failed to parse CL position data (invalid discriminator?).");
  return fmt::format(
      "CL Position: {}\n\nOwner: {}\nCL Pool: {}\n\nTick Range: [{}, {}] (width: {})\n"
      "Liquidity: {}\n\nFee Snapshots:\n  Inside 0: {}\n  Inside 1: {}\n\nTokens Owed:\n"
      "  Token 0: {}\n  Token 1: {}\n\nCreated At: {}",
      *text, to_base58(p->owner), to_base58(p->cl_pool), p->tick_lower, p->tick_upper,
      cl_position_width(*p), p->liquidity, p->fee_inside_0, p->fee_inside_1, p->tokens_owed_0,
      p->tokens_owed_1, p->created_at);
}

// Creates a new account for the CL state and initialises it for an existing pool, in a single
// transaction. The pool is not fetched here; its text only has to decode to a key.
McpToolOutput tool_init_cl_pool(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return refusal(signer.error());
  const Pubkey& user = signer->signer.pubkey;
  auto pool = pubkey_from_base58(*pool_text);
  if (!pool) return refusal("Invalid pool address.");
  // The state account has a newly generated address, so each call, dry runs included, makes a
  // different one.
  auto state = fresh_account(endpoint.seams);
  if (!state) return refusal(state.error());

  // The order matters: the account must exist and belong to the program before the second
  // instruction can initialise it. A transaction applies as a whole, so if the init fails the
  // creation is undone too and no empty account is left behind.
  std::array<Instruction, 2> ixs;
  // The user funds the new account, and the program is set as its owner, because only the owning
  // program may write an account's data.
  build_system_create_account_ix(ixs[0], user, state->pubkey, kToolClStateLamports,
                                 kToolClStateSize, endpoint.program_id);
  build_cl_init_ix(ixs[1], endpoint.program_id, *pool, state->pubkey, user);
  // The new key pair goes along as a span of one extra signer, since creating an account needs
  // that account's signature as well as the payer's. The span points at the local above, which
  // outlives the call.
  return send_tool_transaction(endpoint, ixs, *signer, {&*state, 1}, kToolClInitComputeUnits);
}

// Checks that all five values and a pool are present before judging any of them, then loads the
// signer, reads the chain and builds a create and a mint instruction. A negative amount0 with
// amount1 left out is therefore reported as a missing amount1.
McpToolOutput tool_mint_cl_position(const McpEndpoint& endpoint, const Json* arguments) {
  auto cl_pool_text = get_mcp_string_arg(arguments, "cl_pool");
  // The fallback is tried only when cl_pool gives no string, so cl_pool wins if both are given.
  // Either way the address must be that of the CL pool, not of its base pool.
  if (!cl_pool_text) cl_pool_text = get_mcp_string_arg(arguments, "pool");
  if (!cl_pool_text) return refusal(format_missing_parameter("cl_pool (or pool)"));
  auto tick_lower = get_mcp_int_arg(arguments, "tick_lower");
  if (!tick_lower) return refusal(format_missing_parameter("tick_lower"));
  auto tick_upper = get_mcp_int_arg(arguments, "tick_upper");
  if (!tick_upper) return refusal(format_missing_parameter("tick_upper"));
  auto amount0 = get_mcp_int_arg(arguments, "amount0");
  if (!amount0) return refusal(format_missing_parameter("amount0"));
  auto amount1 = get_mcp_int_arg(arguments, "amount1");
  if (!amount1) return refusal(format_missing_parameter("amount1"));
  // Tested before the casts to unsigned below, where -1 would turn into the largest 64-bit value.
  // Zero is allowed for either amount.
  if (*amount0 < 0 || *amount1 < 0) return refusal("Amounts must be non-negative.");
  // The range must not be empty: -20 to -10 passes, while 10 to 10 is refused.
  if (*tick_lower >= *tick_upper) return refusal("tick_lower must be less than tick_upper.");
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return refusal(signer.error());
  const Pubkey& user = signer->signer.pubkey;
  auto cl_pool = pubkey_from_base58(*cl_pool_text);
  if (!cl_pool) return refusal("Invalid CL pool address.");
  auto chain = read_cl_chain(endpoint, *cl_pool, user);
  if (!chain) return refusal(chain.error());
  // The key pair is made only after the account reads have succeeded, so a refused call never
  // generates one.
  auto position = fresh_account(endpoint.seams);
  if (!position) return refusal(position.error());

  // The ticks travel as the low 32 bits of the integers given.
  const ClMintAmounts amounts{static_cast<int32_t>(static_cast<uint32_t>(*tick_lower)),
                              static_cast<int32_t>(static_cast<uint32_t>(*tick_upper)),
                              static_cast<uint64_t>(*amount0),
                              static_cast<uint64_t>(*amount1),
                              0,
                              0};
  // Creation comes before the mint for the same reason as in the init tool: the mint writes into
  // the account that the first instruction makes. Both must name the same new position key.
  std::array<Instruction, 2> ixs;
  build_system_create_account_ix(ixs[0], user, position->pubkey, kToolClPositionLamports,
                                 kToolClPositionSize, endpoint.program_id);
  build_cl_mint_ix(ixs[1], endpoint.program_id,
                   position_accounts(*chain, *cl_pool, position->pubkey, user), amounts);
  // The position's key pair signs beside the user's, as its creation requires. The mint has its
  // own compute limit, separate from the one for init.
  return send_tool_transaction(endpoint, ixs, *signer, {&*position, 1}, kToolClMintComputeUnits);
}

// The tool has no amount argument: the liquidity comes from the account as it was just fetched, so
// a partial burn can't be requested.
McpToolOutput tool_burn_cl_position(const McpEndpoint& endpoint, const Json* arguments) {
  return run_position_tool(
      endpoint, arguments, kToolClBurnComputeUnits,
      [&](Instruction& ix, const ClPositionAccounts& a, const ClPosition& position) {
        // The whole stored liquidity, with no minimums.
        build_cl_burn_ix(ix, endpoint.program_id, a, position.liquidity, 0, 0);
      });
}

// Needs nothing from the parsed position, so that parameter is left unnamed, and the instruction
// carries no amount chosen here.
McpToolOutput tool_collect_cl_fees(const McpEndpoint& endpoint, const Json* arguments) {
  return run_position_tool(endpoint, arguments, kToolClCollectComputeUnits,
                           [&](Instruction& ix, const ClPositionAccounts& a, const ClPosition&) {
                             build_cl_collect_ix(ix, endpoint.program_id, a);
                           });
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> cl_tools() {
  // The mint schema can't list cl_pool or pool as required, since either one will do, so the
  // handler enforces that rule itself. Its two pool descriptions use a raw string delimiter with a
  // tilde because their text contains a closing parenthesis followed by a quote, which would end a
  // plain raw string early.
  static constexpr McpTool kTools[] = {
      {"get_cl_pool",
       "Get a Velmor concentrated-liquidity pool: tick range, current tick, price, liquidity and "
       "fee "
       "growth.",
       R"({"type":"object","properties":{)"
       R"("address":{"type":"string","description":"Base58 CL pool address"})"
       R"(},"required":["address"]})",
       tool_get_cl_pool},
      {"get_cl_position",
       "Get a Velmor concentrated-liquidity position: owner, tick range, liquidity and tokens "
       "owed.",
       R"({"type":"object","properties":{)"
       R"("address":{"type":"string","description":"Base58 CL position address"})"
       R"(},"required":["address"]})",
       tool_get_cl_position},
      {"init_cl_pool", "Create the concentrated-liquidity state of a Velmor pool.",
       R"({"type":"object","properties":{)"
       R"("pool":{"type":"string","description":"Base58 pool address"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["pool"]})",
       tool_init_cl_pool},
      {"mint_cl_position",
       "Open a concentrated-liquidity position in a tick range. Give the CL pool as cl_pool or "
       "as pool: one of the two is required.",
       R"({"type":"object","properties":{)"
       R"~("cl_pool":{"type":"string","description":"Base58 CL pool address (this or pool is required)"},)~"
       R"~("pool":{"type":"string","description":"Base58 CL pool address (read when cl_pool is absent)"},)~"
       R"("tick_lower":{"type":"integer","description":"Lower tick of the range"},)"
       R"("tick_upper":{"type":"integer","description":"Upper tick of the range"},)"
       R"("amount0":{"type":"integer","description":"Token 0 amount in raw units"},)"
       R"("amount1":{"type":"integer","description":"Token 1 amount in raw units"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["tick_lower","tick_upper","amount0","amount1"]})",
       tool_mint_cl_position},
      {"burn_cl_position", "Burn a CL position (remove liquidity). Min 5-minute position duration.",
       R"({"type":"object","properties":{)"
       R"("position":{"type":"string","description":"Base58 CL position address"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["position"]})",
       tool_burn_cl_position},
      {"collect_cl_fees", "Collect the fees a concentrated-liquidity position has earned.",
       R"({"type":"object","properties":{)"
       R"("position":{"type":"string","description":"Base58 CL position address"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["position"]})",
       tool_collect_cl_fees},
  };
  // The span refers to the static array above, so it stays valid for as long as the program runs.
  return kTools;
}

}  // namespace vmr::mcp
