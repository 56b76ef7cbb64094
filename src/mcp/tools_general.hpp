// The general tools, which concern no single pool: the topic explainer (shared with the advisor),
// the current slot, the server's configuration, the program account and the known-token table.
#pragma once

#include <string_view>

#include "mcp/tool_args.hpp"

namespace vmr::mcp {

// The glossary text of the first topic key (il, tvl, amp, stableswap, lp, slippage, farming,
// vpool, ml, governance, in that order) found anywhere in the first 64 bytes of `topic`, compared
// after lower-casing ASCII letters; the fallback text naming the keys when none is. Never empty;
// the view is static text.
std::string_view advisor_explain_topic(std::string_view topic);

McpToolOutput tool_explain(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_get_slot(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_get_config(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_get_program_info(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_list_known_tokens(const McpEndpoint& endpoint, const Json* arguments);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> general_tools();

}  // namespace vmr::mcp
