/*
 * Serves MCP over a pair of file descriptors, one JSON-RPC message per line, with replies on
 * stdout and log lines on stderr. run_mcp_command settles the endpoint (network, URL, program,
 * settings) and hands it to serve_mcp, which gathers bytes into lines. Each line goes through
 * handle_request, where the method name picks a reply built by one of the line builders and sent
 * through the McpReplyWriter. Failures come back as Result<void> to finish_line, which logs them
 * so that the next line is still read. No protocol state is kept between lines: a tools/call is
 * answered whether or not an initialize came before it.
 */
#include "mcp/server.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/config.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/self_exe.hpp"
#include "core/settings.hpp"
#include "mcp/mcp.hpp"
#include "mcp/tool_table.hpp"

namespace vmr::mcp {
namespace {

// These codes are for messages that cannot be dispatched or whose params are malformed. An unknown
// tool or a failing handler is reported inside a result instead, see send_mcp_tool_error.
constexpr int32_t kParseError = -32700;
constexpr int32_t kInvalidRequest = -32600;
constexpr int32_t kMethodNotFound = -32601;
constexpr int32_t kInvalidParams = -32602;

// A handler's error is rendered into this many bytes at most.
constexpr size_t kHandlerErrorMax = 256;

constexpr std::string_view kReplyStart = R"({"jsonrpc":"2.0","id":)";

// Leaves the JSON object open right after the id, so each builder continues with a comma and its
// own member, then adds the closing braces and the newline that ends the message.
std::string reply_start(const Json* id) {
  std::string line(kReplyStart);
  write_mcp_id(line, id);
  return line;
}

// Log lines carry text from the client (method and tool names, tool errors that quote arguments):
// each is one line with everything the escaper does not show escaped, so nothing of it reaches the
// terminal raw. A name the client sent is a word shown back: one that holds a key or an address
// is shown as shown_word shows it.
void log_line(std::string_view text) { stderr_write("[MCP] " + escape_control_bytes(text) + "\n"); }
// Only the client's part passes through shown_word; the prefix is the server's own text. log_line
// then escapes the joined line.
void log_client_text(std::string_view prefix, std::string_view client_text) {
  log_line(std::string(prefix) + shown_word(client_text));
}

// An integer id within the signed 64-bit range, if the id is one.
std::optional<int64_t> integer_id(const Json* id) {
  if (id == nullptr) return std::nullopt;
  if (id->is_number_unsigned()) {
    uint64_t u = id->get<uint64_t>();
    // The parser stores non-negative integers as unsigned, so the range is checked before the
    // cast: 9223372036854775807 passes, while 9223372036854775808 would turn negative and counts
    // as no integer id.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (id->is_number_integer()) return id->get<int64_t>();
  return std::nullopt;
}

// The pointer refers into the object and is valid only while that object lives. An absent member
// gives nullptr, but an explicit JSON null gives a pointer, so a ping with "id": null is answered
// and one without an id is not.
const Json* member(const Json& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

Result<void> send_mcp_error(const McpReplyWriter& out, const Json* id, int32_t code,
                            std::string_view message) {
  // The log line is written only after the reply went out; when the write fails, finish_line logs
  // that failure instead.
  if (auto r = out(mcp_error_line(id, code, message)); !r) return r;
  log_line("-> error: " + std::string(message));
  return {};
}

Result<void> send_mcp_tool_result(const McpReplyWriter& out, const Json* id, std::string_view text,
                                  bool is_error) {
  return out(mcp_tool_result_line(id, text, is_error));
}

// A tool failure travels as an ordinary result with isError set, not as a JSON-RPC error member,
// so the client receives the text as the tool's output.
Result<void> send_mcp_tool_error(const McpReplyWriter& out, const Json* id, std::string_view text) {
  if (auto r = send_mcp_tool_result(out, id, text, true); !r) return r;
  log_line("-> tool error: " + std::string(text));
  return {};
}

// A handler that runs out of memory fails like one that returns OutOfMemory.
McpToolOutput run_handler(ToolHandler handler, const McpEndpoint& endpoint, const Json* arguments) {
  try {
    return handler(endpoint, arguments);
  } catch (const std::bad_alloc&) {
    // Caught here rather than in finish_line so that the client still gets a tool error reply;
    // finish_line would only log it.
    return fail(Error::OutOfMemory);
  }
}

Result<void> handle_tools_call(const Json& request, const Json* id, const McpEndpoint& endpoint,
                               const McpReplyWriter& out) {
  const Json* params = member(request, "params");
  if (params == nullptr) return send_mcp_error(out, id, kInvalidParams, "Missing params");
  if (!params->is_object()) {
    return send_mcp_error(out, id, kInvalidParams, "params must be an object");
  }
  const Json* name = member(*params, "name");
  if (name == nullptr) return send_mcp_error(out, id, kInvalidParams, "Missing params.name");
  if (!name->is_string()) {
    return send_mcp_error(out, id, kInvalidParams, "params.name must be a string");
  }
  const Json* arguments = member(*params, "arguments");
  // Arguments of another type, such as an array, are treated like absent ones, so a handler sees
  // either an object or nullptr.
  if (arguments != nullptr && !arguments->is_object()) arguments = nullptr;

  // This refers into the parsed request, which handle_request keeps alive until the call returns.
  const std::string& tool = name->get_ref<const std::string&>();
  // Logged before the lookup so that names of unknown tools show up in the log too.
  log_client_text("Tool call: ", tool);
  ToolHandler handler = find_mcp_tool(tool);
  if (handler == nullptr) return send_mcp_tool_error(out, id, "Unknown tool");

  McpToolOutput output = run_handler(handler, endpoint, arguments);
  if (!output) {
    std::string text = "Tool handler error: " + std::string(error_name(output.error()));
    // A text over the limit is replaced as a whole, not cut.
    if (text.size() > kHandlerErrorMax) text = "Internal error";
    return send_mcp_tool_error(out, id, text);
  }
  // Here the handler itself succeeded but marked its output as an error; its own text is passed on
  // without the prefix used above.
  if (output->is_error) return send_mcp_tool_error(out, id, output->text);
  if (auto r = send_mcp_tool_result(out, id, output->text, false); !r) return r;
  log_line("-> tool result (" + std::to_string(output->text.size()) + " bytes)");
  return {};
}

// Used both for text that does not parse and for lines longer than the buffer. No id could be read
// in either case, so the reply carries null, and the log gets the length but not the content.
Result<void> send_parse_error(const McpReplyWriter& out, size_t line_length) {
  log_line("Parse error on line (" + std::to_string(line_length) + " bytes)");
  return send_mcp_error(out, nullptr, kParseError, "Parse error");
}

Result<void> handle_request(std::string_view line, const McpEndpoint& endpoint,
                            const McpReplyWriter& out) {
  auto parsed = json_parse(line);
  if (!parsed) return send_parse_error(out, line.size());
  const Json& request = *parsed;
  // A JSON-RPC batch is an array, so it is refused here as a whole with a single error.
  if (!request.is_object()) {
    return send_mcp_error(out, nullptr, kInvalidRequest, "Invalid request: not an object");
  }
  const Json* method_value = member(request, "method");
  if (method_value == nullptr) {
    return send_mcp_error(out, nullptr, kInvalidRequest, "Missing method field");
  }
  if (!method_value->is_string()) {
    return send_mcp_error(out, nullptr, kInvalidRequest, "Method must be a string");
  }
  const std::string& method = method_value->get_ref<const std::string&>();
  const Json* id = member(request, "id");

  std::string received = "<- " + shown_word(method);
  // Only integer ids are logged; a string id is left out of the log but still echoed in the reply.
  if (auto n = integer_id(id)) received += " (id=" + std::to_string(*n) + ")";
  log_line(received);

  if (method == "initialize") {
    if (auto r = out(mcp_initialize_line(id)); !r) return r;
    log_line("-> initialize response");
    return {};
  }
  // Treated as a notification: no reply is sent, even if the message carries an id.
  if (method == "notifications/initialized") {
    log_line("Client initialized");
    return {};
  }
  if (method == "tools/list") {
    const std::string reply = mcp_tools_list_line(id);
    if (auto r = out(reply); !r) return r;
    log_line("-> tools/list (" + std::to_string(reply.size()) + " bytes)");
    return {};
  }
  if (method == "tools/call") return handle_tools_call(request, id, endpoint, out);
  // Clients check a live server with ping; a ping without an id is a notification and gets none.
  if (method == "ping" && id != nullptr) {
    if (auto r = out(mcp_empty_result_line(id)); !r) return r;
    log_line("-> ping response");
    return {};
  }
  // An unknown method without an id is a notification, which must not be answered; the log line
  // above is its only trace.
  if (id != nullptr) return send_mcp_error(out, id, kMethodNotFound, "Method not found");
  return {};
}

// Runs one line's handling; what went wrong in it is logged and the loop goes on.
template <class Handle>
void finish_line(Handle handle) {
  // Starts as success and is replaced by the handler's result. Only std::bad_alloc is turned into
  // an error here; another exception type would leave the serving loop.
  Result<void> handled;
  try {
    handled = handle();
  } catch (const std::bad_alloc&) {
    handled = fail(Error::OutOfMemory);
  }
  if (!handled) log_line("Error processing message: " + std::string(error_name(handled.error())));
}

// A pipe may take only part of the bytes. If 60 of 100 are accepted, the view shrinks to the
// remaining 40 and the loop writes those, so success means the whole reply went out.
Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A signal arrived before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return fail(error_from_errno(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// The help is split where the value of "command" belongs; mcp_help_text puts the quoted executable
// path between the halves.
constexpr std::string_view kHelpBeforeExecutable = R"(Velmor MCP Server

Runs a Model Context Protocol (MCP) server over stdio.
Claude Desktop and Claude Code can connect to query on-chain
DeFi data: pools, balances, swap quotes, farming, virtual pools.

USAGE:
    vmr mcp [options]

OPTIONS:
    -n, --network <name>   Network: mainnet, devnet, testnet, localhost (default: devnet,
                           or the network and RPC URL given before `mcp`)
    -h, --help             Show this help

CLAUDE CODE INTEGRATION:
    Add to .mcp.json in your project root:
    {
      "mcpServers": {
        "velmor": {
          "command": )";

constexpr std::string_view kHelpAfterExecutable = R"(,
          "args": ["mcp", "--network", "devnet"]
        }
      }
    }

TOOLS:
    list_pools     List AMM pools sorted by TVL
    get_pool       Detailed pool information
    get_balance    SOL + token balances for a wallet
    swap_quote     Price quote for a swap (read-only)
    list_farms     Active farming opportunities
    list_vpools    Virtual pool token launches
    explain        DeFi concept explainer
)";

}  // namespace

// A name that matches none of the three comparisons gets the devnet URL but is stored as given, so
// callers check the name first, as run_mcp_command does with is_flag_network.
McpEndpoint mcp_endpoint_for(const Settings& settings, std::string_view network,
                             const Pubkey& program_id, bool verbose) {
  Setting setting = Setting::DevnetRpcUrl;
  if (network == "mainnet") setting = Setting::MainnetRpcUrl;
  if (network == "testnet") setting = Setting::TestnetRpcUrl;
  if (network == "localhost") setting = Setting::LocalhostRpcUrl;
  return McpEndpoint{std::string(network), settings.value(setting), program_id, verbose,
                     settings.value(Setting::ToolServerKeypair)};
}

void escape_json_text(std::string& out, std::string_view text) { json_write_escaped(out, text); }

std::string format_json_control_escape(uint8_t byte) {
  std::string out;
  write_json_unicode_escape(out, byte);
  return out;
}

// Echoes integers and strings. A missing id, a fraction like 1.5, a boolean or an integer beyond
// the signed 64-bit range becomes null.
void write_mcp_id(std::string& out, const Json* id) {
  if (auto n = integer_id(id)) {
    out += std::to_string(*n);
  } else if (id != nullptr && id->is_string()) {
    out += '"';
    escape_json_text(out, id->get_ref<const std::string&>());
    out += '"';
  } else {
    out += "null";
  }
}

// For a null id, code -32700 and the message Parse error, the line is
// {"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}} plus a newline.
std::string mcp_error_line(const Json* id, int32_t code, std::string_view message) {
  std::string line = reply_start(id);
  line += R"(,"error":{"code":)" + std::to_string(code) + R"(,"message":")";
  escape_json_text(line, message);
  line += "\"}}\n";
  return line;
}

std::string mcp_tool_result_line(const Json* id, std::string_view text, bool is_error) {
  std::string line = reply_start(id);
  line += R"(,"result":{"content":[{"type":"text","text":")";
  escape_json_text(line, text);
  // isError is written only for failures; a success leaves the member out. Both endings close the
  // text, the content array, the result and the message.
  line += is_error ? R"("}],"isError":true}})" : R"("}]}})";
  line += '\n';
  return line;
}

std::string mcp_initialize_line(const Json* id) {
  std::string line = reply_start(id);
  line += R"(,"result":{"protocolVersion":")";
  line += kMcpProtocolVersion;
  line += R"(","capabilities":{"tools":{}},"serverInfo":{"name":"vmr","version":"0.2.0"}}})";
  line += '\n';
  return line;
}

// The tool list is inserted as raw JSON, not as an escaped string, so the document must itself be
// a valid JSON value.
std::string mcp_tools_list_line(const Json* id) {
  std::string line = reply_start(id);
  line += R"(,"result":{"tools":)";
  // The document is one line already; line breaks never reach the wire.
  for (char c : mcp_tool_list_document()) {
    if (c != '\n') line += c;
  }
  line += "}}\n";
  return line;
}

std::string mcp_empty_result_line(const Json* id) {
  std::string line = reply_start(id);
  line += R"(,"result":{}})";
  line += '\n';
  return line;
}

void handle_mcp_line(std::string_view line, const McpEndpoint& endpoint,
                     const McpReplyWriter& out) {
  finish_line([&] { return handle_request(line, endpoint, out); });
}

// Reads until end of input or a read error. A line is handled only once its newline arrives, and
// handling finishes before the next byte is read, so replies come in the order of the requests.
void serve_mcp(int in_fd, int out_fd, const McpEndpoint& endpoint) {
  const McpReplyWriter out = [out_fd](std::string_view reply) { return write_all(out_fd, reply); };
  std::vector<char> buffer(kMcpLineMax);
  size_t length = 0;  // of the current line, also past the buffer's end
  for (;;) {
    char byte = 0;
    ssize_t n = ::read(in_fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the input was closed; a negative value other than an interrupted read ends the
    // loop the same way.
    if (n <= 0) break;
    if (byte == '\n') {
      // What fits of an over-long line may well parse (a request and then padding); it is
      // refused whole rather than run cut short.
      if (length > buffer.size()) {
        finish_line([&] { return send_parse_error(out, length); });
      } else if (length > 0) {
        handle_mcp_line(std::string_view(buffer.data(), length), endpoint, out);
      }
      // Reset after refused and empty lines as well, so that an over-long line does not affect the
      // one after it.
      length = 0;
    } else if (byte != '\r') {
      // Bytes past the buffer are counted but not stored. A line of exactly kMcpLineMax bytes is
      // still handled, and one byte more makes length exceed the buffer and the line is refused.
      // Carriage returns are neither stored nor counted, so CRLF input works.
      if (length < buffer.size()) buffer[length] = byte;
      ++length;
    }
  }
  log_line("Server shutting down (stdin closed)");
}

std::string mcp_help_text(std::string_view executable) {
  std::string text(kHelpBeforeExecutable);
  text += '"';
  // The path stands inside a JSON example meant for copying, so quotes and backslashes in it are
  // escaped.
  escape_json_text(text, executable);
  text += '"';
  text += kHelpAfterExecutable;
  return text;
}

}  // namespace vmr::mcp

namespace vmr {

CommandResult run_mcp_command(const Context& ctx, Args args) {
  static constexpr OptionSpec kOptions[] = {{"--network", OptionKind::Value, "-n"}, kHelpOption};
  auto scanned = scan_options(args, 0, kOptions);
  if (!scanned) return fail(scanned.error());
  // Help is handled before the configuration is examined, so it shows even when that holds an
  // error.
  if (scanned->has(kHelpOption.name)) {
    auto exe = running_executable_path();
    stderr_write(mcp::mcp_help_text(exe ? std::string_view(*exe) : std::string_view("vmr")));
    return {};
  }
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  // The server's own -n picks a network and its URL; else the global flags' (or the environment's)
  // network and URL hold, and devnet when none was given.
  mcp::McpEndpoint endpoint;
  if (const auto network = scanned->value("--network")) {
    // The global flag's words: no tool reads or signs on a network the user did not name.
    if (!is_flag_network(*network)) {
      print_invalid_network(*network);
      return fail(Error::InvalidArgument);
    }
    // Takes the URL from the settings of the named network, so an RPC URL given globally does not
    // carry over to a network picked with -n.
    endpoint = mcp::mcp_endpoint_for(ctx.settings(), *network, config->program_id, config->verbose);
  } else if (config->network_chosen || config->rpc_url_chosen) {
    // Either choice is enough to take both values from the configuration, so a URL given alone is
    // used with whatever network name the configuration holds.
    endpoint = mcp::McpEndpoint{config->network, config->rpc_url, config->program_id,
                                config->verbose, ctx.settings().value(Setting::ToolServerKeypair)};
  } else {
    endpoint = mcp::mcp_endpoint_for(ctx.settings(), "devnet", config->program_id, config->verbose);
  }
  // Set after the branches because each of them replaces the whole endpoint.
  endpoint.seams = ctx.seams();
  // The endpoint shares ownership of its own copy, so the settings live as long as any copy of the
  // endpoint does.
  endpoint.settings = std::make_shared<const Settings>(ctx.settings());
  // A client that stops reading must not end the server; the failed write is logged instead.
  std::signal(SIGPIPE, SIG_IGN);
  stderr_write("[MCP] Velmor MCP Server\n");
  // The name and the URL come from the command line and the environment.
  const std::string url = sanitize_outside_text(redact_url(endpoint.rpc_url));
  stderr_write("[MCP] Network: " + shown_word(endpoint.network) + " (" + url + ")\n");
  stderr_write("[MCP] Reading JSON-RPC from stdin, writing to stdout\n");
  stderr_write("[MCP] Server starting (endpoint: " + url + ")\n");
  // Blocks until the input ends; the command then reports success.
  mcp::serve_mcp(STDIN_FILENO, STDOUT_FILENO, endpoint);
  return {};
}

}  // namespace vmr
