// The tolerant readers and the agent records read through them, quirks included.
#include "agents/ops/json_fields.hpp"

#include <gtest/gtest.h>

#include "agents/ops/snapshot.hpp"

namespace vmr::ops {
namespace {

TEST(OpsJsonFields, StringValues) {
  struct Case {
    std::string_view text, key;
    std::optional<std::string_view> value;
  };
  const Case cases[] = {
      {R"({"name":"bob"})", "name", "bob"},
      // No blanks around the colon.
      {R"({"name" :"bob"})", "name", std::nullopt},
      {R"({"name": "bob"})", "name", std::nullopt},
      // Escapes are not honoured: the value ends at the escaped quote.
      {R"({"d":"say \"hi\""})", "d", R"(say \)"},
      {R"({"n":1,"name":"x"})", "name", "x"},
      {R"({"name":"unterminated)", "name", std::nullopt},
      {R"({"name":7})", "name", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto found = find_json_string_value(c.text, c.key);
    ASSERT_EQ(found.has_value(), c.value.has_value());
    if (found) EXPECT_EQ(found->value, *c.value);
  }
  // A key too long for the pattern buffer is never found.
  const std::string long_key(61, 'k');
  const std::string long_text = R"({")" + long_key + R"(":"v"})";
  EXPECT_FALSE(find_json_string_value(long_text, long_key));
  const std::string fits(60, 'k');
  EXPECT_TRUE(find_json_string_value(R"({")" + fits + R"(":"v"})", fits));
  // From an offset: the next occurrence.
  const std::string_view two = R"([{"a":"1"},{"a":"2"}])";
  auto first = find_json_string_value(two, "a");
  ASSERT_TRUE(first);
  auto second = find_json_string_value(two, "a", first->end);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->value, "2");
}

TEST(OpsJsonFields, Numbers) {
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {R"({"x":4.9})", 4.9},
      {R"({"x": 	
 -3})",
       -3},
      {R"({"x":1e3,"y":2})", 1000},
      {R"({"x":+2})", 2},
      {R"({"x":null})", std::nullopt},
      {R"({"x":true})", std::nullopt},
      {R"({"x":"5"})", std::nullopt},
      {R"({"x":1-2})", std::nullopt},
      {"{\"x\":\r1}", std::nullopt},  // a carriage return is not skipped
      {R"({"y":1})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_find_number(c.text, "x"), c.value);
  }
  EXPECT_EQ(json_number_or_zero(R"({"x":null})", "x"), 0);
}

TEST(OpsJsonFields, ContainersAndObjects) {
  const std::string_view text = R"({"s":"[}","a": [{"b":"}{"},{"c":[1,{"d":2}]}],"o":{"p":{}}})";
  auto a = json_find_container(text, "a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->of(text), R"([{"b":"}{"},{"c":[1,{"d":2}]}])");
  auto objects = json_split_objects(a->of(text));
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].of(a->of(text)), R"({"b":"}{"})");
  EXPECT_EQ(objects[1].of(a->of(text)), R"({"c":[1,{"d":2}]})");
  auto o = json_find_container(text, "o");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->of(text), R"({"p":{}})");
  EXPECT_FALSE(json_find_container(text, "s"));                // a string is no container
  EXPECT_FALSE(json_find_container(R"({"a":[{"b":1})", "a"));  // unmatched
  EXPECT_FALSE(json_find_container(R"({"a":)", "a"));
  EXPECT_EQ(json_split_objects(R"([{"a":1},{"b":)").size(), 1u);  // the unclosed one is left out
}

TEST(OpsJsonFields, AgentRecords) {
  const std::string_view object = R"({
    "wallet":"W1","status":"Running",
    "config":{"name" : "spaced","strategy":"dip","mode":"live","budgetSol":1.5,"targetPct":20,
              "stopPct":-8,"trailPct":3,"maxPositions":4.9},
    "stats":{"pnlSol":null,"lastTickAt":1700000000123.9,"trades":-3,"wins":2.7},
    "positions":[{"mint":"M1","costSol":0.25,"openedAt":5,"peakNetPct":-1.5},{}],
    "actions":[{"t":10,"kind":"open","mint":"M1","detail":"in","pnlSol":0.5},
               {"t":11,"detail":"no kind","pnlSol":null},{"kind":"close"},{"kind":"error"}]})";
  const OpsAgent a = ops_parse_agent(object);
  EXPECT_EQ(a.wallet, "W1");
  EXPECT_EQ(a.status, OpsAgentStatus::Unknown);  // compared exactly
  EXPECT_EQ(a.name, "agent");                    // a blank before the colon: not found
  EXPECT_EQ(a.strategy, "dip");
  EXPECT_TRUE(ops_agent_is_live(a));
  EXPECT_EQ(a.pnl, 0);
  EXPECT_EQ(a.last_tick_at, 1700000000123);
  EXPECT_EQ(a.budget, 1.5);
  EXPECT_EQ(a.stop, -8);
  EXPECT_EQ(a.trades, 0u);
  EXPECT_EQ(a.wins, 2u);
  EXPECT_EQ(a.max_positions, 4u);
  ASSERT_EQ(a.positions.size(), 2u);
  EXPECT_EQ(a.positions[0].mint, "M1");
  EXPECT_EQ(a.positions[0].peak, -1.5);
  EXPECT_EQ(a.positions[1].mint, "?");
  ASSERT_EQ(a.actions.size(), 4u);
  EXPECT_EQ(a.actions[0].kind, OpsActionKind::Open);
  EXPECT_EQ(a.actions[0].mint, "M1");
  EXPECT_EQ(a.actions[0].pnl, 0.5);
  EXPECT_EQ(a.actions[1].kind, OpsActionKind::Info);
  EXPECT_EQ(a.actions[1].mint, std::nullopt);
  EXPECT_EQ(a.actions[1].pnl, std::nullopt);
  EXPECT_EQ(a.actions[2].kind, OpsActionKind::Info);
  EXPECT_EQ(a.actions[3].kind, OpsActionKind::Error);
  // Defaults of an empty object.
  const OpsAgent empty = ops_parse_agent("{}");
  EXPECT_EQ(empty.name, "agent");
  EXPECT_EQ(empty.strategy, "?");
  EXPECT_EQ(empty.mode, "paper");
  EXPECT_EQ(empty.status, OpsAgentStatus::Unknown);
  for (auto [text, status] : {std::pair{"running", OpsAgentStatus::Running},
                              {"paused", OpsAgentStatus::Paused},
                              {"stopped", OpsAgentStatus::Stopped},
                              {"unreachable", OpsAgentStatus::Unreachable}}) {
    EXPECT_EQ(ops_agent_status(text), status);
  }
}

}  // namespace
}  // namespace vmr::ops
