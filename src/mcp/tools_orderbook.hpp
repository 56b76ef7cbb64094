// The tool server's order-book tools: one report of a book and its live orders, and the four
// transactions of the `orderbook` commands (create a book, place, cancel and fill an order), built
// with the same instruction builders. Refusals are reply texts.
#pragma once

#include "mcp/tool_args.hpp"

namespace vmr::mcp {

McpToolOutput tool_get_orderbook(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_init_orderbook(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_place_order(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_cancel_order(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_fill_order(const McpEndpoint& endpoint, const Json* arguments);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> orderbook_tools();

}  // namespace vmr::mcp
