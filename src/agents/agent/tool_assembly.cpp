/*
 * Turns the listings of one or two MCP servers into the `tools` JSON text of a model request, and
 * later maps a tool's name back to the server to call. assemble_agent_tools fetches the listings,
 * puts them in one vector and hands it to build_tools_json, which splices text into the array of
 * local schemas without parsing it. That vector also feeds the catalog and mcp_server_url, so its
 * order decides what the model reads first and which server wins a name listed twice. No state is
 * kept here between calls.
 */
#include "agents/agent/tool_assembly.hpp"

#include <iterator>
#include <new>

#include "agents/agent/local_tools.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"

namespace vmr::agent {
namespace {

constexpr std::string_view kCatalogIntro =
    "Call an Velmor platform tool (Solana + EVM chain reads, AMM pools and quotes, token search, "
    "bridge quotes, program discovery, transaction builders). Set `tool` to one of the names "
    "below and `args` to that tool's arguments. If the arguments are wrong the error names the "
    "exact problem — read it and retry. Available tools:\n";
// Only `tool` is required, so the model may leave `args` out.
constexpr std::string_view kMetaToolParameters =
    R"({"type":"object","properties":{"tool":{"type":"string","description":"the Velmor tool name"},)"
    R"("args":{"type":"object","description":"arguments for that tool"}},"required":["tool"]})";
constexpr size_t kCatalogLineCap = 110;

// Drops the closing bracket of the local array, appends the remote part and closes it again. The
// comma before that part is unconditional, so the local array must hold at least one schema.
std::string build_tools_json(const std::vector<McpTool>& remote, bool full_schemas) {
  if (remote.empty()) return std::string(kLocalToolSchemas);
  const std::string_view local = trim(kLocalToolSchemas, " \t\r\n");
  if (!local.starts_with('[') || !local.ends_with(']')) return std::string(kLocalToolSchemas);
  std::string json(local.substr(0, local.size() - 1));
  if (full_schemas) {
    for (const McpTool& tool : remote) {
      json += ',';
      // Inserted as it stands, so each schema must be one complete JSON value.
      json += tool.schema;
    }
  } else {
    json += ',';
    json += velmor_meta_tool_schema(remote);
  }
  json += ']';
  return json;
}

}  // namespace

std::string default_mcp_server_url(const Settings& settings) {
  return settings.service_address("/mcp");
}

std::string mcp_tool_catalog(const std::vector<McpTool>& tools) {
  std::string catalog(kCatalogIntro);
  for (const McpTool& tool : tools) {
    catalog += "- ";
    catalog += tool.name;
    if (!tool.description.empty()) {
      catalog += ": ";
      // The first line is taken before the cut, so a line break in a description cannot split its
      // catalog entry.
      catalog += utf8_prefix(first_line(tool.description), kCatalogLineCap);
    }
    catalog += '\n';
  }
  return catalog;
}

std::string velmor_meta_tool_schema(const std::vector<McpTool>& tools) {
  // The catalog is plain text with line breaks and must be quoted; the parameters are JSON already
  // and go in raw.
  return R"({"type":"function","function":{"name":"velmor","description":)" +
         json_quote_string(mcp_tool_catalog(tools)) + R"(,"parameters":)" +
         std::string(kMetaToolParameters) + "}}";
}

std::optional<std::string_view> mcp_key_for(const Settings& settings, std::string_view server_url,
                                            std::string_view key) {
  // The whole text is compared: the default URL with a query added counts as another server and
  // gets no key.
  if (server_url == default_mcp_server_url(settings)) return key;
  return std::nullopt;
}

std::optional<std::string> mcp_server_url(const Settings& settings,
                                          const std::vector<McpTool>& tools,
                                          std::string_view name) {
  for (const McpTool& tool : tools) {
    if (tool.name != name) continue;
    return tool.server_url.empty() ? default_mcp_server_url(settings) : tool.server_url;
  }
  return std::nullopt;
}

AgentTools assemble_agent_tools(const Settings& settings, std::string_view key, bool mcp_on,
                                bool full_schemas, std::optional<std::string_view> extra_server_url,
                                std::string_view label) {
  AgentTools tools;
  // Without a key no server is asked, not even the extra one, and nothing is printed.
  if (mcp_on && !key.empty()) {
    tools.remote = mcp_list_tools(settings, key, default_mcp_server_url(settings));
    if (extra_server_url) {
      std::vector<McpTool> extra = mcp_list_tools(
          settings, mcp_key_for(settings, *extra_server_url, key), *extra_server_url);
      if (!extra.empty()) {
        eprint("  + {} '{}' agent tools\n", extra.size(), sanitize_outside_line(label));
        tools.remote.insert(tools.remote.end(), std::make_move_iterator(extra.begin()),
                            std::make_move_iterator(extra.end()));
      } else {
        eprint("  ! '{}' agent tools unavailable at {} — continuing without them\n",
               sanitize_outside_line(label), sanitize_outside_line(redact_url(*extra_server_url)));
      }
    }
    if (tools.remote.empty()) {
      stderr_write("  ! Velmor MCP tools unavailable — continuing with local tools only\n");
    } else {
      // Counts the merged list: 5 tools of the default server and 2 of the extra one print as 7.
      eprint("  + {} Velmor MCP tools{}\n", tools.remote.size(),
             full_schemas ? " (full schemas)" : "");
    }
  }
  try {
    tools.tools_json = build_tools_json(tools.remote, full_schemas);
  } catch (const std::bad_alloc&) {
    tools.tools_json = std::string(kLocalToolSchemas);
  }
  return tools;
}

}  // namespace vmr::agent
