// The tool server's flash-loan and multi-hop tools: execute_flash_loan borrows from one two-token
// pool with the pool commands' flash-loan layout; execute_multihop swaps through 2 to 4 two-token
// pools with its own variant of the multi-hop layout (up to four hops, deadline always 0). Each
// checks its arguments in a fixed order, loads the call's signer, reads the pools and sends one
// instruction (or only simulates it when "dry_run" is true).
#pragma once

#include <cstdint>
#include <span>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "mcp/tool_args.hpp"
#include "pool/instructions.hpp"

namespace vmr::mcp {

McpToolOutput tool_execute_flash_loan(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_execute_multihop(const McpEndpoint& endpoint, const Json* arguments);

// The most hops execute_multihop sends.
inline constexpr size_t kToolMaxRouteHops = 4;

// The slippage execute_multihop allows below the route's quote when the call names no minimum.
inline constexpr uint64_t kToolRouteSlippageBps = 50;

// execute_multihop's layout under the multi-hop tag. For n hops: accounts pool_i (w), vault0_i
// (w), vault1_i (w) for each hop in route order, then user_input (w), user_output (w), user (s),
// token_program (-) (3n + 4 in all); data (33 + n bytes): tag, amount_in u64, min_out u64,
// deadline i64 always 0, u8 n, one direction byte per hop (0: token0 in, 1: token1 in).
// Errors, with the record left empty: InvalidHopCount for more than 4 hops, then
// DirectionsMismatch when `directions` does not hold one byte per hop.
Result<void> tool_multihop_ix(Instruction& ix, const Pubkey& program_id,
                              std::span<const RouteHop> hops, const Pubkey& user_input,
                              const Pubkey& user_output, const Pubkey& user,
                              const Pubkey& token_program, uint64_t amount_in, uint64_t min_out,
                              std::span<const uint8_t> directions);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> flashroute_tools();

}  // namespace vmr::mcp
