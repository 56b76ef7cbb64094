// Tools that create and trade with N-token pools (2 to 8 tokens): create_npool, swap_npool,
// add_liquidity_npool and remove_liquidity_npool. Lists of mints and amounts come as
// comma-separated text or as JSON arrays. Each loads the call's signer and sends one instruction
// (or only simulates it when "dry_run" is true); the pool family's N-pool builders give the
// layouts, which the tools send unchanged.
#pragma once

#include "mcp/tool_args.hpp"

namespace vmr::mcp {

McpToolOutput tool_create_npool(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_swap_npool(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_add_liquidity_npool(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_remove_liquidity_npool(const McpEndpoint& endpoint, const Json* arguments);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> pool_npool_tools();

}  // namespace vmr::mcp
