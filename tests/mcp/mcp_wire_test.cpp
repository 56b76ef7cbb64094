// `vmr mcp` as a client meets it: raw request lines in, exact reply lines on standard output and
// exact "[MCP] " log lines on standard error, run as a real process.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/cli_case.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// Builds the expected output of the server from small helpers that spell out its banner, replies
// and log lines, then compares it with what a spawned process wrote. The main test walks a table:
// a row's input goes to standard input, and both output streams must match to the byte. The two
// tests after it check the tool listing by its shape, and how arguments and environment pick the
// network or print the help. A server run ends by itself when its input ends, so no test has to
// stop it.
const std::string kDevnetUrl = "http://devnet.test";

// `network` is the label the server prints and `url` the endpoint it resolved. The URL stands in
// two places, the network line and the starting line, so a wrong endpoint breaks the match in
// both.
std::string banner(const std::string& network, const std::string& url) {
  return "[MCP] Velmor MCP Server\n[MCP] Network: " + network + " (" + url +
         ")\n[MCP] Reading JSON-RPC from stdin, writing to stdout\n[MCP] Server starting "
         "(endpoint: " +
         url + ")\n";
}
// Logged when standard input reaches its end, which is how the runs in the table finish. Comparing
// it as the last line of standard error also shows that nothing was logged after it.
const std::string kShutdown = "[MCP] Server shutting down (stdin closed)\n";

// `id` is pasted in as raw JSON text, not as a value to be quoted. A numeric id is passed as `1`,
// a string id with its quotes as `"abc"`, and an id the server does not echo as `null`.
std::string init_reply(const std::string& id) {
  return R"({"jsonrpc":"2.0","id":)" + id +
         R"(,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},)"
         R"("serverInfo":{"name":"vmr","version":"0.2.0"}}})"
         "\n";
}
// For protocol failures, where the reply has an `error` member in place of `result`. `id` is raw
// JSON as in init_reply. `message` goes between quotes without escaping, so it must hold no quote,
// backslash or control byte.
std::string error_reply(const std::string& id, int code, const std::string& message) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":)" + std::to_string(code) +
         R"(,"message":")" + message + "\"}}\n";
}
// A failing tool still answers with a `result`, not with a JSON-RPC `error`; `isError` tells the
// two apart and is left out on success, so no row expects `"isError":false`. `escaped_text` must
// already be escaped for JSON: a line break in the tool's text is passed as a backslash and an
// `n`, as the get_config row does.
std::string tool_reply(const std::string& id, const std::string& escaped_text, bool is_error) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"content":[{"type":"text","text":")" +
         escaped_text + "\"}]" + (is_error ? R"(,"isError":true)" : "") + "}}\n";
}
std::string log(const std::string& line) { return "[MCP] " + line + "\n"; }

// Has no newline of its own, so that rows can choose the framing: one request ended properly, one
// left unfinished at the end of input, or two joined on one line.
const std::string kInit = R"({"jsonrpc":"2.0","id":1,"method":"initialize"})";
// The two lines logged for kInit: the arrow pointing left marks a request read, the one pointing
// right a reply written. The `(id=1)` part is there because the id is an integer.
const std::string kInitLogs = log("<- initialize (id=1)") + log("-> initialize response");

// One run of the server. Rows fill the members by position, so their order here is part of the
// table's format and a new member belongs at the end with a default.
struct WireCase {
  std::string name;
  std::string input;  // bytes fed to standard input, then end of input
  std::string out;    // all of standard output
  // Must hold the log lines of the whole input in order, since the test puts the banner before
  // them and the shutdown line after them and compares the result as one string.
  std::string logs;   // standard error between the banner and the shutdown line
  // Added over the default environment, where an equal name replaces the default value. Most rows
  // leave it out and run against kDevnetUrl.
  std::map<std::string, std::string> env = {};
};

// Standard output and standard error are captured apart, so the rows fix the order within each
// stream but not how replies and log lines interleave. A row with several requests also shows that
// the server goes on reading after an error.
TEST(McpWire, RequestLinesToReplyAndLogLines) {
  // Holds no character that JSON escapes, so the same string serves as the escaped text of the
  // reply and, by its size, as the byte count in the log.
  const std::string explain_il =
      "Impermanent Loss (IL): When providing liquidity, price divergence between paired assets "
      "causes your position to be worth less than simply holding. Stable pools (high amp) "
      "minimize IL for pegged assets.";
  // The topic alone is 70000 bytes, past the 65536 that the padded rows below establish as the
  // longest line served. The JSON is well formed and carries an id, yet the reply has a null id,
  // because a line refused for its length is not read as a request.
  const std::string long_call =
      R"({"id":1,"method":"tools/call","params":{"name":"explain","arguments":{"topic":")" +
      std::string(70000, 'x') + "\"}}}";
  // Short enough to be padded to an exact length. Its id 9 differs from kInit's 1, so a reply
  // shows which of the two requests was answered.
  const std::string explain_call =
      R"({"id":9,"method":"tools/call","params":{"name":"explain","arguments":{"topic":"IL"}}})";
  // `line` followed by blanks up to `size` bytes: still one valid request as JSON goes.
  const auto padded = [](const std::string& line, size_t size) {
    // `size` must not be less than the line's own length: the subtraction is unsigned and would
    // wrap round to a huge count. JSON allows blanks after a value, so length alone decides
    // between the rows at 65536 and 65537 bytes.
    return line + std::string(size - line.size(), ' ');
  };
  // Ids follow one pattern across the rows. An integer within 64 bits is echoed and logged; a
  // string is echoed but not logged; a fraction, an object or 9223372036854775808, one past the
  // signed maximum, becomes null. Without an id an unknown method or a ping gets no reply, but a
  // ping whose id is null does. Text after the last newline is dropped unanswered. Byte counts in
  // the logs leave out the newline: two joined copies of kInit are 2 * 46 = 92. The 645 of
  // get_config counts decoded text, a line break as one byte and the accented letter as two.
  const std::vector<WireCase> cases = {
      {"initialize", kInit + "\n", init_reply("1"), kInitLogs},
      {"initialize twice, params unread",
       kInit + "\n" + R"({"id":2,"method":"initialize","params":5})" + "\n",
       init_reply("1") + init_reply("2"),
       kInitLogs + log("<- initialize (id=2)") + log("-> initialize response")},
      {"parse error", "{not json\n", error_reply("null", -32700, "Parse error"),
       log("Parse error on line (9 bytes)") + log("-> error: Parse error")},
      {"not an object", "[1,2]\n", error_reply("null", -32600, "Invalid request: not an object"),
       log("-> error: Invalid request: not an object")},
      {"no method",
       R"({"id":3})"
       "\n",
       error_reply("null", -32600, "Missing method field"), log("-> error: Missing method field")},
      {"method not a string",
       R"({"id":3,"method":5})"
       "\n",
       error_reply("null", -32600, "Method must be a string"),
       log("-> error: Method must be a string")},
      {"unknown method with id",
       R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})"
       "\n",
       error_reply("7", -32601, "Method not found"),
       log("<- resources/list (id=7)") + log("-> error: Method not found")},
      {"unknown method without id",
       R"({"jsonrpc":"2.0","method":"resources/list"})"
       "\n",
       "", log("<- resources/list")},
      {"ping notification",
       R"({"jsonrpc":"2.0","method":"ping"})"
       "\n",
       "", log("<- ping")},
      {"ping",
       R"({"jsonrpc":"2.0","id":4,"method":"ping"})"
       "\n",
       R"({"jsonrpc":"2.0","id":4,"result":{}})"
       "\n",
       log("<- ping (id=4)") + log("-> ping response")},
      {"ping with null id",
       R"({"jsonrpc":"2.0","id":null,"method":"ping"})"
       "\n",
       R"({"jsonrpc":"2.0","id":null,"result":{}})"
       "\n",
       log("<- ping") + log("-> ping response")},
      {"string id",
       R"({"id":"abc","method":"initialize"})"
       "\n",
       init_reply(R"("abc")"), log("<- initialize") + log("-> initialize response")},
      {"id with a quote",
       R"({"id":"a\"b","method":"initialize"})"
       "\n",
       init_reply(R"("a\"b")"), log("<- initialize") + log("-> initialize response")},
      {"fractional id",
       R"({"id":1.5,"method":"initialize"})"
       "\n",
       init_reply("null"), log("<- initialize") + log("-> initialize response")},
      {"id beyond 64 bits",
       R"({"id":9223372036854775808,"method":"initialize"})"
       "\n",
       init_reply("null"), log("<- initialize") + log("-> initialize response")},
      {"negative id",
       R"({"id":-4,"method":"initialize"})"
       "\n",
       init_reply("-4"), log("<- initialize (id=-4)") + log("-> initialize response")},
      {"object id",
       R"({"id":{"a":1},"method":"nope"})"
       "\n",
       error_reply("null", -32601, "Method not found"),
       log("<- nope") + log("-> error: Method not found")},
      {"initialized notification",
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
       "\n"
       R"({"jsonrpc":"2.0","id":9,"method":"notifications/initialized"})"
       "\n",
       "",
       log("<- notifications/initialized") + log("Client initialized") +
           log("<- notifications/initialized (id=9)") + log("Client initialized")},
      {"tools/call without params",
       R"({"id":5,"method":"tools/call"})"
       "\n",
       error_reply("5", -32602, "Missing params"),
       log("<- tools/call (id=5)") + log("-> error: Missing params")},
      {"tools/call params not an object",
       R"({"id":"p","method":"tools/call","params":[]})"
       "\n",
       error_reply(R"("p")", -32602, "params must be an object"),
       log("<- tools/call") + log("-> error: params must be an object")},
      {"tools/call without name",
       R"({"id":5,"method":"tools/call","params":{}})"
       "\n",
       error_reply("5", -32602, "Missing params.name"),
       log("<- tools/call (id=5)") + log("-> error: Missing params.name")},
      {"tools/call name not a string",
       R"({"id":5,"method":"tools/call","params":{"name":5}})"
       "\n",
       error_reply("5", -32602, "params.name must be a string"),
       log("<- tools/call (id=5)") + log("-> error: params.name must be a string")},
      {"unknown tool",
       R"({"id":6,"method":"tools/call","params":{"name":"nope__"}})"
       "\n"
       R"({"id":7,"method":"tools/call","params":{"name":"Explain"}})"
       "\n",
       tool_reply("6", "Unknown tool", true) + tool_reply("7", "Unknown tool", true),
       log("<- tools/call (id=6)") + log("Tool call: nope__") + log("-> tool error: Unknown tool") +
           log("<- tools/call (id=7)") + log("Tool call: Explain") +
           log("-> tool error: Unknown tool")},
      {"tool call",
       R"({"id":8,"method":"tools/call","params":{"name":"explain","arguments":{"topic":"IL"}}})"
       "\n",
       tool_reply("8", explain_il, false),
       log("<- tools/call (id=8)") + log("Tool call: explain") +
           log("-> tool result (" + std::to_string(explain_il.size()) + " bytes)")},
      {"arguments not an object",
       R"({"id":8,"method":"tools/call","params":{"name":"explain","arguments":[1]}})"
       "\n",
       tool_reply("8", "Missing required parameter: topic", true),
       log("<- tools/call (id=8)") + log("Tool call: explain") +
           log("-> tool error: Missing required parameter: topic")},
      {"transaction tool without arguments",
       R"({"id":8,"method":"tools/call","params":{"name":"execute_swap","arguments":{}}})"
       "\n",
       tool_reply("8", "Missing required parameter: pool", true),
       log("<- tools/call (id=8)") + log("Tool call: execute_swap") +
           log("-> tool error: Missing required parameter: pool")},
      {"carriage returns dropped anywhere, empty lines skipped",
       "\n\r\n\r\r\n{\"id\":1,\r\"method\":\"initialize\"}\r\n\n", init_reply("1"), kInitLogs},
      {"final line without newline", kInit + "\n" + R"({"id":2,"method":"initialize"})",
       init_reply("1"), kInitLogs},
      {"two requests on one line", kInit + kInit + "\n", error_reply("null", -32700, "Parse error"),
       log("Parse error on line (" + std::to_string(2 * kInit.size()) + " bytes)") +
           log("-> error: Parse error")},
      {"request split over two lines", "{\"id\":1,\n\"method\":\"initialize\"}\n",
       error_reply("null", -32700, "Parse error") + error_reply("null", -32700, "Parse error"),
       log("Parse error on line (8 bytes)") + log("-> error: Parse error") +
           log("Parse error on line (22 bytes)") + log("-> error: Parse error")},
      {"over-long line is a parse error, the next line is served", long_call + "\n" + kInit + "\n",
       error_reply("null", -32700, "Parse error") + init_reply("1"),
       log("Parse error on line (" + std::to_string(long_call.size()) + " bytes)") +
           log("-> error: Parse error") + kInitLogs},
      {"a request padded past 65536 bytes is refused whole",
       padded(explain_call, 65537) + "\n" + kInit + "\n",
       error_reply("null", -32700, "Parse error") + init_reply("1"),
       log("Parse error on line (65537 bytes)") + log("-> error: Parse error") + kInitLogs},
      {"a request padded to 65536 bytes is served, carriage returns not counted",
       padded(explain_call, 65536) + "\r\n", tool_reply("9", explain_il, false),
       log("<- tools/call (id=9)") + log("Tool call: explain") +
           log("-> tool result (" + std::to_string(explain_il.size()) + " bytes)")},
      {"invalid UTF-8 in a string", "{\"id\":1,\"method\":\"initialize\",\"x\":\"\xff\"}\n",
       error_reply("null", -32700, "Parse error"),
       log("Parse error on line (38 bytes)") + log("-> error: Parse error")},
      {"raw control byte in a string", "{\"id\":1,\"method\":\"init\x01ialize\"}\n",
       error_reply("null", -32700, "Parse error"),
       log("Parse error on line (31 bytes)") + log("-> error: Parse error")},
      {"escaped control byte in a method reaches the log escaped",
       R"({"id":1,"method":"x\u001b[2Jy"})"
       "\n",
       error_reply("1", -32601, "Method not found"),
       log("<- x\\x1b[2Jy (id=1)") + log("-> error: Method not found")},
      // An RPC URL cannot hold a control byte (refused at start); the escaper's control bytes are
      // the method row's above.
      {"reply text keeps UTF-8",
       R"({"id":2,"method":"tools/call","params":{"name":"get_config"}})"
       "\n",
       tool_reply("2",
                  "Velmor Configuration\\n\\nRPC Endpoint: http://dev\xc3\xa9.test\\nProgram "
                  "ID: AMMVe1morProgramP1aceho1der11111111111111111\\n\\nSupported Features:\\n  "
                  "- 2-token pools (stable/volatile)\\n  - N-token pools (2-8 tokens)\\n  - "
                  "Farming (LP staking for rewards)\\n  - Lottery (LP-based lottery)\\n  - Virtual "
                  "pools (bonding curve token launches)\\n  - Concentrated liquidity (tick "
                  "ranges)\\n  - Limit orderbook (hybrid AMM + orders)\\n  - Flash loans\\n  - "
                  "Multi-hop routing\\n  - LP governance (proposals, voting)\\n  - ML Brain "
                  "(on-chain Q-learning)\\n  - Migration pools (13 conversion types)\\n  - Pool "
                  "registry\\n  - TWAP oracle\\n  - Circuit breakers + rate limiting\\n  - "
                  "Token-2022 support",
                  false),
       log("<- tools/call (id=2)") + log("Tool call: get_config") +
           log("-> tool result (645 bytes)"),
       {{"VELMOR_DEVNET_RPC_URL", "http://dev\xc3\xa9.test"}}},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since the checks below are shared by the whole table.
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> env = {{"VELMOR_DEVNET_RPC_URL", kDevnetUrl}};
    // Assignment through the index replaces the default URL; insert would keep the old value and
    // the row's own endpoint would have no effect.
    for (const auto& [k, v] : c.env) env[k] = v;
    // A fresh process for each row, so an initialize in one row cannot affect the next.
    VmrRun run = run_vmr({"mcp"}, env, c.input);
    // Rows of refused requests expect 0 as well: a bad request is answered, and does not make the
    // server fail.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    // The banner shows the endpoint with its control bytes replaced.
    const std::string shown_url = c.env.empty() ? kDevnetUrl : "http://dev\xc3\xa9.test";
    EXPECT_EQ(run.err, banner("devnet", shown_url) + c.logs + kShutdown);
  }
}

// The listing is too long to spell out, so its framing is checked instead: a single line, the
// right beginning and end, and a logged size that agrees with the bytes received.
TEST(McpWire, ToolsListIsOneLine) {
  VmrRun run = run_vmr({"mcp"}, {{"VELMOR_DEVNET_RPC_URL", kDevnetUrl}},
                       R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                       "\n");
  EXPECT_EQ(run.exit_code, 0);
  // Has to stop the test here. On empty output find gives npos and size() - 1 wraps round to the
  // same value, so the next check would pass with nothing printed.
  ASSERT_FALSE(run.out.empty());
  // The first newline is also the last byte, so the reply is one line and a client that reads by
  // lines gets it whole.
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
  EXPECT_TRUE(run.out.starts_with(R"({"jsonrpc":"2.0","id":2,"result":{"tools":[{"name":)"));
  EXPECT_TRUE(run.out.ends_with("]}}\n"));
  // The size logged for the listing covers the whole reply line with its newline, unlike the size
  // logged for a tool result, which counts the tool's text alone.
  EXPECT_EQ(run.err, banner("devnet", kDevnetUrl) + log("<- tools/list (id=2)") +
                         log("-> tools/list (" + std::to_string(run.out.size()) + " bytes)") +
                         kShutdown);
}

// Covers the choice of endpoint without sending a request. Three variables give three distinct
// URLs, so the banner shows which of them was used and not just which name was accepted.
TEST(McpWire, OptionsChooseTheNetworkOrPrintHelp) {
  struct Case {
    std::vector<std::string> args;
    // Compared as a prefix when the run succeeds, as the server's shutdown line or the rest of the
    // help follows it. For a failing row it is the whole of standard error.
    std::string err_start;
    int exit_code = 0;
  };
  // A network the server does not know is refused as the global flag refuses it: no tool reads
  // or signs on another network than the one named.
  const auto refused = [](const std::string& shown) {
    return "Error: Invalid network '" + shown +
           "'. Must be: mainnet, devnet, testnet, or localhost\nerror: InvalidArgument\n";
  };
  // Rules the rows fix: a flag with no value after it leaves devnet in place, the last of two
  // flags wins, an extra word is ignored, and names match by exact case. A URL given by the global
  // flag is used as it stands, under the label mainnet. A help flag wins over a network flag
  // beside it.
  const std::vector<Case> cases = {
      {{"mcp"}, banner("devnet", kDevnetUrl)},
      {{"mcp", "-n"}, banner("devnet", kDevnetUrl)},
      {{"mcp", "-n", "foo"}, refused("foo"), 1},
      {{"mcp", "-n", "Mainnet"}, refused("Mainnet"), 1},
      {{"mcp", "--network", "mainnet-beta"}, refused("mainnet-beta"), 1},
      {{"mcp", "-n", "velmor_sk_live_KEY\x1b"}, refused("<a key: not shown>"), 1},
      {{"mcp", "--network", "localhost"}, banner("localhost", "http://127.0.0.1:8899")},
      {{"mcp", "-n", "mainnet"}, banner("mainnet", "http://main.test")},
      {{"mcp", "--network", "testnet", "extra"}, banner("testnet", "http://test.test")},
      {{"mcp", "-n", "testnet", "-n", "devnet"}, banner("devnet", kDevnetUrl)},
      // The global flags reach the server too.
      {{"--network", "mainnet", "mcp"}, banner("mainnet", "http://main.test")},
      {{"-n", "testnet", "mcp"}, banner("testnet", "http://test.test")},
      {{"--url", "http://flag.test", "mcp"}, banner("mainnet", "http://flag.test")},
      {{"mcp", "-n", "localhost", "--help"}, "Velmor MCP Server\n\nRuns a Model Context"},
      {{"mcp", "-h"}, "Velmor MCP Server\n\nRuns a Model Context"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    // Empty input means the server meets the end of its input right after the banner and exits.
    VmrRun run = run_vmr(c.args,
                         {{"VELMOR_DEVNET_RPC_URL", kDevnetUrl},
                          {"VELMOR_MAINNET_RPC_URL", "http://main.test"},
                          {"VELMOR_TESTNET_RPC_URL", "http://test.test"}},
                         "");
    EXPECT_EQ(run.exit_code, c.exit_code);
    // Holds for the help and the refusals too: they go to standard error, which leaves standard
    // output to the protocol.
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.err_start)) << run.err;
    // Nothing may follow a refusal, so neither a banner nor a shutdown line was printed and the
    // server did not start.
    if (c.exit_code != 0) EXPECT_EQ(run.err, c.err_start);
  }
  VmrRun help = run_vmr({"mcp", "--help"}, {}, "");
  // No log line at all shows that the help is printed instead of starting the server.
  EXPECT_EQ(help.err.find("[MCP]"), std::string::npos);
  // The help includes a piece of client configuration that names the path of the running binary.
  // The indentation, quotes and trailing comma are part of the match, because users copy this
  // text.
  EXPECT_NE(help.err.find("          \"command\": \"" + vmr_binary() + "\",\n"), std::string::npos)
      << help.err;
  // The list of tools closes the help, with `explain` as its last entry. A tool added after it
  // changes this line.
  EXPECT_TRUE(help.err.ends_with("    explain        DeFi concept explainer\n"));
}

}  // namespace
}  // namespace vmr::testing
