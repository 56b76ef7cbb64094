// The MCP client against an MCP server of the official SDK (the service stand-in's /mcp, with
// event-stream and JSON replies) and against scripted replies of every failing shape.
#include "agents/agent/mcp_client.hpp"

#include <gtest/gtest.h>

#include "support/fake_curl_script.hpp"
#include "support/scoped_env.hpp"
#include "support/service_stand_in.hpp"

namespace vmr::agent {
namespace {

using testing::ScriptedReply;
using testing::ServiceStandIn;

constexpr std::string_view kKey = "vk_test_key_0123456789";

class McpClientTest : public ::testing::Test {
 protected:
  // Declared ahead of servers_, whose initializer calls service_.url(); members are initialized in
  // order of declaration. Tests call reset() where they count requests or read them by index.
  ServiceStandIn& service_ = ServiceStandIn::instance();
  const Settings settings_;  // every setting its default
  // The stand-in's SDK server answers with an event stream, or with JSON for "?json".
  const std::vector<std::string> servers_ = {service_.url() + "/mcp",
                                             service_.url() + "/mcp?json=1"};
};

// Both forms of reply must give the same tools, so the expectations are written once and run for
// each URL.
TEST_F(McpClientTest, ListsTheSdkServersToolsUnchanged) {
  for (const std::string& url : servers_) {
    SCOPED_TRACE(url);
    service_.reset();
    const std::vector<McpTool> tools = mcp_list_tools(settings_, kKey, url);
    std::vector<std::string> names;
    for (const McpTool& t : tools) {
      names.push_back(t.name);
      EXPECT_EQ(t.server_url, url);
    }
    // ASSERT rather than EXPECT, because tools[0] and tools[3] are read below and a shorter list
    // would be indexed past its end.
    ASSERT_EQ(names,
              (std::vector<std::string>{"pool_quote", "two_parts", "fails", "empty", "echo_args"}));
    // The description holds a real line feed here, while the raw string below spells it as a
    // backslash and an n: the schema is JSON text, so the same character has to appear escaped.
    EXPECT_EQ(tools[0].description, "Quote a swap on a pool.\nThe output amount and the fee.");
    EXPECT_EQ(
        tools[0].schema,
        R"({"type":"function","function":{"name":"pool_quote","description":"Quote a swap on a )"
        R"(pool.\nThe output amount and the fee.","parameters":{"$schema":"http://json-schema.)"
        R"(org/draft-07/schema#","type":"object","properties":{"pool":{"type":"string",)"
        R"("description":"pool address"},"amount":{"type":"integer","minimum":-9007199254740991,)"
        R"("maximum":9007199254740991}},"required":["pool","amount"]}}})");
    EXPECT_EQ(tools[3].schema,
              R"({"type":"function","function":{"name":"empty","description":"","parameters":)"
              R"({"type":"object","properties":{}}}})");

    const auto requests = service_.requests();
    // One request in all: the client sends no handshake ahead of the listing. The reset at the top
    // of the loop keeps the first URL's request out of the second's count.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer " + std::string(kKey));
    EXPECT_EQ(requests[0].headers.at("accept"), "application/json, text/event-stream");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  }
}

TEST_F(McpClientTest, CallsReachTheSdkServer) {
  // The blank arguments come in three kinds, empty, " \n" and " \t\r\n", and each must act as {}.
  // The texts for "fails" and "nope" lack the client's own "mcp: " prefix: the server reports both
  // as flagged results, not as JSON-RPC errors, so its words come through unchanged.
  const struct {
    const char* name;
    std::string args;
    std::string text;
    bool ok;
  } cases[] = {
      {"pool_quote", R"({"pool":"P1","amount":5})", "quote P1 5", true},
      {"two_parts", "", "first part\nsecond part", true},
      {"fails", "{}", "pool not found: x", false},
      {"empty", " \n", "(no content)", true},
      {"echo_args", " \t\r\n", "{}", true},
      {"echo_args", R"({"note":"a \"quoted\" word"})", R"({"note":"a \"quoted\" word"})", true},
      {"nope", "{}", "MCP error -32602: Tool nope not found", false},
  };
  for (const std::string& url : servers_) {
    for (const auto& c : cases) {
      SCOPED_TRACE(url + " " + c.name + " " + c.args);
      const ToolResult r = mcp_call_tool(settings_, kKey, url, c.name, c.args);
      EXPECT_EQ(r.text, c.text);
      EXPECT_EQ(r.ok, c.ok);
    }
  }
  // Forgets the table's calls, so that request 0 is the one made next. Its two spaces of arguments
  // must have become {} on the wire, not just been accepted by the server.
  service_.reset();
  mcp_call_tool(settings_, kKey, servers_[0], "echo_args", "  ");
  EXPECT_EQ(service_.requests().at(0).body,
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo_args",)"
            R"("arguments":{}}})");

  // Arguments the server checks come back as its error result.
  const ToolResult bad = mcp_call_tool(settings_, kKey, servers_[0], "pool_quote", R"({"pool":1})");
  EXPECT_FALSE(bad.ok);
  // Only the start is compared, since the rest is the detail of the server's own validator.
  EXPECT_TRUE(bad.text.starts_with("MCP error -32602: Input validation error")) << bad.text;
}

// Arguments that are not one JSON value are not sent: placed in the request as they are, they
// could turn it into another request.
TEST_F(McpClientTest, ArgumentsThatAreNotJsonAreNotSent) {
  // The second text would fit the request if spliced in: its "{}}" closes the arguments and
  // params, a second "method" follows, and the client's closing "}}" ends "x" and the whole. The
  // result would be well formed, so the arguments must be parsed on their own first.
  for (const std::string args : {"{bad", R"({}},"method":"resources/list","x":{)"}) {
    SCOPED_TRACE(args);
    const ToolResult r = mcp_call_tool(settings_, kKey, servers_[0], "echo_args", args);
    // No "mcp: " prefix here, as the text is refused before anything is posted. It is repeated
    // whole so the model can see what it wrote.
    EXPECT_EQ(r.text, "echo_args: arguments were not valid JSON. Received: " + args);
    EXPECT_FALSE(r.ok);
  }
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(McpClientTest, ScriptedShapesGiveTheirTexts) {
  // The first event is a notification, with neither "result" nor "error", so taking the first
  // event blindly would end in "response had no result".
  const std::string sse_two_events =
      "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\","
      "\"params\":{}}\n\nevent: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":"
      "{\"content\":[{\"type\":\"text\",\"text\":\"from the stream\"}]}}\n\n";
  // The cases follow the order of checks in the client: transport, parsing, the error member, the
  // result, then its content. An empty body gives BadShape and a dropped connection CurlFailed, so
  // the two stay distinguishable in the text. Each ok value is stated separately, because "(no
  // content)" is a success.
  const struct {
    const char* name;
    ScriptedReply reply;
    std::string text;
    bool ok;
  } cases[] = {
      {"an HTML page",
       {.method = "POST",
        .path = "/mcp",
        .status = 502,
        .body = "<html>Bad gateway</html>",
        .content_type = "text/html"},
       "mcp: t returned unparseable JSON",
       false},
      {"an error member",
       {.method = "POST",
        .path = "/mcp",
        .body = R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found"}})"},
       "mcp: t rejected: Method not found",
       false},
      {"an error without a message",
       {.method = "POST", .path = "/mcp", .body = R"({"error":"x"})"},
       "mcp: t rejected: unknown error",
       false},
      {"no result",
       {.method = "POST", .path = "/mcp", .body = R"({"jsonrpc":"2.0","id":1})"},
       "mcp: response had no result",
       false},
      {"a result that is no object",
       {.method = "POST", .path = "/mcp", .body = R"({"result":[1]})"},
       "mcp: result was not an object",
       false},
      {"no object",
       {.method = "POST", .path = "/mcp", .body = "[1,2]"},
       "mcp: response was not an object",
       false},
      {"empty output",
       {.method = "POST", .path = "/mcp", .body = ""},
       "mcp: t call failed: BadShape",
       false},
      {"a dropped connection",
       {.method = "POST", .path = "/mcp", .drop = true},
       "mcp: t call failed: CurlFailed",
       false},
      {"empty content",
       {.method = "POST",
        .path = "/mcp",
        .body = R"({"jsonrpc":"2.0","id":1,"result":{"content":[],"isError":false}})"},
       "(no content)",
       true},
      {"isError that is no boolean",
       {.method = "POST",
        .path = "/mcp",
        .body = R"({"result":{"content":[{"text":"t"}],"isError":"true"}})"},
       "t",
       true},
      {"only text members of objects",
       {.method = "POST",
        .path = "/mcp",
        .body = R"({"result":{"content":["x",{"type":"image"},{"text":"a"},{"text":5},)"
                R"({"text":"b"}]}})"},
       "a\nb",
       true},
      {"an event stream: the response after a notification",
       {.method = "POST",
        .path = "/mcp",
        .body = sse_two_events,
        .content_type = "text/event-stream"},
       "from the stream",
       true},
      {"an event whose data spans lines",
       {.method = "POST",
        .path = "/mcp",
        .body = "data: {\"result\":\r\ndata: {\"content\":[{\"text\":\"joined\"}]}}\r\n\r\n",
        .content_type = "text/event-stream"},
       "joined",
       true},
      {"an event stream without data",
       {.method = "POST",
        .path = "/mcp",
        .body = ": keep-alive\n\n",
        .content_type = "text/event-stream"},
       "mcp: t call failed: BadShape",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    service_.script(c.reply);
    const ToolResult r = mcp_call_tool(settings_, kKey, servers_[0], "t", "{}");
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.ok, c.ok);
  }
  // With "Authorization: Bearer " before it, a key of 600 characters can't fit the 512-byte header
  // buffer, so the call fails before curl is run.
  const std::string long_key(600, 'k');
  EXPECT_EQ(mcp_call_tool(settings_, long_key, servers_[0], "t", "{}").text,
            "mcp: t call failed: CurlFailed");
}

// A reply of the wrong shape gives an empty list, while a bad entry costs only itself. Of the four
// entries in the last case, the numeric name and the bare string are dropped; "bare" gets the
// default parameters, and "typed" loses its numeric description but keeps its array schema.
TEST_F(McpClientTest, ListingShapes) {
  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> schemas;
  } cases[] = {
      {"an HTML page", "<html></html>", {}},
      {"no result", R"({"jsonrpc":"2.0","id":1})", {}},
      {"tools that are no array", R"({"result":{"tools":{}}})", {}},
      {"tools without a string name left out, no schema and no description filled in",
       R"({"result":{"tools":[{"name":1},"x",{"name":"bare"},)"
       R"({"name":"typed","description":7,"inputSchema":[true,null,1.5]}]}})",
       {R"({"type":"function","function":{"name":"bare","description":"","parameters":)"
        R"({"type":"object","properties":{}}}})",
        R"({"type":"function","function":{"name":"typed","description":"","parameters":)"
        R"([true,null,1.5]}})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    service_.script({.method = "POST", .path = "/mcp", .body = c.body});
    std::vector<std::string> schemas;
    for (const McpTool& t : mcp_list_tools(settings_, kKey, servers_[0]))
      schemas.push_back(t.schema);
    // Comparing whole vectors also checks the number of tools and their order.
    EXPECT_EQ(schemas, c.schemas);
  }
}

// The key goes to curl on its standard input, never on its command line.
TEST(McpClientCurl, TheKeyIsInNoArgumentList) {
  testing::FakeCurlScript fake;
  // Prints the body, a line feed and 200, the form in which the client's curl routine expects a
  // reply: the status on a line of its own after the body.
  fake.script({"printf '%s\\n200' '{\"result\":{\"content\":[{\"text\":\"done\"}]}}'"});
  ToolResult r;
  {
    // PATH is replaced just for this block, so that the call finds the scripted curl; nothing has
    // to listen at the URL, as the script supplies the reply.
    testing::ScopedEnv path("PATH", fake.path());
    r = mcp_call_tool(Settings(), kKey, "http://127.0.0.1:9/mcp", "t", "{}");
  }
  EXPECT_EQ(r.text, "done");
  EXPECT_EQ(fake.file("args1").find(kKey), std::string::npos);
  // The check on the arguments alone would also pass if the key were never sent, so this one shows
  // that it did travel, by standard input.
  EXPECT_NE(fake.file("stdin1").find("header = \"Authorization: Bearer " + std::string(kKey)),
            std::string::npos);
  EXPECT_NE(fake.file("stdin1").find("header = \"Accept: application/json, text/event-stream\""),
            std::string::npos);
}

TEST(McpJsonText, QuotedAndWrittenBack) {
  EXPECT_EQ(json_quote_string("a\"b\\c\n\x01é"), "\"a\\\"b\\\\c\\n\\u0001é\"");
  const auto value = json_parse_ordered(R"({"z":[1,-2,2.5,true,null],"a":{"k":"v\u0007"}})");
  ASSERT_TRUE(value);
  EXPECT_EQ(json_stringify_value(*value), R"({"z":[1,-2,2.5,true,null],"a":{"k":"v\u0007"}})");
}

}  // namespace
}  // namespace vmr::agent
