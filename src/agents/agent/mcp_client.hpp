// The coding agent's client of remote MCP (Model Context Protocol) servers over HTTP: JSON-RPC 2.0
// requests `tools/list` and `tools/call`, each one POST through core's curl routine, with the API
// key as a bearer token (on curl's standard input, never its command line) where one is given:
// the product's key goes to the product's own server only. A server may answer with the JSON
// reply itself or with an event stream that carries it (Streamable HTTP). Texts from the server
// reach the model as they came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent/tool_result.hpp"
#include "core/error.hpp"
#include "core/json_util.hpp"
#include "core/settings.hpp"

namespace vmr::agent {

// One remote tool as the model is offered it.
struct McpTool {
  std::string server_url;  // the server it was listed from
  std::string name;
  std::string description;  // empty when the server gave none
  // {"type":"function","function":{"name":...,"description":...,"parameters":...}}, the
  // parameters being the tool's input schema as the server wrote it.
  std::string schema;
};

// POSTs `body` to `url`, with `key` as a bearer token when one is given (none: no Authorization
// header), within `timeout_ms` and `reply_cap` bytes of reply, and gives the HTTP status and the
// JSON-RPC reply: the body itself, or, for an event stream, the data of its event that answers the
// request. CurlFailed when the key does not fit the header (512 bytes), curl cannot run or fails,
// or the reply is too long; BadShape when nothing came back. The CA file is that of `settings`.
Result<HttpReply> mcp_exchange(const Settings& settings, std::optional<std::string_view> key,
                               std::string_view url, std::string_view body, uint32_t timeout_ms,
                               size_t reply_cap);

// mcp_exchange with the key, a minute at most and 4 MiB of reply at most, its JSON-RPC reply
// alone: the HTTP status is not examined.
Result<std::string> mcp_post(const Settings& settings, std::optional<std::string_view> key,
                             std::string_view url, std::string_view body);

// The server's tools (`tools/list`); an empty list on any failure.
std::vector<McpTool> mcp_list_tools(const Settings& settings, std::optional<std::string_view> key,
                                    std::string_view url);

// Calls the tool `name` with the JSON text `arguments` (blank: {}). The result's text is the
// reply's text contents joined with line feeds ("(no content)" when there are none), not ok when
// the server flags the result as an error; failures are results that say what went wrong.
ToolResult mcp_call_tool(const Settings& settings, std::optional<std::string_view> key,
                         std::string_view url, std::string_view name, std::string_view arguments);

// `text` as a JSON string literal, quotes included.
std::string json_quote_string(std::string_view text);

// `value` as compact JSON text, members in their order.
std::string json_stringify_value(const OrderedJson& value);

}  // namespace vmr::agent
