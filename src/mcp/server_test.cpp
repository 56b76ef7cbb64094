/*
 * Pins the exact bytes the MCP server writes, replies and log lines alike, from single escapes up
 * to the whole read loop. The early tests call the line builders and handle_mcp_line directly,
 * with a writer that fails, discards or keeps the reply. The ServeMcpLines fixture instead sends
 * request lines through files into serve_mcp, then compares the replies, the log and the test
 * node's transaction list. Where a test hands its own string to set_stderr_capture, it clears the
 * capture before it reads that string or lets it go out of scope.
 */
#include "mcp/server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "mcp/chain_tool_test_fixture.hpp"
#include "mcp/mcp.hpp"
#include "support/account_fixtures.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/piped_stdin.hpp"

namespace vmr::mcp {
namespace {

TEST(EscapeJsonText, EscapesByteByByte) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The two inputs built with an explicit length hold control bytes. For "nul\0end" the 7 is
  // essential: built from a plain literal, the string would stop at the zero byte and the case
  // would test "nul" alone. The 0x7f case marks the upper edge of the escaping, which covers bytes
  // below 0x20 but not DEL.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"back\\slash \"quoted\"", "back\\\\slash \\\"quoted\\\""},
      {std::string("\x01\x1b\x1f", 3), "\\u0001\\u001b\\u001f"},
      {std::string("nul\0end", 7), "nul\\u0000end"},
      {"\x7f", "\x7f"},
      {"caf\xc3\xa9 \xe2\x80\x94", "caf\xc3\xa9 \xe2\x80\x94"},  // UTF-8 passes unchanged
      {"\xff\xfe", "\xff\xfe"},                                  // so do invalid bytes
      {"/", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    // A new string for each case, because escape_json_text appends and would otherwise carry the
    // previous case's text along.
    std::string out;
    escape_json_text(out, c.in);
    EXPECT_EQ(out, c.out);
  }
  EXPECT_EQ(format_json_control_escape(0x01), "\\u0001");
  EXPECT_EQ(format_json_control_escape(0x1b), "\\u001b");
}

TEST(WriteMcpId, EchoesIntegersAndStringsOnly) {
  struct Case {
    std::string id_json;  // empty: no id member
    std::string echo;
  };
  // The integer cases sit on both ends of the signed 64-bit range. 9223372036854775808 is one past
  // the maximum and still parses as an unsigned integer, while 18446744073709551616 no longer fits
  // 64 bits and parses as a floating-point number; both must echo as null. 1.0 and 1e3 are whole
  // in value but parse as floating point too, so they are not echoed either.
  const std::vector<Case> cases = {
      {"7", "7"},
      {"0", "0"},
      {"-3", "-3"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "null"},
      {"18446744073709551616", "null"},
      {"1.5", "null"},
      {"1.0", "null"},
      {"1e3", "null"},
      {R"("abc")", R"("abc")"},
      {R"("a\"b")", R"("a\"b")"},
      {R"("tab\there")", R"("tab\there")"},
      {R"("")", R"("")"},
      {"true", "null"},
      {"null", "null"},
      {"[1]", "null"},
      {"{}", "null"},
      {"", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id_json);
    std::string out;
    // The case without an id goes in as a null pointer, since there is no JSON text to parse. The
    // "null" case is different: it passes a pointer to a JSON null, and both must give the same
    // echo.
    if (c.id_json.empty()) {
      write_mcp_id(out, nullptr);
    } else {
      Json id = Json::parse(c.id_json);
      write_mcp_id(out, &id);
    }
    EXPECT_EQ(out, c.echo);
  }
}

// Compares whole strings rather than parsed JSON, so member order, spacing and the final newline
// are all part of what is fixed here.
TEST(ReplyLines, HaveTheExactShapes) {
  Json id = 5;
  EXPECT_EQ(mcp_error_line(&id, -32601, "Method not found"),
            "{\"jsonrpc\":\"2.0\",\"id\":5,\"error\":{\"code\":-32601,\"message\":\"Method not "
            "found\"}}\n");
  // A line that did not parse has no id to echo, so its error carries null.
  EXPECT_EQ(mcp_error_line(nullptr, -32700, "Parse error"),
            "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"Parse "
            "error\"}}\n");
  // The newline in the tool text has to come out as the two characters \n, because a raw one would
  // split the reply into two lines. With is_error false the isError member is left out altogether,
  // not written as false.
  EXPECT_EQ(mcp_tool_result_line(&id, "a\"b\n", false),
            "{\"jsonrpc\":\"2.0\",\"id\":5,\"result\":{\"content\":[{\"type\":\"text\",\"text\":"
            "\"a\\\"b\\n\"}]}}\n");
  EXPECT_EQ(mcp_tool_result_line(&id, "Unknown tool", true),
            "{\"jsonrpc\":\"2.0\",\"id\":5,\"result\":{\"content\":[{\"type\":\"text\",\"text\":"
            "\"Unknown tool\"}],\"isError\":true}}\n");
  EXPECT_EQ(mcp_initialize_line(&id),
            "{\"jsonrpc\":\"2.0\",\"id\":5,\"result\":{\"protocolVersion\":\"2024-11-05\","
            "\"capabilities\":{\"tools\":{}},\"serverInfo\":{\"name\":\"vmr\",\"version\":\"0.2."
            "0\"}}}\n");
  EXPECT_EQ(mcp_empty_result_line(&id), "{\"jsonrpc\":\"2.0\",\"id\":5,\"result\":{}}\n");

  const std::string list = mcp_tools_list_line(&id);
  // The first newline found is also the last byte, which proves that no tool description breaks
  // the list over several lines.
  EXPECT_EQ(list.find('\n'), list.size() - 1);
  EXPECT_TRUE(
      list.starts_with(R"({"jsonrpc":"2.0","id":5,"result":{"tools":[{"name":"list_pools",)"));
  auto parsed = Json::parse(list);
  // The tool count is fixed, so adding or removing a tool means changing this number as well.
  EXPECT_EQ(parsed["result"]["tools"].size(), 112u);
}

TEST(McpEndpoint, NetworkNamesPickTheirEndpoint) {
  const Settings settings = Settings()
                                .set(Setting::MainnetRpcUrl, "http://main.test")
                                .set(Setting::DevnetRpcUrl, "http://dev.test")
                                .set(Setting::TestnetRpcUrl, "http://test.test")
                                .set(Setting::ToolServerKeypair, "/keys/server.json");
  struct Case {
    std::string network;
    std::string url;
  };
  // Names match exactly: "Mainnet" with a capital falls through to the devnet URL just as "foo"
  // does. The endpoint still keeps the name it was given, so network and rpc_url can disagree, as
  // the loop below checks.
  const std::vector<Case> cases = {
      {"mainnet", "http://main.test"}, {"devnet", "http://dev.test"},
      {"testnet", "http://test.test"}, {"localhost", "http://127.0.0.1:8899"},
      {"foo", "http://dev.test"},      {"Mainnet", "http://dev.test"},
      {"", "http://dev.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.network);
    McpEndpoint e = mcp_endpoint_for(settings, c.network);
    EXPECT_EQ(e.network, c.network);
    EXPECT_EQ(e.rpc_url, c.url);
    EXPECT_EQ(e.keypair_path, "/keys/server.json");
  }
}

// Runs one line with a writer that fails, and returns what was logged.
std::string log_of_failed_write(std::string_view line) {
  std::string log;
  set_stderr_capture(&log);
  McpEndpoint endpoint{"devnet", "http://127.0.0.1:1"};
  // The writer refuses each reply, so what remains in the log is what handle_mcp_line writes
  // before the attempt, followed by the reason for the failure.
  handle_mcp_line(line, endpoint,
                  [](std::string_view) -> Result<void> { return fail(Error::BrokenPipe); });
  set_stderr_capture(nullptr);
  return log;
}

TEST(HandleMcpLine, FailedWriteSkipsTheSuccessLogAndSaysWhy) {
  struct Case {
    std::string line;
    std::string log;
  };
  // No expected log has a "[MCP] ->" line, since that one is written after the reply has left. The
  // cases cover a result, a method error, a parse error, a tool error and a good tool call. The
  // parse error counts the bytes of the line, 1 for "{".
  const std::vector<Case> cases = {
      {R"({"id":1,"method":"initialize"})",
       "[MCP] <- initialize (id=1)\n[MCP] Error processing message: BrokenPipe\n"},
      {R"({"id":1,"method":"nope"})",
       "[MCP] <- nope (id=1)\n[MCP] Error processing message: BrokenPipe\n"},
      {"{", "[MCP] Parse error on line (1 bytes)\n[MCP] Error processing message: BrokenPipe\n"},
      {R"({"id":1,"method":"tools/call","params":{"name":"nope_nope"}})",
       "[MCP] <- tools/call (id=1)\n[MCP] Tool call: nope_nope\n"
       "[MCP] Error processing message: BrokenPipe\n"},
      {R"({"id":1,"method":"tools/call","params":{"name":"explain","arguments":{"topic":"il"}}})",
       "[MCP] <- tools/call (id=1)\n[MCP] Tool call: explain\n"
       "[MCP] Error processing message: BrokenPipe\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(log_of_failed_write(c.line), c.log);
  }
}

TEST(HandleMcpLine, ClientTextReachesTheLogWithoutControlBytes) {
  std::string log;
  std::string reply;
  set_stderr_capture(&log);
  McpEndpoint endpoint{"devnet", "http://127.0.0.1:1"};
  handle_mcp_line(R"({"id":"x","method":"evil\u001b[2J"})", endpoint,
                  [&reply](std::string_view line) -> Result<void> {
                    // The view is copied into a string here, as it is only known to be valid
                    // during the call.
                    reply = line;
                    return {};
                  });
  set_stderr_capture(nullptr);
  // Shown as a word the user typed is: escaped, and a key in it not at all.
  EXPECT_EQ(log, "[MCP] <- evil\\x1b[2J\n[MCP] -> error: Method not found\n");
  log.clear();
  set_stderr_capture(&log);
  // The name combines a key-like word with a newline and a made-up log prefix. The expected log
  // replaces the whole name, so neither the key nor a second "[MCP]" line comes through. This
  // writer drops its reply, which leaves the first reply in place for the check at the end.
  handle_mcp_line(
      R"({"id":1,"method":"tools/call","params":{"name":"velmor_sk_live_SECRET\n[MCP] forged"}})",
      endpoint, [](std::string_view) -> Result<void> { return {}; });
  set_stderr_capture(nullptr);
  EXPECT_EQ(log,
            "[MCP] <- tools/call (id=1)\n[MCP] Tool call: <a key: not shown>\n"
            "[MCP] -> tool error: Unknown tool\n");
  EXPECT_EQ(reply,
            R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"Method not found"}})"
            "\n");
}

// The server loop over input from a file (a line may be longer than a pipe holds), against the
// local node, with a sending tool's call as the line's request.
class ServeMcpLines : public vmr::testing::ChainToolTest {
 protected:
  struct Served {
    std::string out;
    std::string log;
  };
  // Runs serve_mcp over the whole input until end of file and returns all replies and all log
  // text. It can be called repeatedly within a test, since both files are rewritten on every call.
  Served serve(const std::string& input) {
    const std::string in_path = dir_ + "/in", out_path = dir_ + "/out";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading below.
    std::ofstream(in_path, std::ios::binary) << input;
    const int in_fd = ::open(in_path.c_str(), O_RDONLY);
    // O_TRUNC drops the replies of an earlier call, which would otherwise show through behind a
    // shorter output.
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in
    // a function that returns Served.
    EXPECT_GE(in_fd, 0);
    EXPECT_GE(out_fd, 0);
    Served served;
    set_stderr_capture(&served.log);
    serve_mcp(in_fd, out_fd, endpoint());
    set_stderr_capture(nullptr);
    ::close(in_fd);
    ::close(out_fd);
    std::stringstream out;
    out << std::ifstream(out_path, std::ios::binary).rdbuf();
    served.out = out.str();
    return served;
  }
  // Counts from the start of the node's transaction list, so a test takes the number before its
  // call and compares the difference.
  size_t sends() {
    size_t n = 0;
    for (const auto& tx : transactions()) n += tx.kind == "send" ? 1 : 0;
    return n;
  }
  // A call that signs and sends at once: cancel_proposal reads no account first.
  std::string cancel_call() const {
    // The key path is pasted in without JSON escaping, so it must hold no quote or backslash. Id 3
    // tells this reply apart from the initialize reply, which uses id 1.
    return R"({"id":3,"method":"tools/call","params":{"name":"cancel_proposal","arguments":{)"
           R"("proposal":")" +
           to_base58(vmr::testing::fixture_key(0xE1)) + R"(","keypair":")" + user_.path + R"("}}})";
  }
};

// What the server logs of a tool error is one line with nothing raw in it: a refusal that quotes a
// hostile argument, and a failed simulation whose program logs span lines.
TEST_F(ServeMcpLines, TheLogWritesEachToolErrorEscapedOnOneLine) {
  // Only the middle amount is invalid, so the refusal quotes that one. It holds an escape byte, a
  // bell and the UTF-8 form of the right-to-left override U+202E, which is valid UTF-8 and
  // therefore passes through dump() below.
  const Json amounts = Json::array({"1", "\x1b]0;PWNED\x07\xe2\x80\xae", "3"});
  const Json call = {{"id", 9},
                     {"method", "tools/call"},
                     {"params",
                      {{"name", "add_liquidity_npool"},
                       {"arguments",
                        {{"pool", to_base58(vmr::testing::fixture_key(0xE3))},
                         {"keypair", user_.path},
                         {"amounts", amounts}}}}}};
  const Served refused = serve(call.dump() + "\n");
  // The three bytes of U+202E are logged as three separate \x escapes; the printable "]0;PWNED"
  // between the control bytes stays as it is.
  EXPECT_NE(
      refused.log.find("[MCP] -> tool error: Invalid amount: \\x1b]0;PWNED\\x07\\xe2\\x80\\xae\n"),
      std::string::npos)
      << refused.log;

  node_.admin("program-error", R"({"code":6001,"count":5})");
  const std::string farm = to_base58(vmr::testing::fixture_key(0xE2));
  const Served simulated = serve(
      R"({"id":7,"method":"tools/call","params":{"name":"cancel_proposal","arguments":{"proposal":")" +
      farm + R"(","keypair":")" + user_.path + R"(","dry_run":true}}})" + "\n");
  // The reply text has a newline after WOULD FAIL, and the log shows it as \x0a, so the text of
  // many lines takes up one.
  EXPECT_NE(simulated.log.find("[MCP] -> tool error: Simulation: WOULD FAIL\\x0aCompute Units: "),
            std::string::npos)
      << simulated.log;
  for (const Served& served : {refused, simulated}) {
    std::istringstream lines(served.log);
    for (std::string line; std::getline(lines, line);) {
      // A raw newline from a reply would start a log line without the prefix, so this check
      // catches it even though getline has already removed the newline itself.
      EXPECT_TRUE(line.starts_with("[MCP] ")) << line;
      EXPECT_EQ(line.find_first_of("\x1b\x07\r"), std::string::npos) << line;
      EXPECT_EQ(line.find("\xe2\x80\xae"), std::string::npos) << line;
    }
  }
}

// A reply that reports a refusal or a failure is marked as an error, its text unchanged; a good
// reply is not.
TEST_F(ServeMcpLines, RefusalsAndFailuresAreErrorResults) {
  const std::string farm = to_base58(vmr::testing::fixture_key(0xE2));
  struct Case {
    std::string name;
    std::string call;  // the tool call's params
    std::string text;  // the reply text's start
    bool is_error;
    bool program_error = false;  // the node fails the next protocol instruction
  };
  // "0OIl" is made of the four characters that the Base58 alphabet leaves out, so it cannot decode
  // whatever its length. The two cases that arm the node's program error stand last, after the
  // transaction that has to succeed.
  const std::vector<Case> cases = {
      {"good transaction",
       R"({"name":"cancel_proposal","arguments":{"proposal":")" + farm + R"(","keypair":")" +
           user_.path + R"("}})",
       "Transaction CONFIRMED", false},
      {"good report", R"({"name":"explain","arguments":{"topic":"il"}})", "", false},
      {"missing parameter", R"({"name":"get_farm","arguments":{}})",
       "Missing required parameter: address", true},
      {"invalid address", R"({"name":"get_farm","arguments":{"address":"0OIl"}})",
       "Invalid farm address.", true},
      {"absent account", R"({"name":"get_farm","arguments":{"address":")" + farm + R"("}})",
       "Farm not found: " + farm, true},
      {"failed simulation",
       R"({"name":"cancel_proposal","arguments":{"proposal":")" + farm + R"(","keypair":")" +
           user_.path + R"(","dry_run":true}})",
       "Simulation: WOULD FAIL", true, true},
      {"failed transaction",
       R"({"name":"cancel_proposal","arguments":{"proposal":")" + farm + R"(","keypair":")" +
           user_.path + R"("}})",
       "Transaction FAILED: ", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.program_error) node_.admin("program-error", R"({"code":6001,"count":5})");
    const Served served = serve(R"({"id":7,"method":"tools/call","params":)" + c.call + "}\n");
    const Json reply = Json::parse(served.out);
    const Json& result = reply["result"];
    EXPECT_EQ(result.value("isError", false), c.is_error) << served.out;
    // value() above also accepts an explicit false, so this second check demands that a good reply
    // has no isError member at all.
    EXPECT_EQ(result.contains("isError"), c.is_error) << served.out;
    EXPECT_TRUE(result["content"][0]["text"].get<std::string>().starts_with(c.text)) << served.out;
    EXPECT_EQ(served.log.find("-> tool error: ") != std::string::npos, c.is_error) << served.log;
  }
  // A node that cannot be reached is a failure too.
  std::string reply;
  std::string log;
  set_stderr_capture(&log);
  McpEndpoint dead{"devnet", "http://127.0.0.1:1", default_program_id()};
  handle_mcp_line(
      R"({"id":8,"method":"tools/call","params":{"name":"get_farm","arguments":{"address":")" +
          farm + R"("}}})",
      dead, [&reply](std::string_view line) -> Result<void> {
        reply = line;
        return {};
      });
  set_stderr_capture(nullptr);
  // The text is followed directly by isError, so the match covers both the message and the marking
  // of an unreachable node.
  EXPECT_NE(reply.find(R"("text":"Failed to fetch farm data from RPC."}],"isError":true})"),
            std::string::npos)
      << reply;
}

// Each input is a sending call followed by an initialize request. The second reply shows that the
// loop found the next line correctly, whether the first one ran or was dropped.
TEST_F(ServeMcpLines, OverLongLineIsAParseErrorAndNeverRuns) {
  const std::string init = R"({"id":1,"method":"initialize"})";
  const std::string parse_error = mcp_error_line(nullptr, -32700, "Parse error");
  struct Case {
    std::string name;
    size_t size;      // of the call's line, blank-padded, carriage returns not counted
    std::string crs;  // carriage returns put before the newline
    bool runs;
  };
  // With the limit at 65536, lines of 65537 and 196608 bytes are refused and 65536 runs. The last
  // case puts 65538 bytes before the newline, but two are carriage returns, which do not count
  // towards the limit.
  const std::vector<Case> cases = {
      {"one byte over the limit", kMcpLineMax + 1, "", false},
      {"far over the limit", 3 * kMcpLineMax, "", false},
      {"at the limit", kMcpLineMax, "", true},
      {"at the limit with carriage returns", kMcpLineMax, "\r\r", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two of the cases send the same instruction from the same signer. Under one blockhash they
    // would sign identical bytes, so each round first asks the node to expire the current one.
    node_.admin("expire-blockhash");
    const size_t sent_before = sends(), logged_before = transactions().size();
    std::string line = cancel_call();
    // Trailing blanks are legal JSON whitespace, so the padded line is still a valid request and
    // its length alone decides whether it runs.
    line.resize(c.size, ' ');
    const Served served = serve(line + c.crs + "\n" + init + "\n");
    Json id = 1;
    const std::string init_reply = mcp_initialize_line(&id);
    if (c.runs) {
      EXPECT_EQ(sends(), sent_before + 1);
      EXPECT_TRUE(served.out.starts_with(R"({"jsonrpc":"2.0","id":3,"result":)")) << served.out;
      EXPECT_NE(served.out.find("Transaction CONFIRMED"), std::string::npos) << served.out;
      EXPECT_TRUE(served.out.ends_with(init_reply)) << served.out;
    } else {
      // Compares the whole transaction list rather than the sends, so an entry of another kind
      // would fail the check too.
      EXPECT_EQ(transactions().size(), logged_before);
      // Exactly one parse error is expected for the whole line. If the bytes past the limit were
      // taken as a new line, the longest case would bring further errors before the initialize
      // reply.
      EXPECT_EQ(served.out, parse_error + init_reply);
      // The logged size is the full length, such as 196608, so bytes past the limit are still
      // counted although they are not kept.
      EXPECT_TRUE(served.log.starts_with("[MCP] Parse error on line (" + std::to_string(c.size) +
                                         " bytes)\n[MCP] -> error: Parse error\n"))
          << served.log;
      EXPECT_EQ(served.log.find("Tool call"), std::string::npos) << served.log;
    }
  }
}

// The server's endpoint comes from its Context: -n, else the configuration's network or URL when
// one was chosen, else devnet's endpoint as the Context's settings give it.
TEST(McpCommand, EndpointFromTheContext) {
  const Settings settings = Settings()
                                .set(Setting::MainnetRpcUrl, "http://main.test")
                                .set(Setting::DevnetRpcUrl, "http://dev.test")
                                .set(Setting::TestnetRpcUrl, "http://test.test");
  struct Case {
    const char* name;
    std::vector<std::string_view> words;
    Settings settings;
    std::optional<std::string_view> rpc_url;
    std::string shown;  // the network line
  };
  // In the last case no network is named, yet the line shows mainnet next to the chosen URL.
  const Case cases[] = {
      {"nothing chosen", {}, settings, {}, "devnet (http://dev.test)"},
      {"-n", {"-n", "mainnet"}, settings, {}, "mainnet (http://main.test)"},
      {"the configuration's network",
       {},
       Settings(settings).set(Setting::Network, "testnet"),
       {},
       "testnet (http://test.test)"},
      {"the configuration's URL",
       {},
       settings,
       "http://chosen.test",
       "mainnet (http://chosen.test)"},
  };
  // The command ignores SIGPIPE for the rest of its process; this one gets its own back.
  const auto previous = std::signal(SIGPIPE, SIG_DFL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The command serves until its input ends, so standard input is replaced; otherwise the test
    // would wait on the terminal or on whatever the runner provides.
    const testing::PipedStdin no_requests("");
    testing::CapturedStderr err;
    EXPECT_TRUE(
        run_mcp_command(testing::command_context_with(c.settings, c.rpc_url), c.words).has_value());
    EXPECT_TRUE(err.text.starts_with("[MCP] Velmor MCP Server\n[MCP] Network: " + c.shown + "\n"))
        << err.text;
  }
  std::signal(SIGPIPE, previous);
}

TEST(McpHelpText, NamesTheExecutableAsJsonString) {
  // The quote in the path checks that the name is escaped for JSON. The example is meant to be
  // pasted into a configuration, where a bare quote would end the string early.
  const std::string help = mcp_help_text("/opt/v\"mr");
  EXPECT_TRUE(help.starts_with("Velmor MCP Server\n\nRuns a Model Context Protocol (MCP)"));
  EXPECT_NE(help.find("          \"command\": \"/opt/v\\\"mr\",\n"
                      "          \"args\": [\"mcp\", \"--network\", \"devnet\"]\n"),
            std::string::npos);
  EXPECT_TRUE(help.ends_with("    explain        DeFi concept explainer\n"));
}

}  // namespace
}  // namespace vmr::mcp
