// The tool server's fixed set of 112 tools: the table that maps a tool name to its handler, and
// the tool list document that "tools/list" returns. Both come from one list of rows (name,
// description, input schema, handler) in document order, which this table puts together from the
// rows each tool group exports beside its handlers (tools_<group>.cpp), once, on first use;
// nothing is registered at run time.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "mcp/tool_args.hpp"

namespace vmr::mcp {

inline constexpr size_t kMcpToolCount = 112;
inline constexpr size_t kMcpToolNameMin = 7;
inline constexpr size_t kMcpToolNameMax = 27;

// The rows in document order.
std::span<const McpTool> mcp_tools();

// The handler of a tool name: exact, case-sensitive match; no trimming, prefixes or aliases.
// Names shorter than 7 or longer than 27 bytes are refused without looking at the table.
ToolHandler find_mcp_tool(std::string_view name);

// The lookup's index: tool names sorted by byte length (document order among equal lengths), and
// for each length 0..27 the index of the first name at least that long.
std::span<const std::string_view, kMcpToolCount> mcp_tool_keys();
std::span<const uint32_t, kMcpToolNameMax + 1> mcp_tool_first_index();

// The JSON array of the 112 tool objects ({"name","description","inputSchema"}), on one line.
const std::string& mcp_tool_list_document();

// The handler of every tool this build does not carry yet: an ordinary reply saying so.
McpToolOutput tool_not_available(const McpEndpoint& endpoint, const Json* arguments);
inline constexpr std::string_view kToolNotAvailableText =
    "This tool is not available in this build of vmr yet.";

}  // namespace vmr::mcp
