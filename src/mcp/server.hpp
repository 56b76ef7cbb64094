// The MCP server loop and its wire format: JSON-RPC 2.0 requests read one per line from standard
// input, one reply line each on standard output, "[MCP] " log lines on standard error. The server
// keeps no state between lines; every reply is built whole in memory and leaves in one write.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json_util.hpp"
#include "core/settings.hpp"
#include "mcp/tool_args.hpp"

namespace vmr::mcp {

inline constexpr std::string_view kMcpProtocolVersion = "2024-11-05";
// Bytes one line may hold (carriage returns not counted); a longer line is answered as a parse
// error and none of it is read.
inline constexpr size_t kMcpLineMax = 65536;

// mainnet, devnet, testnet (their settings) and localhost (127.0.0.1:8899); any other name gets
// the devnet endpoint. `program_id` and `verbose` are the configuration's.
McpEndpoint mcp_endpoint_for(const Settings& settings, std::string_view network,
                             const Pubkey& program_id = {}, bool verbose = false);

// Appends `text` as the inside of a JSON string, byte by byte with no UTF-8 check: \t \n \r \\ \"
// by name, other bytes below 0x20 as \u00xx (lower-case hex), every other byte unchanged.
void escape_json_text(std::string& out, std::string_view text);
// "\u00" and the byte as two lower-case hex digits.
std::string format_json_control_escape(uint8_t byte);

// Appends the echo of a request id: an integer within the signed 64-bit range as its digits, a
// string as a JSON string, anything else (absent, null, booleans, fractions, larger numbers,
// arrays, objects) as null. `id` is null when the request has no "id" member.
void write_mcp_id(std::string& out, const Json* id);

// Whole reply lines, each ending with one newline.
std::string mcp_error_line(const Json* id, int32_t code, std::string_view message);
std::string mcp_tool_result_line(const Json* id, std::string_view text, bool is_error);
std::string mcp_initialize_line(const Json* id);
std::string mcp_tools_list_line(const Json* id);
std::string mcp_empty_result_line(const Json* id);

// Where reply lines go; an error means the line did not leave whole.
using McpReplyWriter = std::function<Result<void>(std::string_view line)>;

// Handles one input line (without its newline and carriage returns): at most one reply through
// `out`, log lines on standard error. Never fails: every problem is a reply or a log line.
void handle_mcp_line(std::string_view line, const McpEndpoint& endpoint, const McpReplyWriter& out);

// Reads `in_fd` one byte per read, so nothing past the current line is consumed, and handles each
// line until end of input or a read error; replies go to `out_fd`. A line longer than kMcpLineMax
// gets the parse error; the lines after it are served as usual.
void serve_mcp(int in_fd, int out_fd, const McpEndpoint& endpoint);

// The help text of `vmr mcp --help`, naming `executable` in its integration example.
std::string mcp_help_text(std::string_view executable);

}  // namespace vmr::mcp
