// The tool list the coding agent offers the model: the seven local tools and the remote tools of
// the product's MCP server (and, for a registry run, of one registered agent's server). By
// default the remote tools are not offered one by one: a single meta-tool, `velmor`, carries a
// catalog of their names, and the model names the remote tool in its arguments; in full-schema
// mode every remote tool is offered with its own schema.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent/mcp_client.hpp"
#include "core/settings.hpp"

namespace vmr::agent {

// The service URL (VELMOR_SERVICE_URL) followed by "/mcp".
std::string default_mcp_server_url(const Settings& settings);

struct AgentTools {
  std::string tools_json;       // the `tools` member of the model's requests
  std::vector<McpTool> remote;  // the remote tools, the default server's first
};

// The credential for an MCP server: the product's key for its own server (the default one), none
// for any other, so that a registered agent's operator never receives the user's key.
std::optional<std::string_view> mcp_key_for(const Settings& settings, std::string_view server_url,
                                            std::string_view key);

// Lists the remote tools when `mcp_on` and `key` is not empty (the default server, then the
// extra one, each with mcp_key_for), prints one line on standard error for each server's outcome,
// and builds the tools JSON text: the local schemas alone when there is no remote tool (or the text
// cannot be built), else the local ones followed by every remote schema (`full_schemas`) or by the
// meta-tool.
AgentTools assemble_agent_tools(const Settings& settings, std::string_view key, bool mcp_on,
                                bool full_schemas, std::optional<std::string_view> extra_server_url,
                                std::string_view label);

// The server of the first listed tool named `name` (the default server when that tool's URL is
// empty); none when no tool of that name was listed.
std::optional<std::string> mcp_server_url(const Settings& settings,
                                          const std::vector<McpTool>& tools, std::string_view name);

// The description of the meta-tool: what it is for, then "- <name>: <first line of the
// description, at most 110 bytes>\n" for each remote tool.
std::string mcp_tool_catalog(const std::vector<McpTool>& tools);

// The meta-tool's schema, {"type":"function","function":{"name":"velmor",...}}.
std::string velmor_meta_tool_schema(const std::vector<McpTool>& tools);

}  // namespace vmr::agent
