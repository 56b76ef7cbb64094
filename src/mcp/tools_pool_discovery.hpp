// The read-only tools that find pools and price trades: the two-token pool listing by TVL, the
// search for a mint pair, the pool address of a mint, the swap quote, and the N-token pool report
// and listing. Every failure is reply text.
#pragma once

#include "mcp/tool_args.hpp"

namespace vmr::mcp {

// Two-token pools with liquidity under the built-in default program id (whatever id the server
// was given), largest TVL first.
McpToolOutput tool_list_pools(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_find_pool(const McpEndpoint& endpoint, const Json* arguments);
// Pure derivation: no RPC request.
McpToolOutput tool_derive_pool_pda(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_swap_quote(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_get_npool(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_list_npools(const McpEndpoint& endpoint, const Json* arguments);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> pool_discovery_tools();

}  // namespace vmr::mcp
