// Tools that create two-token pools and trade with them: create_pool, execute_swap,
// add_liquidity, remove_liquidity and add_liquidity_single. Each checks its arguments in a fixed
// order, loads the call's signer, reads the pool where it needs the pool's keys, and sends one
// instruction (or only simulates it when "dry_run" is true).
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/instruction.hpp"
#include "mcp/tool_args.hpp"

namespace vmr::mcp {

McpToolOutput tool_create_pool(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_execute_swap(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_add_liquidity(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_remove_liquidity(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_add_liquidity_single(const McpEndpoint& endpoint, const Json* arguments);

// The slippage tolerance execute_swap applies when the call names no "min_out".
inline constexpr uint64_t kToolDefaultSlippageBps = 50;

// The tools' own layouts under the pool commands' tags; the other three send the pool family's.

// create_pool. Accounts: pool (w), mint0 (-), mint1 (-), payer (s, w), system_program (-).
// Data (17 bytes): tag 0xF2B9E4D1C8A7E3F9, amp u64, u8 bump of the pool address.
void tool_create_pool_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& mint0, const Pubkey& mint1, const Pubkey& payer,
                         const Pubkey& system_program, uint64_t amp, uint8_t bump);

// add_liquidity_single: the side travels only in the accounts. Accounts: pool (w), side_vault (w),
// lp_mint (w), user_side_token (w), user_lp (w), user (s), token_program (-). Data (24 bytes):
// tag 0x51C98B4E3C2E12E6, amount u64, min_lp u64.
void tool_add_liquidity_single_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                  const Pubkey& side_vault, const Pubkey& lp_mint,
                                  const Pubkey& user_side_token, const Pubkey& user_lp,
                                  const Pubkey& user, const Pubkey& token_program, uint64_t amount,
                                  uint64_t min_lp);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> pool_trading_tools();

}  // namespace vmr::mcp
