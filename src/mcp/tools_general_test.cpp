/*
 * Tests the general tools by comparing their reply text: topic explanations, the configuration
 * summary, the token table, the current slot and the program's account status. The first group
 * needs no node; it calls the tools with a made-up endpoint and checks exact strings and column
 * positions. The chain group talks to one shared local node, steers it through admin calls and
 * then compares what the tool says with the state just set up. In that group, injected faults come
 * after the successful reads, because they make the reads that follow fail.
 */
#include "mcp/tools_general.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/known_tokens.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "support/local_node.hpp"

namespace vmr::mcp {
namespace {

// The server's endpoint for a test: `url` under the program id in use.
McpEndpoint local_endpoint(std::string url) {
  return McpEndpoint{"localhost", std::move(url), default_program_id()};
}

using vmr::testing::LocalNode;

// Kept as a full literal so that a topic added to, dropped from or reordered in the reply's list
// breaks the comparison. The tests below use it both for an unmatched topic and for an empty one.
constexpr std::string_view kFallback =
    "Unknown topic. Try: il, tvl, amp, stableswap, lp, slippage, farming, vpool, ml, governance";

// An output without a value is recorded as a failure but still yields empty text, so the caller's
// own comparison runs instead of dereferencing nothing. The error flag is dropped here; a test
// that cares about it has to keep the output itself.
std::string text_of(const McpToolOutput& out) {
  EXPECT_TRUE(out.has_value());
  return out.value_or("").text;
}

TEST(ExplainTopic, FirstKeyInsideTheLoweredTopicWins) {
  struct Case {
    std::string topic;
    std::string starts;  // start of the expected text
  };
  // Keys match anywhere in the topic and regardless of case, so "amplification" is found through
  // "amp", while "impermanent loss" contains no key at all. The dotted rows pin the length limit:
  // 62 dots plus "il" make 64 characters and match, 63 dots plus "il" make 65 and do not.
  const std::vector<Case> cases = {
      {"il", "Impermanent Loss (IL):"},
      {"What is IL?", "Impermanent Loss (IL):"},
      {"IL", "Impermanent Loss (IL):"},
      {"amplification", "Amplification (A):"},
      {"ML brain", "ML Brain:"},
      {"tvl and slippage", "Total Value Locked (TVL):"},
      {"GOVERNANCE", "LP Governance:"},
      {"stableswap", "StableSwap (Velmor):"},
      {"vpool", "Virtual Pools:"},
      {"farming", "Farming:"},
      {"slippage", "Slippage:"},
      {"lp", "LP Tokens:"},
      {"", "Unknown topic."},
      {"xyz", "Unknown topic."},
      {"impermanent loss", "Unknown topic."},
      {std::string(64, '.') + "il", "Unknown topic."},
      {std::string(62, '.') + "il", "Impermanent Loss (IL):"},
      {std::string(63, '.') + "il", "Unknown topic."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic);
    std::string_view text = advisor_explain_topic(c.topic);
    EXPECT_TRUE(text.starts_with(c.starts)) << text;
    // Each explanation must stay a single line of at most 512 bytes, whichever topic was asked
    // for.
    EXPECT_LE(text.size(), 512u);
    EXPECT_EQ(text.find('\n'), std::string_view::npos);
  }
  EXPECT_EQ(advisor_explain_topic("nothing"), kFallback);
  EXPECT_EQ(kFallback.size(), 90u);
}

TEST(ExplainTool, ReadsTopicAsString) {
  Json gov = Json::parse(R"({"topic":"GOVERNANCE"})");
  EXPECT_EQ(text_of(tool_explain(local_endpoint(""), &gov)),
            "LP Governance: Pool-level DAOs where LP holders vote on parameter changes. 3-day "
            "voting, 1-day timelock, 10% quorum, 50%+ to pass. Prevents flash-loan vote attacks "
            "via snapshots.");
  // A topic of the wrong JSON type gets the same reply as an absent one, and so do null arguments.
  // An empty string counts as present and falls through to the unknown-topic text.
  Json number = Json::parse(R"({"topic":5})");
  EXPECT_EQ(text_of(tool_explain(local_endpoint(""), &number)),
            "Missing required parameter: topic");
  EXPECT_EQ(text_of(tool_explain(local_endpoint(""), nullptr)),
            "Missing required parameter: topic");
  Json empty = Json::parse(R"({"topic":""})");
  EXPECT_EQ(text_of(tool_explain(local_endpoint(""), &empty)), kFallback);
}

TEST(GetConfigTool, NamesEndpointProgramAndFeatures) {
  const std::string expected =
      "Velmor Configuration\n\nRPC Endpoint: http://rpc.test\nProgram ID: " +
      to_base58(default_program_id()) +
      "\n\nSupported Features:"
      "\n  - 2-token pools (stable/volatile)\n  - N-token pools (2-8 tokens)"
      "\n  - Farming (LP staking for rewards)\n  - Lottery (LP-based lottery)"
      "\n  - Virtual pools (bonding curve token launches)\n  - Concentrated liquidity (tick ranges)"
      "\n  - Limit orderbook (hybrid AMM + orders)\n  - Flash loans\n  - Multi-hop routing"
      "\n  - LP governance (proposals, voting)\n  - ML Brain (on-chain Q-learning)"
      "\n  - Migration pools (13 conversion types)\n  - Pool registry\n  - TWAP oracle"
      "\n  - Circuit breakers + rate limiting\n  - Token-2022 support";
  EXPECT_EQ(text_of(tool_get_config(local_endpoint("http://rpc.test"), nullptr)), expected);
}

TEST(ListKnownTokensTool, OneAlignedLinePerToken) {
  const std::string text = text_of(tool_list_known_tokens(local_endpoint(""), nullptr));
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the newline that ends the last row, so no empty extra line is counted; the
  // trailing newline therefore needs its own check below. The expected 77 lines are 4 of heading
  // and 73 of tokens.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 77u);
  EXPECT_TRUE(text.ends_with("\n"));
  EXPECT_EQ(lines[0], "Known Tokens (73 total)");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Symbol     Dec  Mint Address");
  EXPECT_EQ(lines[3], std::string(70, '-'));
  const auto tokens = known_tokens();
  ASSERT_EQ(tokens.size(), 73u);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const auto& t = tokens[i];
    const std::string& line = lines[4 + i];
    SCOPED_TRACE(line);
    EXPECT_TRUE(line.starts_with(std::string(t.symbol) + " "));
    EXPECT_TRUE(line.ends_with(" " + std::string(t.mint)));
    // A symbol of up to 10 characters is padded to 10 and followed by a space, so decimals start
    // at offset 11 and the mint at 16. With 6 decimals the middle part is "6" and four spaces. A
    // longer symbol shifts the columns, so for those rows only the start and end are checked.
    if (t.symbol.size() <= 10) {
      EXPECT_EQ(line.substr(11, 5), fmt::format("{:<4} ", static_cast<unsigned>(t.decimals)));
      EXPECT_EQ(line.substr(16), t.mint);  // column 17, counting from 1
    }
  }
}

class GeneralChainToolsTest : public ::testing::Test {
 protected:
  // The node is shared between tests, and these tests leave faults and accounts behind, so each
  // one has to start from a reset.
  void SetUp() override { node_.reset(); }
  LocalNode& node_ = LocalNode::instance();
};

TEST_F(GeneralChainToolsTest, GetSlotReadsTheNodesSlot) {
  RpcClient client{node_.url()};
  node_.admin("advance", R"({"blocks":3})");
  // Read directly just before the tool runs; the two agree only as long as the node's slot does
  // not move between the calls.
  const uint64_t slot = rpc_get_slot(client).value();
  EXPECT_EQ(text_of(tool_get_slot(local_endpoint(node_.url()), nullptr)),
            "Current Slot: " + std::to_string(slot));

  node_.admin("faults", R"({"method":"getSlot","rpcError":{"code":-32000,"message":"busy"}})");
  EXPECT_EQ(text_of(tool_get_slot(local_endpoint(node_.url()), nullptr)),
            "Failed to fetch current slot from RPC.");
}

TEST_F(GeneralChainToolsTest, GetProgramInfoReportsEachOutcome) {
  const std::string program = to_base58(default_program_id());
  // This has to run before the account is placed, since it relies on the node having nothing at
  // the program's address.
  EXPECT_EQ(text_of(tool_get_program_info(local_endpoint(node_.url()), nullptr)),
            "Program Info: " + program +
                "\n\nStatus: NOT FOUND\nThe program may not be deployed on this network.");

  // The local runtime keeps an executable account only under the native loader.
  const std::string loader = "NativeLoader1111111111111111111111111111111";
  // Eight base64 characters, two of them padding, carry 4 bytes, which is the data size expected
  // in the reply. The rent epoch's value is left open by comparing only the start of the text.
  node_.admin("accounts", R"([{"address":")" + program + R"(","owner":")" + loader +
                              R"(","lamports":1141440,"data":"AQIDBA==","executable":true}])");
  const std::string exists = text_of(tool_get_program_info(local_endpoint(node_.url()), nullptr));
  EXPECT_TRUE(exists.starts_with("Program Info: " + program +
                                 "\n\nStatus: EXISTS\nExecutable: yes\nData Size: 4 bytes\n"
                                 "Lamports: 1141440\nOwner: " +
                                 loader + "\nRent Epoch: "))
      << exists;

  node_.admin("faults",
              R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"busy"}})");
  const McpToolOutput failed = tool_get_program_info(local_endpoint(node_.url()), nullptr);
  // The output is kept whole here because text_of would lose the error flag. A failed fetch is
  // still a reply with a value, but one marked as an error.
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "Program Info: " + program + "\n\nStatus: Failed to fetch (RPC error)");
  EXPECT_TRUE(failed->is_error);
}

}  // namespace
}  // namespace vmr::mcp
