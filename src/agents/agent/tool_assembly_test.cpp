// The tool list offered to the model: local tools, the meta-tool or every remote schema, and the
// lines that say what was found.
#include "agents/agent/tool_assembly.hpp"

#include <gtest/gtest.h>

#include "agents/agent/local_tools.hpp"
#include "support/captured_stderr.hpp"
#include "support/service_stand_in.hpp"

namespace vmr::agent {
namespace {

using testing::ServiceStandIn;

// Must not be empty, or assemble_agent_tools would ask no server.
constexpr std::string_view kAssemblyKey = "vk_test_key";

class ToolAssemblyTest : public ::testing::Test {
 protected:
  ServiceStandIn& service_ = ServiceStandIn::instance();
  const Settings settings_ = Settings().set(Setting::ServiceUrl, service_.url());
};

// Parses the whole text, so each use also checks that the splicing left valid JSON. The names keep
// the array's order.
std::vector<std::string> tool_names(const std::string& tools_json) {
  std::vector<std::string> names;
  const Json tools = json_parse(tools_json).value();
  for (const auto& tool : tools) names.push_back(tool["function"]["name"]);
  return names;
}

// In the order of kLocalToolSchemas, since the names are compared as a sequence.
const std::vector<std::string> kLocalNames = {"read", "write", "edit", "bash",
                                              "list", "glob",  "grep"};

// A tools/list reply with `n` tools named t0, t1, ...
std::string listing(int n) {
  Json tools = Json::array();
  for (int i = 0; i < n; ++i) {
    tools.push_back({{"name", "t" + std::to_string(i)},
                     {"description", "tool " + std::to_string(i)},
                     {"inputSchema", {{"type", "object"}}}});
  }
  return Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"tools", tools}}}}.dump();
}

// Assembles the same 32 tools twice: compact mode adds one entry to the seven local ones, full
// mode adds 32.
TEST_F(ToolAssemblyTest, CompactAndFullModes) {
  // Both assemblies below ask for this listing, so one reply would not be enough.
  service_.script({.method = "POST", .path = "/mcp", .body = listing(32), .always = true});
  {
    testing::CapturedStderr err;
    const AgentTools compact =
        assemble_agent_tools(settings_, kAssemblyKey, true, false, std::nullopt, "agent");
    EXPECT_EQ(err.text, "  + 32 Velmor MCP tools\n");
    EXPECT_EQ(compact.remote.size(), 32u);
    std::vector<std::string> want = kLocalNames;
    want.push_back("velmor");
    EXPECT_EQ(tool_names(compact.tools_json), want);
    // The meta-tool must be the last element, with nothing but the closing bracket after it.
    EXPECT_TRUE(compact.tools_json.ends_with(velmor_meta_tool_schema(compact.remote) + "]"));
    EXPECT_EQ(mcp_server_url(settings_, compact.remote, "t31"), service_.url() + "/mcp");
    // A local tool is not in the remote list, so its name leads to no server.
    EXPECT_EQ(mcp_server_url(settings_, compact.remote, "read"), std::nullopt);
  }
  testing::CapturedStderr err;
  const AgentTools full =
      assemble_agent_tools(settings_, kAssemblyKey, true, true, std::nullopt, "agent");
  EXPECT_EQ(err.text, "  + 32 Velmor MCP tools (full schemas)\n");
  const auto names = tool_names(full.tools_json);
  // 7 local and 32 remote tools make 39, so t0 sits at index 7 and t31 at index 38.
  ASSERT_EQ(names.size(), 39u);
  EXPECT_EQ(names[7], "t0");
  EXPECT_EQ(names[38], "t31");
  // The local schemas must come through byte for byte up to their closing bracket, with the first
  // remote object right after the comma. This needs kLocalToolSchemas to end in that bracket, with
  // no space behind it.
  EXPECT_TRUE(full.tools_json.starts_with(
      std::string(kLocalToolSchemas.substr(0, kLocalToolSchemas.size() - 1)) + ",{"));
}

TEST_F(ToolAssemblyTest, TheSdkServersToolsUnderTheMetaTool) {
  testing::CapturedStderr err;
  const AgentTools tools =
      assemble_agent_tools(settings_, kAssemblyKey, true, false, std::nullopt, "agent");
  EXPECT_EQ(err.text, "  + 5 Velmor MCP tools\n");
  EXPECT_EQ(
      mcp_tool_catalog(tools.remote),
      "Call an Velmor platform tool (Solana + EVM chain reads, AMM pools and quotes, token search, "
      "bridge quotes, program discovery, transaction builders). Set `tool` to one of the names "
      "below and `args` to that tool's arguments. If the arguments are wrong the error names the "
      "exact problem — read it and retry. Available tools:\n"
      "- pool_quote: Quote a swap on a pool.\n"
      "- two_parts: Answers with two texts around an image.\n"
      "- fails: Always fails.\n"
      "- empty\n"
      "- echo_args: Echoes its arguments.\n");
  const auto meta = json_parse(velmor_meta_tool_schema(tools.remote));
  ASSERT_TRUE(meta);
  // The dump gives the keys in sorted order, while kMetaToolParameters starts with `type`; the
  // comparison is of the content, not of the literal's layout.
  EXPECT_EQ((*meta)["function"]["parameters"].dump(),
            R"({"properties":{"args":{"description":"arguments for that tool","type":"object"},)"
            R"("tool":{"description":"the Velmor tool name","type":"string"}},"required":["tool"],)"
            R"("type":"object"})");
  // The catalog must come back unchanged from the JSON quoting, line breaks and quotes included.
  EXPECT_EQ((*meta)["function"]["description"], mcp_tool_catalog(tools.remote));
}

// The tools are built by hand, so only the catalog's own cutting is at work and no server is
// asked.
TEST_F(ToolAssemblyTest, CatalogLinesAreCutTo110Bytes) {
  std::vector<McpTool> tools(3);
  tools[0].name = "long";
  tools[0].description = std::string(300, 'd');
  tools[1].name = "lines";
  tools[1].description = "first line\nsecond line";
  tools[2].name = "wide";
  // The é takes bytes 110 and 111, so a cut at exactly 110 would split it; the whole letter is
  // dropped and 109 bytes remain.
  tools[2].description = std::string(109, 'w') + "é and more";  // é is two bytes
  const std::string catalog = mcp_tool_catalog(tools);
  EXPECT_NE(catalog.find("\n- long: " + std::string(110, 'd') + "\n"), std::string::npos);
  EXPECT_NE(catalog.find("\n- lines: first line\n"), std::string::npos);
  // Not cut inside a character: the JSON of the schema stays valid UTF-8.
  EXPECT_NE(catalog.find("\n- wide: " + std::string(109, 'w') + "\n"), std::string::npos);
  EXPECT_TRUE(json_parse(velmor_meta_tool_schema(tools)));
}

// Covers the ways to end with the local schemas alone: remote tools switched off, an empty key,
// and servers that list nothing. The text must then equal the constant itself, not a rebuilt copy
// of the array.
TEST_F(ToolAssemblyTest, ServersThatFailLeaveTheLocalTools) {
  const std::string local(kLocalToolSchemas);
  {
    testing::CapturedStderr err;
    EXPECT_EQ(assemble_agent_tools(settings_, kAssemblyKey, false, false, std::nullopt, "agent")
                  .tools_json,
              local);
    EXPECT_EQ(assemble_agent_tools(settings_, "", true, false, std::nullopt, "agent").tools_json,
              local);
    // Being switched off or having no key is not a failure: nothing is printed and no request goes
    // out.
    EXPECT_EQ(err.text, "");
    EXPECT_TRUE(service_.requests().empty());
  }
  service_.script(
      {.method = "POST", .path = "/mcp", .status = 500, .body = "<html>", .always = true});
  testing::CapturedStderr err;
  // The label carries an escape character and a line break, which must not reach the terminal:
  // each is printed as a question mark, so the name reads `scout?[2J?`. The query of the URL is
  // masked as `***`.
  const AgentTools tools = assemble_agent_tools(settings_, kAssemblyKey, true, false,
                                                service_.url() + "/mcp?agent=1", "scout\x1b[2J\n");
  EXPECT_EQ(tools.tools_json, local);
  // The extra server's line comes first, because the line for the merged list is printed only
  // after both servers were asked.
  EXPECT_EQ(err.text, "  ! 'scout?[2J?' agent tools unavailable at " + service_.url() +
                          "/mcp?*** — continuing without them\n"
                          "  ! Velmor MCP tools unavailable — continuing with local tools only\n");
}

// A registry run adds the tools of its agent's server after the service's own.
TEST_F(ToolAssemblyTest, AnExtraServersToolsFollow) {
  // Only the extra server's address is scripted; the service's own listing stays at its five
  // tools.
  service_.script({.method = "POST", .path = "/mcp?agent=1", .body = listing(2)});
  testing::CapturedStderr err;
  const AgentTools tools = assemble_agent_tools(settings_, kAssemblyKey, true, true,
                                                service_.url() + "/mcp?agent=1", "scout");
  // The second count covers both servers, 5 + 2 = 7, while the first is of the extra server alone.
  EXPECT_EQ(err.text, "  + 2 'scout' agent tools\n  + 7 Velmor MCP tools (full schemas)\n");
  ASSERT_EQ(tools.remote.size(), 7u);
  // The service's own tools fill indexes 0 to 4, so the extra server's first tool is at 5.
  EXPECT_EQ(tools.remote[5].name, "t0");
  // A tool must lead back to the address it was listed from, query included, or its calls would go
  // to the wrong server.
  EXPECT_EQ(mcp_server_url(settings_, tools.remote, "t1"), service_.url() + "/mcp?agent=1");
  EXPECT_EQ(mcp_server_url(settings_, tools.remote, "fails"), service_.url() + "/mcp");
  // Built by hand with no server_url, to reach the fallback to the default server.
  McpTool unlisted;
  unlisted.name = "x";
  EXPECT_EQ(mcp_server_url(settings_, {unlisted}, "x"), service_.url() + "/mcp");
}

}  // namespace
}  // namespace vmr::agent
