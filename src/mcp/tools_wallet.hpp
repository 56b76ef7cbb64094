// The tool server's wallet tools: a wallet's SOL and token balances, its portfolio counts, its LP
// positions in the protocol's pools, and the associated token account of a wallet and a mint. All
// four only read; refusals and failed reads are reply texts.
#pragma once

#include "mcp/tool_args.hpp"

namespace vmr::mcp {

McpToolOutput tool_get_balance(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_get_portfolio(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_get_lp_positions(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_derive_ata(const McpEndpoint& endpoint, const Json* arguments);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> wallet_tools();

}  // namespace vmr::mcp
