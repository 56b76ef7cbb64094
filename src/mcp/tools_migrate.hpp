// The read-only migration tools of the tool server: the list of migration pools and the report
// of one.
#pragma once

#include "mcp/tool_args.hpp"

namespace vmr::mcp {

// "list_migrations": every migration pool of the program, one short entry each ("limit").
McpToolOutput tool_list_migrations(const McpEndpoint& endpoint, const Json* arguments);
// "get_migration": one migration pool in full ("address").
McpToolOutput tool_get_migration(const McpEndpoint& endpoint, const Json* arguments);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> migrate_tools();

}  // namespace vmr::mcp
