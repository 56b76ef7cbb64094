// The member readers and the agent records read through them: the JSON as the service may write
// it (members in any order, white space anywhere, escapes), and the defaults of what is missing.
#include "agents/ops/json_fields.hpp"

#include <gtest/gtest.h>

#include "agents/ops/snapshot.hpp"
#include "core/json_util.hpp"

namespace vmr::ops {
namespace {

// Puts each text through the four scalar readers at once, so a row also shows that a member of one
// kind reads as none to the reader of the other.
TEST(OpsJsonFields, MembersOfEachKind) {
  struct Case {
    std::string_view text;
    std::optional<std::string> string;  // of "x"
    std::optional<double> number;       // of "x"
  };
  // The string "5" is not converted to a number, and the array ["x"] has an element but no member
  // x. The largest 64-bit integer has no exact double; the literal beside it rounds to the same
  // value, 2^64, so the comparison holds.
  const Case cases[] = {
      {R"({"x":"bob"})", "bob", std::nullopt},
      {R"({"x" : "bob"})", "bob", std::nullopt},
      {"{\n  \"x\":\t\"bob\"\r\n}", "bob", std::nullopt},
      {R"({"d":"say \"hi\"","x":"a \"q\" \u00e9"})", "a \"q\" é", std::nullopt},
      {R"({"x":4.9})", std::nullopt, 4.9},
      {R"({"x": -3})", std::nullopt, -3},
      {R"({"x":1e3,"y":2})", std::nullopt, 1000},
      {R"({"x":18446744073709551615})", std::nullopt, 18446744073709551615.0},
      {R"({"x":null})", std::nullopt, std::nullopt},
      {R"({"x":true})", std::nullopt, std::nullopt},
      {R"({"x":"5"})", "5", std::nullopt},
      {R"({"x":{"y":1}})", std::nullopt, std::nullopt},
      {R"({"y":1})", std::nullopt, std::nullopt},
      {R"(["x"])", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Every row has to be valid JSON, since value() is called without a check; broken text is
    // tried in AgentRecords below.
    const Json value = json_parse(c.text).value();
    EXPECT_EQ(json_member_string(value, "x"), c.string);
    EXPECT_EQ(json_member_number(value, "x"), c.number);
    // The expected default is derived from the same column, so a row that expects none also tests
    // the fallback.
    EXPECT_EQ(json_string_or_default(value, "x", "dflt"), c.string.value_or("dflt"));
    EXPECT_EQ(json_number_or_zero(value, "x"), c.number.value_or(0));
  }
}

TEST(OpsJsonFields, ObjectsAndArrays) {
  // Strings that hold brackets and braces would mislead a reader that scans text instead of a
  // parsed tree.
  const Json value =
      json_parse(R"({"a": [ {"b":"}{"}, 7, {"c":[1,{"d":2}]}, null ], "o": {"p":{}}, "s":"[}"})")
          .value();
  const auto objects = json_member_objects(value, "a");
  // The 7 and the null are dropped, and {"d":2} is not counted because it lies a level deeper. The
  // object with c was third in the array and is therefore at index 1.
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(json_member_string(*objects[0], "b"), "}{");
  EXPECT_TRUE((*objects[1])["c"].is_array());
  EXPECT_TRUE(json_member_object(value, "o").contains("p"));
  // Anything else reads as empty.
  EXPECT_TRUE(json_member_objects(value, "o").empty());
  // The text "[}" begins like an array but is a string.
  EXPECT_TRUE(json_member_objects(value, "s").empty());
  EXPECT_TRUE(json_member_object(value, "a").empty());
  EXPECT_TRUE(json_member_object(value, "missing").empty());
  // Here the outer value itself is no object, which reads the same as a missing member.
  EXPECT_TRUE(json_member_object(Json::array(), "o").empty());
}

// One reply with awkward values in many fields, to pin how a record is filled from them. The
// wallet and status inside config are decoys for the agent's own members.
TEST(OpsJsonFields, AgentRecords) {
  const std::string_view object = R"({
    "actions":[{"t":10,"kind":"open","mint":"M1","detail":"in","pnlSol":0.5},
               {"t":11,"detail":"no kind","pnlSol":null},{"kind":"close"},{"kind":"error"}],
    "positions":[{"mint":"M1","costSol":0.25,"openedAt":5,"peakNetPct":-1.5},{}],
    "stats" : {"pnlSol":null,"lastTickAt":1700000000123.9,"trades":-3,"wins":2.7},
    "config" : {"name" : "spaced","strategy": "dip","mode":"live","budgetSol":1.5,
                "targetPct":20,"stopPct":-8,"trailPct":3,"maxPositions":4.9,
                "status":"paused","wallet":"nested"},
    "status" : "Running", "wallet" : "W1"})";
  const OpsAgent a = ops_parse_agent(object);
  EXPECT_EQ(a.wallet, "W1");                     // the agent's own, not the nested one
  EXPECT_EQ(a.status, OpsAgentStatus::Unknown);  // compared exactly
  EXPECT_EQ(a.name, "spaced");
  EXPECT_EQ(a.strategy, "dip");
  EXPECT_TRUE(ops_agent_is_live(a));
  // A null pnlSol in the stats reads as 0, while a null one in an action stays absent, as checked
  // further down.
  EXPECT_EQ(a.pnl, 0);
  // The fraction is cut off, not rounded: ...123.9 gives ...123.
  EXPECT_EQ(a.last_tick_at, 1700000000123);
  EXPECT_EQ(a.budget, 1.5);
  EXPECT_EQ(a.stop, -8);
  // Counts are unsigned, so the -3 becomes 0 instead of wrapping to a huge number; 2.7 and 4.9
  // below lose their fractions.
  EXPECT_EQ(a.trades, 0u);
  EXPECT_EQ(a.wins, 2u);
  EXPECT_EQ(a.max_positions, 4u);
  ASSERT_EQ(a.positions.size(), 2u);
  EXPECT_EQ(a.positions[0].mint, "M1");
  EXPECT_EQ(a.positions[0].peak, -1.5);
  // An empty position still makes a record, with ? for its mint. An action without a mint has none
  // instead.
  EXPECT_EQ(a.positions[1].mint, "?");
  ASSERT_EQ(a.actions.size(), 4u);
  EXPECT_EQ(a.actions[0].kind, OpsActionKind::Open);
  EXPECT_EQ(a.actions[0].mint, "M1");
  EXPECT_EQ(a.actions[0].pnl, 0.5);
  // A missing kind reads as Info, and so does the "close" of the third action.
  EXPECT_EQ(a.actions[1].kind, OpsActionKind::Info);
  EXPECT_EQ(a.actions[1].mint, std::nullopt);
  EXPECT_EQ(a.actions[1].pnl, std::nullopt);
  EXPECT_EQ(a.actions[2].kind, OpsActionKind::Info);
  EXPECT_EQ(a.actions[3].kind, OpsActionKind::Error);
  // Defaults of an empty object, and of a text that is no JSON.
  for (std::string_view text : {"{}", "{\"config\":", "[1]"}) {
    // The second text breaks off in the middle and the third is an array; both must give the same
    // record as {}.
    SCOPED_TRACE(text);
    const OpsAgent empty = ops_parse_agent(text);
    EXPECT_EQ(empty.wallet, "");
    EXPECT_EQ(empty.name, "agent");
    EXPECT_EQ(empty.strategy, "?");
    EXPECT_EQ(empty.mode, "paper");
    EXPECT_EQ(empty.status, OpsAgentStatus::Unknown);
    EXPECT_TRUE(empty.positions.empty());
  }
  // These lower-case words are matched exactly, which is why "Running" above came out as Unknown.
  for (auto [text, status] : {std::pair{"running", OpsAgentStatus::Running},
                              {"paused", OpsAgentStatus::Paused},
                              {"stopped", OpsAgentStatus::Stopped},
                              {"unreachable", OpsAgentStatus::Unreachable}}) {
    EXPECT_EQ(ops_agent_status(text), status);
  }
}

// The same fleet written compactly and the way a pretty-printer writes it reads the same.
TEST(OpsJsonFields, SpacedAndCompactRepliesReadAlike) {
  // The two adjacent literals join into one text without a space between members.
  const std::string compact =
      R"({"agents":[{"wallet":"W1","status":"running","config":{"name":"alpha","strategy":"dip",)"
      R"("mode":"live","budgetSol":2},"stats":{"pnlSol":0.75,"trades":4}}]})";
  // Writing the parsed tree back with an indent of 2 gives the spaced form, so both bodies hold
  // the same data by construction.
  const std::string spaced = json_parse(compact).value().dump(2);
  // Makes sure the second body really has a space after the colon; without it the loop could test
  // the compact form twice.
  ASSERT_NE(spaced.find("\"name\": \"alpha\""), std::string::npos);
  for (const std::string& body : {compact, spaced}) {
    const OpsSnapshot s = ops_snapshot_from_body(body);
    ASSERT_EQ(s.agents.size(), 1u);
    const OpsAgent& a = s.agents[0];
    EXPECT_EQ(a.name, "alpha");
    EXPECT_EQ(a.strategy, "dip");
    EXPECT_TRUE(ops_agent_is_live(a));
    EXPECT_EQ(a.status, OpsAgentStatus::Running);
    EXPECT_EQ(a.budget, 2);
    EXPECT_EQ(a.pnl, 0.75);
    EXPECT_EQ(a.trades, 4u);
  }
}

}  // namespace
}  // namespace vmr::ops
