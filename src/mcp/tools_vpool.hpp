// The virtual-pool query tools: get_vpool (one slot in detail), list_vpools (the launches still on
// their curve) and get_vpool_stats (the global account's counters). All three read the one global
// virtual-pool account and answer every outcome, refusals included, as reply text.
#pragma once

#include <optional>
#include <string_view>

#include "core/accounts/vpool_account.hpp"
#include "mcp/tool_args.hpp"

namespace vmr::mcp {

McpToolOutput tool_get_vpool(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_list_vpools(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_get_vpool_stats(const McpEndpoint& endpoint, const Json* arguments);

// An integer argument of the query tools: a JSON integer, or a JSON string holding a signed
// decimal 64-bit integer; absent otherwise.
std::optional<int64_t> get_vpool_int_or_text_arg(const Json* arguments, std::string_view name);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> vpool_tools();

}  // namespace vmr::mcp
