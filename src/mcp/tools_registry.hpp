// The pool registry tools: create the registry, record and remove pools, hand its authority over,
// and list registry accounts. They send the `registry` commands' instructions unchanged, always
// against the registry's program address (the family's derive_registry_pda) rather than an
// address the caller names.
#pragma once

#include "mcp/tool_args.hpp"

namespace vmr::mcp {

McpToolOutput tool_init_registry(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_register_pool(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_unregister_pool(const McpEndpoint& endpoint, const Json* arguments);
// "step": 0 initiates (with "new_authority"), 1 completes (the signer is the new authority),
// 2 cancels.
McpToolOutput tool_transfer_registry_authority(const McpEndpoint& endpoint, const Json* arguments);
// The registry accounts of the program (magic "REGISTRY" at byte 0), "limit" of them (default 20,
// 1 to 100); the pools they list are not decoded.
McpToolOutput tool_list_registered_pools(const McpEndpoint& endpoint, const Json* arguments);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> registry_tools();

}  // namespace vmr::mcp
