/*
 * Speaks JSON-RPC with an MCP server, turning each listing or tool call into one POST and its
 * reply into plain data for the agent. Both public operations go through mcp_post to mcp_exchange,
 * which builds the curl request and reduces an event stream to the one message that answers. JSON
 * text is assembled by hand from quoted pieces, so the arguments and schemas of tools keep their
 * member order. Listing drops whatever it can't use, while calling turns failures into result
 * texts. No state is kept between calls.
 */
#include "agents/agent/mcp_client.hpp"

#include <array>
#include <new>

#include "core/crypto.hpp"
#include "core/curl_request.hpp"
#include "core/strings.hpp"

namespace vmr::agent {
namespace {

constexpr uint32_t kMcpTimeoutMs = 60000;
constexpr size_t kMcpReplyCap = 4 * 1024 * 1024;
constexpr size_t kMcpBearerHeaderCap = 512;
// Streamable HTTP servers answer a POST with JSON or with an event stream, and refuse (406) a
// client that does not take both.
constexpr std::string_view kAccept = "Accept: application/json, text/event-stream";
constexpr std::string_view kNoParameters = R"({"type":"object","properties":{}})";

// Strings and keys go through json_quote_string at every depth, so text is escaped here as it is
// in the requests; dump() is left with scalars such as numbers, booleans and null.
void write_value(std::string& out, const OrderedJson& value) {
  switch (value.type()) {
    case OrderedJson::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        out += json_quote_string(key);
        out += ':';
        write_value(out, member);
      }
      out += '}';
      break;
    }
    case OrderedJson::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        write_value(out, element);
      }
      out += ']';
      break;
    }
    case OrderedJson::value_t::string:
      out += json_quote_string(value.get_ref<const std::string&>());
      break;
    default:
      out += value.dump();
  }
}

// Whether a reply is an event stream rather than JSON: its first line is a field of one.
bool is_event_stream(std::string_view body) {
  // The content type is not consulted. A JSON object or array starts with a brace or bracket, so
  // it can't match one of these prefixes, and an HTML page goes on to fail as JSON.
  const std::string_view line = first_line(body);
  return line.starts_with("event:") || line.starts_with("data:") || line.starts_with("id:") ||
         line.starts_with("retry:") || line.starts_with(':');
}

// The data of each event of a stream, its "data" lines joined with line feeds.
std::vector<std::string> event_data(std::string_view body) {
  std::vector<std::string> events;
  std::string data;
  bool has_data = false;
  while (true) {
    const size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    // With CRLF line ends a blank line arrives as a lone carriage return; unless it is removed,
    // the event would not end there.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) {
      if (has_data) events.push_back(std::move(data));
      // A moved-from string holds an unspecified value, so it is cleared before the next event
      // appends to it.
      data.clear();
      has_data = false;
    } else if (line.starts_with("data")) {
      std::string_view value = line.substr(4);
      // The field name must be exactly "data": "data" alone counts as an empty value, while
      // "database: x" is ignored. Only one space after the colon goes, so "data:  x" gives " x".
      if (value.empty() || value.starts_with(':')) {
        if (!value.empty()) value.remove_prefix(1);
        if (value.starts_with(' ')) value.remove_prefix(1);
        if (has_data) data += '\n';
        data.append(value);
        has_data = true;
      }
    }
    // Tested after the line is handled, so that a last line without a line feed still counts.
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  // A stream that stops without a closing blank line still yields its last event.
  if (has_data) events.push_back(std::move(data));
  return events;
}

// The JSON-RPC answer a stream carries: the first event that is a response (an object with a
// "result" or an "error"); else the last event, whatever it holds.
std::string answer_of_stream(std::string_view body) {
  std::vector<std::string> events = event_data(body);
  for (auto& data : events) {
    auto message = json_parse_ordered(data);
    if (message && message->is_object() &&
        (message->contains("result") || message->contains("error"))) {
      return std::move(data);
    }
  }
  // The fallback leaves it to the caller to report an odd event; an empty string becomes BadShape
  // in mcp_exchange.
  return events.empty() ? std::string() : std::move(events.back());
}

ToolResult call_tool(const Settings& settings, std::optional<std::string_view> key,
                     std::string_view url, std::string_view name, std::string_view arguments) {
  const std::string tool(name);
  std::string_view args = arguments;
  // Trimming only decides whether the text is blank. Other arguments are sent untrimmed, as white
  // space around a JSON value is allowed.
  if (trim(arguments, " \t\r\n").empty()) {
    args = "{}";
  } else if (!json_parse_ordered(arguments)) {
    // Placed in the request as it is, a text that is not one JSON value could reshape the request
    // around it.
    return tool_failure(tool +
                        ": arguments were not valid JSON. Received: " + std::string(arguments));
  }
  std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":)";
  body += json_quote_string(name);
  body += R"(,"arguments":)";
  body += args;
  body += "}}";

  auto reply = mcp_post(settings, key, url, body);
  if (!reply) {
    return tool_failure("mcp: " + tool + " call failed: " + std::string(error_name(reply.error())));
  }
  auto message = json_parse_ordered(*reply);
  if (!message) return tool_failure("mcp: " + tool + " returned unparseable JSON");
  if (!message->is_object()) return tool_failure("mcp: response was not an object");
  // Looked at before "result", so a reply with both is a rejection. An error that is not an
  // object, such as "x", gives "unknown error".
  if (auto error = message->find("error"); error != message->end()) {
    std::string why = "unknown error";
    if (error->is_object()) {
      if (auto m = error->find("message"); m != error->end() && m->is_string()) {
        why = m->get<std::string>();
      }
    }
    return tool_failure("mcp: " + tool + " rejected: " + why);
  }
  auto result = message->find("result");
  if (result == message->end()) return tool_failure("mcp: response had no result");
  if (!result->is_object()) return tool_failure("mcp: result was not an object");

  std::string text;
  // A flag rather than text.empty(), so that an empty first part still gets its separator: "" and
  // "a" give "\na".
  bool first = true;
  if (auto content = result->find("content"); content != result->end() && content->is_array()) {
    for (const auto& item : *content) {
      if (!item.is_object()) continue;
      auto t = item.find("text");
      if (t == item.end() || !t->is_string()) continue;
      if (!first) text += '\n';
      first = false;
      text += t->get_ref<const std::string&>();
    }
  }
  if (text.empty()) text = "(no content)";
  auto is_error = result->find("isError");
  // Only a boolean true marks a failure; the string "true" leaves the result ok.
  const bool flagged = is_error != result->end() && is_error->is_boolean() && is_error->get<bool>();
  return {std::move(text), !flagged};
}

}  // namespace

std::string json_quote_string(std::string_view text) {
  std::string out = "\"";
  json_write_escaped(out, text);
  out += '"';
  return out;
}

std::string json_stringify_value(const OrderedJson& value) {
  std::string out;
  write_value(out, value);
  return out;
}

// Whatever the server's form of answer, the caller gets one JSON text with the HTTP status beside
// it. The key is copied into a stack buffer and then a header, and each is wiped once it has been
// used.
Result<HttpReply> mcp_exchange(const Settings& settings, std::optional<std::string_view> key,
                               std::string_view url, std::string_view body, uint32_t timeout_ms,
                               size_t reply_cap) {
  CurlRequest request = curl_request_for(settings);
  request.method = "POST";
  request.url = std::string(url);
  request.headers = {"Content-Type: application/json", std::string(kAccept)};
  if (key) {
    std::array<char, kMcpBearerHeaderCap> buf{};
    auto bearer = format_bearer_header(buf, *key);
    if (!bearer) return fail(Error::CurlFailed);
    request.headers.emplace_back(*bearer);
    secure_wipe(buf.data(), buf.size());
  }
  request.body = std::string(body);
  request.connect_timeout_ms = timeout_ms;
  request.total_timeout_ms = timeout_ms;
  // The reply and curl's status line after it.
  request.max_reply = reply_cap + 16;
  auto reply = curl_request(request);
  if (key) {
    // Relies on the bearer header being the last one added: a header appended after it would be
    // wiped in its place. This comes before the reply is examined, so a failed request is covered
    // too.
    std::string& header = request.headers.back();
    secure_wipe(header.data(), header.size());
  }
  if (!reply) return fail(Error::CurlFailed);
  if (reply->body.empty()) return fail(Error::BadShape);
  if (!is_event_stream(reply->body)) return std::move(*reply);
  std::string answer = answer_of_stream(reply->body);
  if (answer.empty()) return fail(Error::BadShape);
  return HttpReply{std::move(answer), reply->status};
}

// Dropping the status means a 502 with an HTML page is noticed only when the caller fails to parse
// it.
Result<std::string> mcp_post(const Settings& settings, std::optional<std::string_view> key,
                             std::string_view url, std::string_view body) {
  auto reply = mcp_exchange(settings, key, url, body, kMcpTimeoutMs, kMcpReplyCap);
  if (!reply) return fail(reply.error());
  return std::move(reply->body);
}

std::vector<McpTool> mcp_list_tools(const Settings& settings, std::optional<std::string_view> key,
                                    std::string_view url) {
  std::vector<McpTool> tools;
  auto reply = mcp_post(settings, key, url, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  if (!reply) return tools;
  auto message = json_parse_ordered(*reply);
  if (!message || !message->is_object()) return tools;
  auto result = message->find("result");
  if (result == message->end() || !result->is_object()) return tools;
  auto list = result->find("tools");
  if (list == result->end() || !list->is_array()) return tools;
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    auto name = item.find("name");
    if (name == item.end() || !name->is_string()) continue;
    // Inside the loop, so that running out of memory on one tool costs that tool and not those
    // already listed.
    try {
      McpTool tool;
      tool.server_url = std::string(url);
      tool.name = name->get<std::string>();
      if (auto d = item.find("description"); d != item.end() && d->is_string()) {
        tool.description = d->get<std::string>();
      }
      auto input = item.find("inputSchema");
      // A missing inputSchema gets kNoParameters; one that is present is written back whatever its
      // type, so [true,null,1.5] stays an array.
      tool.schema =
          R"({"type":"function","function":{"name":)" + json_quote_string(tool.name) +
          R"(,"description":)" + json_quote_string(tool.description) + R"(,"parameters":)" +
          (input != item.end() ? json_stringify_value(*input) : std::string(kNoParameters)) + "}}";
      tools.push_back(std::move(tool));
    } catch (const std::bad_alloc&) {
      // A tool whose texts cannot be built is left out.
    }
  }
  return tools;
}

// Keeps std::bad_alloc from reaching the agent: call_tool builds several strings of a size the
// server or model decides. The fallback text is short and fixed.
ToolResult mcp_call_tool(const Settings& settings, std::optional<std::string_view> key,
                         std::string_view url, std::string_view name, std::string_view arguments) {
  try {
    return call_tool(settings, key, url, name, arguments);
  } catch (const std::bad_alloc&) {
    return tool_failure("mcp: call failed");
  }
}

}  // namespace vmr::agent
