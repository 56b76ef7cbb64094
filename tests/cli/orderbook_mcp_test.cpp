// The order-book tools as an AI client meets them through `vmr mcp`: the schemas tools/list
// publishes for them, and calls of the report and of a transaction tool (its dry run and one send
// the node records) over the wire. The server's devnet endpoint is pointed at the local node.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli/orderbook_fixture.hpp"

namespace vmr::testing {
namespace {

using nlohmann::json;

// Talks to `vmr mcp` as a client does, writing JSON-RPC requests one per line to its input and
// reading one JSON reply per line from its output. serve makes the whole exchange in a single run,
// call shapes a request for one tool, and text_of takes the text out of a successful result.
// Replies are matched by id, so the requests of one exchange need different ids, none of them 0,
// which the handshake uses. What the tools did to the node is then read from its log through
// landed().
class OrderbookMcp : public OrderbookFixture {
 protected:
  // Feeds `requests` (one JSON object each) to `vmr mcp` and gives the reply lines by id.
  std::map<int, json> serve(const std::vector<json>& requests) {
    // The handshake goes in first with id 0, so its reply is in the map too and counts towards its
    // size.
    std::string input = R"({"jsonrpc":"2.0","id":0,"method":"initialize"})"
                        "\n";
    for (const json& r : requests) input += r.dump() + "\n";
    // The whole input is handed over at once. No key pair is passed in this environment map; a
    // transaction tool gets its path among the call's arguments.
    VmrRun run = run_vmr({"mcp"}, {{"VELMOR_DEVNET_RPC_URL", node_.url()}}, input);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::map<int, json> replies;
    size_t at = 0;
    while (at < run.out.size()) {
      const size_t end = run.out.find('\n', at);
      // parse throws on anything that is not JSON, so a stray message or blank line on standard
      // output fails the test: that stream must carry replies alone.
      json reply = json::parse(run.out.substr(at, end - at));
      replies[reply["id"].get<int>()] = reply;
      // A last line without a newline ends the loop explicitly. Adding 1 to npos would wrap round
      // to 0 and read the output from the start again, without end.
      at = end == std::string::npos ? run.out.size() : end + 1;
    }
    return replies;
  }

  static json call(int id, const std::string& tool, json arguments) {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"method", "tools/call"},
            {"params", {{"name", tool}, {"arguments", arguments}}}};
  }

  // The one text of a tool result, which must not be an error.
  static std::string text_of(const json& reply) {
    // On a const json, operator[] needs the key to exist, so this must be given a reply that has a
    // result and not a protocol error.
    const json& result = reply["result"];
    EXPECT_FALSE(result.contains("isError")) << reply.dump();
    return result["content"][0]["text"].get<std::string>();
  }
};

TEST_F(OrderbookMcp, ToolsListPublishesWhatTheHandlersRead) {
  struct Schema {
    std::string tool;
    std::map<std::string, std::string> properties;  // name -> JSON type
    std::set<std::string> required;
  };
  // In each transaction tool, keypair and dry_run are published but not required, so a client may
  // leave them out.
  const std::vector<Schema> expected = {
      {"get_orderbook", {{"address", "string"}}, {"address"}},
      {"init_orderbook",
       {{"pool", "string"}, {"keypair", "string"}, {"dry_run", "boolean"}},
       {"pool"}},
      {"place_order",
       {{"orderbook", "string"},
        {"order_type", "string"},
        {"price", "integer"},
        {"amount", "integer"},
        {"keypair", "string"},
        {"dry_run", "boolean"}},
       {"orderbook", "order_type", "price", "amount"}},
      {"cancel_order",
       {{"orderbook", "string"},
        {"order_index", "integer"},
        {"keypair", "string"},
        {"dry_run", "boolean"}},
       {"orderbook", "order_index"}},
      {"fill_order",
       {{"orderbook", "string"},
        {"order_index", "integer"},
        {"keypair", "string"},
        {"dry_run", "boolean"}},
       {"orderbook", "order_index"}},
  };
  auto replies = serve({{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}}});
  // Stops here when the reply is missing, since indexing the map would quietly insert a null one.
  ASSERT_TRUE(replies.contains(1));
  const json& tools = replies[1]["result"]["tools"];
  for (const Schema& s : expected) {
    SCOPED_TRACE(s.tool);
    auto it = std::find_if(tools.begin(), tools.end(),
                           [&](const json& t) { return t["name"] == s.tool; });
    ASSERT_NE(it, tools.end());
    const json& schema = (*it)["inputSchema"];
    std::map<std::string, std::string> properties;
    for (const auto& [name, p] : schema["properties"].items()) {
      properties[name] = p["type"].get<std::string>();
    }
    // Whole maps are compared, so an extra property fails like a missing one or one of another
    // type. The required names are compared as a set, which leaves their published order free.
    EXPECT_EQ(properties, s.properties);
    EXPECT_EQ(schema["required"].get<std::set<std::string>>(), s.required);
  }
}

TEST_F(OrderbookMcp, ReportAndPlaceOrderOverTheWire) {
  preload_standard_pool(pool_fields());
  // With no pool given, the book belongs to the standard pool. One bid and one ask, both active,
  // give the report its spread: 1'200'000 - 1'000'000 = 200000.
  preload_book(book, 2, {{user, 1'000'000, 5, 0, 0, 1}, {user, 1'200'000, 6, 0, 1, 1}});
  const json place = {{"orderbook", b58(book)},
                      {"order_type", "sell"},
                      {"price", 1'100'000},
                      {"amount", 7},
                      {"keypair", keypair_path}};
  json dry = place;
  dry["dry_run"] = true;
  // The dry run and the real order differ in dry_run alone and go through the same server run, so
  // the one send found below can be put down to that flag.
  auto replies = serve({call(1, "get_orderbook", {{"address", b58(book)}}),
                        call(2, "place_order", dry), call(3, "place_order", place)});
  ASSERT_EQ(replies.size(), 4u);  // initialize and the three calls

  const std::string report = text_of(replies[1]);
  EXPECT_TRUE(
      report.starts_with("Orderbook: " + b58(book) + "\n\nPool: " + b58(pool) + "\nAuthority: "))
      << report;
  EXPECT_NE(report.find("\nTotal Orders: 2\nActive Orders: 2\nBest Bid: 1000000 (scaled 1e6)\n"
                        "Best Ask: 1200000 (scaled 1e6)\nSpread: 200000\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("  [1] SELL | Price: 1200000 | Amount: 6 | Expiry: 0\n       Owner: " +
                        b58(user) + "\n"),
            std::string::npos)
      << report;

  EXPECT_TRUE(text_of(replies[2]).starts_with("Simulation: WOULD SUCCEED\n")) << replies[2];
  EXPECT_TRUE(text_of(replies[3]).starts_with("Transaction CONFIRMED\n")) << replies[3];
  const auto ixs = landed();
  ASSERT_EQ(ixs.size(), 1u);  // the dry run sent nothing
  EXPECT_EQ(ixs[0].accounts, order_accounts(vault0, mint0));
  // "sell" becomes the side byte 01 and goes with vault0 and mint0, the same layout the command
  // line sends. The amount 7 is recorded as 0700000000000000.
  EXPECT_EQ(ixs[0].data, std::string(kPlaceTagHex) + le_hex(1'100'000) + le_hex(7) + "01");
}

}  // namespace
}  // namespace vmr::testing
