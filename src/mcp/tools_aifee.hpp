// The AI fee tools: create a pool's AI fee manager, push a fee, set the fee bounds. They send the
// `aifee` commands' tags in the tools' own form: no AI fee account (the pool and the user only)
// and 64-bit fees. No fee is bounded here; the program enforces its bounds.
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/instruction.hpp"
#include "mcp/tool_args.hpp"

namespace vmr::mcp {

// Init, the tools' form. Accounts: pool (w), user (s). Data: the tag.
void tool_init_ai_fee_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                         const Pubkey& user);
// Update, the tools' form. Accounts: pool (w), user (s). Data (16 bytes): tag; fee bps u64 at 8.
void tool_update_ai_fee_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                           const Pubkey& user, uint64_t fee_bps);
// Config, the tools' form. Accounts: pool (w), user (s). Data (24 bytes): tag; minimum fee bps
// u64 at 8; maximum fee bps u64 at 16.
void tool_config_ai_fee_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                           const Pubkey& user, uint64_t min_fee, uint64_t max_fee);

McpToolOutput tool_init_ai_fee(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_update_ai_fee(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_config_ai_fee(const McpEndpoint& endpoint, const Json* arguments);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> aifee_tools();

}  // namespace vmr::mcp
