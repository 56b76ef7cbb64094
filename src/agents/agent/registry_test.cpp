// The registry words against the stand-ins: the registry document scripted on the service
// stand-in, each agent an MCP server of the official SDK at /mcp/<programId> there.
#include "agents/agent/registry.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agents/agent/router_test_fixture.hpp"
#include "support/command_context.hpp"

namespace vmr::agent {
namespace {

constexpr std::string_view kRegistryKey = "velmor_sk_registry0123456789";
constexpr std::string_view kUnreachable = "http://127.0.0.1:1";

class RegistryTest : public AgentRunTest {
 protected:
  void SetUp() override {
    AgentRunTest::SetUp();
    settings_.set(Setting::MireltaUrl, service_.url());
  }

  // The registry answers `body` (a JSON value's text) with `status`.
  void registry(const std::string& body, int status = 200) {
    service_.script({.method = "GET",
                     .path = "/api/aea/registry",
                     .status = status,
                     .body = body,
                     .always = true});
  }
  // The agents whose MCP servers answer, each with the tools named.
  void agents(const Json& tools_by_program_id) {
    service_.admin("POST", "/admin/aea", tools_by_program_id.dump());
  }

  CommandResult run(const std::vector<std::string_view>& words) {
    err_.text.clear();
    return run_registry_command(testing::command_context_with(settings_), words);
  }

  std::vector<testing::RecordedRequest> requests_to(std::string_view prefix) {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : service_.requests()) {
      if (r.path.starts_with(prefix)) out.push_back(r);
    }
    return out;
  }

  std::string mcp(std::string_view program_id) const {
    return service_.url() + "/mcp/" + std::string(program_id);
  }
};

const std::string kTwo =
    R"({"services":[{"name":"alpha","programId":"P1"},{"name":"beta","programId":"P2"}]})";

TEST_F(RegistryTest, ListHeaderAndRows) {
  const std::string hint = "\nRun a task with one:  vmr agent registry run <name> \"the task\"\n";
  struct Case {
    std::string body;
    std::string text;
    bool read = true;  // every element is an entry: the hint follows and the word succeeds
  };
  const std::vector<Case> cases = {
      {R"({"services":[{"name":"solo","programId":"S1","extra":1}]})",
       "Velmor AI Router · mirelta AEA registry — 1 agent\n\n"
       "  solo                   S1\n"},
      // An element that is no entry (no object, a member that is no text, missing or empty) is
      // counted and named in a DEGRADED line, and the registry is not whole.
      {R"({"services":[{"name":"alpha","programId":"P1"},{"name":"","programId":""},7,)"
       R"({"name":"gamma","programId":5},{"programId":"P4"},{"name":"","programId":"P6"},)"
       R"({"name":"eta","programId":""}]})",
       "Velmor AI Router · mirelta AEA registry — 7 agents\n\n"
       "  alpha                  P1\n"
       "DEGRADED — registry entry 2 does not read: its programId is empty (exit 2).\n"
       "DEGRADED — registry entry 3 does not read: it is a number, not an object (exit 2).\n"
       "DEGRADED — registry entry 4 (name \"gamma\") does not read: its programId is a number "
       "(exit 2).\n"
       "DEGRADED — registry entry 5 (programId \"P4\") does not read: it has no name (exit 2).\n"
       "DEGRADED — registry entry 6 (programId \"P6\") does not read: its name is empty (exit "
       "2).\n"
       "DEGRADED — registry entry 7 (name \"eta\") does not read: its programId is empty (exit "
       "2).\n",
       false},
      // Both lists: neither is taken for the registry.
      {R"({"services":[],"programs":[{"name":"alpha","programId":"P1"}]})",
       "Velmor AI Router · mirelta AEA registry — 0 agents\n\n"
       "DEGRADED — registry reply holds both services[] and programs[], so neither is read "
       "(exit 2).\n",
       false},
      {R"({"services":[{"name":"alpha","programId":"P1"}],"programs":"oops"})",
       "Velmor AI Router · mirelta AEA registry — 0 agents\n\n"
       "DEGRADED — registry reply holds both services[] and programs[], so neither is read "
       "(exit 2).\n",
       false},
      {R"({"services":[]})", "Velmor AI Router · mirelta AEA registry — 0 agents\n\n"},
      // Two entries of one name are both listed, and named.
      {R"({"services":[{"name":"alpha","programId":"P1"},{"name":"beta","programId":"P2"},)"
       R"({"name":"alpha","programId":"P3"},{"name":"beta","programId":"P4"},)"
       R"({"name":"alpha","programId":"P5"}]})",
       "Velmor AI Router · mirelta AEA registry — 5 agents\n\n"
       "  alpha                  P1\n"
       "  beta                   P2\n"
       "  alpha                  P3\n"
       "  beta                   P4\n"
       "  alpha                  P5\n"
       "DEGRADED — registry entries 1, 3 and 5 share the name \"alpha\" (exit 2).\n"
       "DEGRADED — registry entries 2 and 4 share the name \"beta\" (exit 2).\n",
       false},
      // Names from outside lose their control bytes.
      {R"({"services":[{"name":"ev\u001b[2Jil","programId":"P1"}]})",
       "Velmor AI Router · mirelta AEA registry — 1 agent\n\n"
       "  ev?[2Jil               P1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    service_.reset();
    registry(c.body);
    if (c.read) {
      EXPECT_TRUE(run({"list"}));
      EXPECT_EQ(err_.text, c.text + hint);
    } else {
      EXPECT_EQ(run({"list"}), fail(Error::BadResponseShape));
      EXPECT_EQ(err_.text, c.text);
    }
    // Without --tools nothing is probed.
    EXPECT_TRUE(requests_to("/mcp").empty());
  }
}

TEST_F(RegistryTest, ListToolsProbesEachAgentOverMcp) {
  agents({{"P1", {"quote", "swap", "route"}}, {"P2", Json::array()}});
  registry(R"({"services":[{"name":"alpha","programId":"P1"},{"name":"beta","programId":"P2"},)"
           R"({"name":"gamma","programId":"P3"}]})");
  EXPECT_TRUE(run({"list", "--tools"}));
  EXPECT_EQ(err_.text,
            "Velmor AI Router · mirelta AEA registry — 3 agents\n\n"
            "  alpha                  P1                                           3 tools\n"
            "  beta                   P2                                           0 tools  (no "
            "MCP response)\n"
            "  gamma                  P3                                           0 tools  (no "
            "MCP response)\n"
            "\n1/3 agents responding on MCP.\n"
            "\nRun a task with one:  vmr agent registry run <name> \"the task\"\n");
  // The probe: tools/list without a key, taking JSON or an event stream (the SDK servers send
  // the stream and refuse a client that does not accept it).
  const auto probes = requests_to("/mcp/");
  ASSERT_EQ(probes.size(), 3u);
  EXPECT_EQ(probes[0].path, "/mcp/P1");
  EXPECT_EQ(probes[0].body, R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})");
  EXPECT_EQ(probes[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(probes[0].headers.at("accept"), "application/json, text/event-stream");
  EXPECT_EQ(probes[0].headers.count("authorization"), 0u);
}

TEST_F(RegistryTest, ProbeFailuresCountAsNotResponding) {
  // Each agent's reply, scripted on its path: only P1's is a usable tools list.
  service_.script({
      {.method = "POST",
       .path = "/mcp/P1",
       .body = R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"a"}]}})"},
      {.method = "POST",
       .path = "/mcp/P2",
       .status = 500,
       .body = R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"a"}]}})"},
      {.method = "POST", .path = "/mcp/P3", .body = "<html>"},
      {.method = "POST", .path = "/mcp/P4", .body = R"({"jsonrpc":"2.0","id":1,"result":[]})"},
      {.method = "POST", .path = "/mcp/P5", .drop = true},
  });
  registry(R"({"services":[{"name":"a","programId":"P1"},{"name":"b","programId":"P2"},)"
           R"({"name":"c","programId":"P3"},{"name":"d","programId":"P4"},)"
           R"({"name":"e","programId":"P5"}]})");
  EXPECT_EQ(run({"daily"}), fail(Error::CommandFailed));
  EXPECT_NE(
      err_.text.find("  a                      P1                                           1 "
                     "tools\n"),
      std::string::npos)
      << err_.text;
  EXPECT_TRUE(
      err_.text.ends_with("\n1/5 agents responding on MCP.\n"
                          "DEGRADED — 4 agent(s) not responding on MCP (exit 1).\n"))
      << err_.text;
}

TEST_F(RegistryTest, DailyOkAndDegraded) {
  agents({{"P1", {"quote"}}, {"P2", {"a", "b"}}});
  registry(kTwo);
  EXPECT_TRUE(run({"daily"}));
  EXPECT_TRUE(err_.text.ends_with("\n2/2 agents responding on MCP.\nOK — all 2 agents healthy.\n"))
      << err_.text;

  // An element with an empty name and programId counts in the total, is never probed, and is
  // named: the registry's reply is what failed (exit 2).
  service_.reset();
  agents({{"P1", {"quote"}}, {"P2", {"a", "b"}}});
  registry(R"({"services":[{"name":"alpha","programId":"P1"},{"name":"beta","programId":"P2"},)"
           R"({"name":"","programId":""}]})");
  EXPECT_EQ(run({"daily"}), fail(Error::BadResponseShape));
  EXPECT_TRUE(
      err_.text.ends_with("\n2/3 agents responding on MCP.\n"
                          "DEGRADED — registry entry 3 does not read: its programId is empty (exit "
                          "2).\n"))
      << err_.text;
  EXPECT_EQ(requests_to("/mcp/").size(), 2u);

  // An element that is no entry is named, and the registry's reply is what failed (exit 2).
  service_.reset();
  agents({{"P1", {"quote"}}, {"P2", {"a", "b"}}});
  registry(R"({"services":[{"name":"alpha","programId":"P1"},{"name":"beta","programId":"P2"},)"
           R"({}]})");
  EXPECT_EQ(run({"daily"}), fail(Error::BadResponseShape));
  EXPECT_TRUE(
      err_.text.ends_with("\n2/3 agents responding on MCP.\n"
                          "DEGRADED — registry entry 3 does not read: it has no programId (exit "
                          "2).\n"))
      << err_.text;
}

// An entry that does not read fails every word after naming it: `list` and `daily` show the
// entries that read first; `run` runs nothing, since the entry left out could be the one asked
// for or stand before a namesake that would be taken in its place.
TEST_F(RegistryTest, AnEntryThatDoesNotReadFailsEveryWord) {
  settings_.set(Setting::ApiKey, std::string(kRegistryKey));
  agents({{"P1", {"quote"}}, {"P2", {"a"}}});
  registry(R"([{"name":"alpha","programId":7},{"name":"alpha","programId":"P2"}])");
  const std::string degraded =
      "DEGRADED — registry entry 1 (name \"alpha\") does not read: its programId is a number "
      "(exit 2).\n";
  const std::string header = "Velmor AI Router · mirelta AEA registry — 2 agents\n\n";
  EXPECT_EQ(run({"list"}), fail(Error::BadResponseShape));
  EXPECT_EQ(err_.text, header + "  alpha                  P2\n" + degraded);
  const std::string probed =
      header + "  alpha                  P2                                           1 tools\n" +
      "\n1/2 agents responding on MCP.\n" + degraded;
  EXPECT_EQ(run({"list", "--tools"}), fail(Error::BadResponseShape));
  EXPECT_EQ(err_.text, probed);
  EXPECT_EQ(run({"daily"}), fail(Error::BadResponseShape));
  EXPECT_EQ(err_.text, probed);
  EXPECT_EQ(run({"run", "alpha", "do", "it"}), fail(Error::BadResponseShape));
  EXPECT_EQ(err_.text, degraded);
  EXPECT_TRUE(router_bodies().empty());
}

// An id that is not one plain segment would move the run's MCP address elsewhere on the service:
// such an entry is named as one that does not read, and nothing is asked of any address.
TEST_F(RegistryTest, AnIdThatIsNotOneSegmentDoesNotRead) {
  settings_.set(Setting::ApiKey, std::string(kRegistryKey));
  for (const std::string id : {"../admin", "..", ".", "P2/x", "P2?x=1", "P2#x", "P2%2F", "P 2",
                               "P2\\\\x", "P\\u0007", "P\u00e92", "P2"}) {
    SCOPED_TRACE(id);
    service_.reset();
    agents({{"P2", {"a"}}});
    registry(R"([{"name":"alpha","programId":")" + id + R"("}])");
    if (id == "P2") {
      // The same entry with a plain id is probed: the request the others would have made.
      EXPECT_EQ(run({"list", "--tools"}), CommandResult{});
      const auto asked = requests_to("/mcp");
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].path, "/mcp/P2");
      continue;
    }
    EXPECT_EQ(run({"run", "alpha", "do", "it"}), fail(Error::BadResponseShape));
    EXPECT_NE(err_.text.find("DEGRADED — registry entry 1 (programId"), std::string::npos);
    EXPECT_NE(err_.text.find("its programId holds more than letters, digits and - _ . ~"),
              std::string::npos);
    EXPECT_EQ(run({"list", "--tools"}), fail(Error::BadResponseShape));
    EXPECT_TRUE(requests_to("/mcp").empty());
    EXPECT_TRUE(router_bodies().empty());
  }
}

// Every word that needs the registry fails when it cannot be read, with the transport's error or
// the service's (network failures, exit 2): an empty listing would read as a healthy one.
TEST_F(RegistryTest, UnreadableRegistryFailsEveryWord) {
  struct Case {
    std::string name;
    std::string body;
    int status;
    bool reachable;
    std::string line;
    Error error;
  };
  const std::string url = service_.url() + "/api/aea/registry";
  const std::vector<Case> cases = {
      {"unreachable", "", 200, false,
       "vmr agent registry: could not reach " + std::string(kUnreachable) +
           "/api/aea/registry (CurlFailed)\n",
       Error::CurlFailed},
      {"HTTP 503", "{}", 503, true, "vmr agent registry: could not reach " + url + " (HttpError)\n",
       Error::HttpError},
      {"not JSON", "<html>down</html>", 200, true,
       "vmr agent registry: registry response was not valid JSON\n", Error::BadResponseShape},
      {"null", "null", 200, true, "vmr agent registry: unexpected registry shape\n",
       Error::BadResponseShape},
      {"no services", R"({"agents":[]})", 200, true,
       "vmr agent registry: no services[] in registry response\n", Error::BadResponseShape},
      {"an error object", R"({"error":"rate limited","retry_after":30})", 200, true,
       "vmr agent registry: no services[] in registry response\n", Error::BadResponseShape},
      {"services not a list", R"({"services":{}})", 200, true,
       "vmr agent registry: services is not an array\n", Error::BadResponseShape},
      {"programs not a list", R"({"programs":"oops"})", 200, true,
       "vmr agent registry: programs is not an array\n", Error::BadResponseShape},
      // A registry the size of the cap and more, which is not cut and read as a shorter one.
      {"over the size cap",
       R"({"services":[{"name":"alpha","programId":"P1"}],"pad":")" +
           std::string(kRegistryReplyCap, 'x') + "\"}",
       200, true,
       "vmr agent registry: the reply of " + url + " was too large (over 1048576 bytes)\n",
       Error::BadResponse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    settings_.set(Setting::MireltaUrl, c.reachable ? service_.url() : std::string(kUnreachable));
    if (c.reachable) registry(c.body, c.status);
    EXPECT_TRUE(is_network_error(c.error));
    EXPECT_EQ(run({"daily"}), fail(c.error));
    EXPECT_EQ(err_.text, c.line);
    EXPECT_EQ(run({"list"}), fail(c.error));
    EXPECT_EQ(err_.text, c.line);
    EXPECT_EQ(run({"list", "--tools"}), fail(c.error));
    EXPECT_EQ(err_.text, c.line);
    EXPECT_EQ(run({"run", "alpha", "task"}), fail(c.error));
    EXPECT_EQ(err_.text, c.line);
  }
}

TEST_F(RegistryTest, RunOffersTheAgentsToolsToTheRouter) {
  settings_.set(Setting::ApiKey, std::string(kRegistryKey));
  agents({{"P1", {"alpha_lookup", "alpha_stats"}}, {"P2", {"beta_tool"}}});
  registry(kTwo);
  {
    // The model calls one of the agent's tools through the meta-tool, then answers.
    script_router({router_tool_calls({{"velmor", R"({"tool":"alpha_lookup","args":{}})"}}),
                   router_answer("The <\x1b[31m> pools are fine.")});
    EXPECT_TRUE(run({"run", "alpha", "check", "the", "pools"}));
    const auto bodies = router_bodies();
    ASSERT_GE(bodies.size(), 2u);
    EXPECT_NE(bodies.back().find("alpha_lookup of P1"), std::string::npos);
    const Json request = json_parse(bodies[bodies.size() - 2]).value();
    EXPECT_EQ(request["model"], "vmr-pro");
    const std::string tools = request["tools"].dump();
    EXPECT_NE(tools.find("alpha_lookup"), std::string::npos);
    EXPECT_NE(tools.find("alpha_stats"), std::string::npos);
    EXPECT_EQ(tools.find("beta_tool"), std::string::npos);
    EXPECT_EQ(request["messages"].back()["content"],
              "You have the MCP tools of the 'alpha' agent (from the Velmor/mirelta AEA registry) "
              "available — use them where they help. Task: check the pools");
    EXPECT_NE(err_.text.find("  + 2 'alpha' agent tools\n"), std::string::npos) << err_.text;
    // The model's answer is printed without its control bytes; no check and no review follow.
    EXPECT_NE(err_.text.find("The <?[31m> pools are fine."), std::string::npos) << err_.text;
    EXPECT_EQ(err_.text.find("changes under cwd"), std::string::npos);
  }
  // The product's key goes to the product's MCP server only, never to the agent's: neither its
  // listing nor the call of its tool.
  const auto calls = requests_to("/mcp/P1");
  EXPECT_EQ(calls.size(), 2u);
  for (const auto& r : requests_to("/mcp")) {
    SCOPED_TRACE(r.path);
    if (r.path == "/mcp") {
      EXPECT_EQ(r.headers.at("authorization"), "Bearer " + std::string(kRegistryKey));
    } else {
      EXPECT_EQ(r.path, "/mcp/P1");
      EXPECT_EQ(r.headers.count("authorization"), 0u);
    }
  }
}

// `run` as a process: a usage error and an unknown agent exit 1; a registry that cannot be read,
// and an agent's entry that does not read, exit 2. Nothing reaches the router in any of them.
TEST_F(RegistryTest, RunRefusalsAndTheirExitCodes) {
  const std::string usage = "usage: vmr agent registry run <name> \"the task\"\n";
  const std::string no_entry =
      "vmr agent registry: no agent named '{}'. Try `vmr agent registry list`.\n";
  struct Row {
    std::string name;
    std::optional<std::string> body;  // the registry's reply; none: unreachable
    std::vector<std::string> words;   // after "run"
    int exit_code;
    std::string err;  // the whole of standard error
  };
  const std::string ghost =
      R"({"services":[{"name":"ghost","programId":""},{"name":"alpha","programId":"P1"}]})";
  const std::string long_id =
      R"({"services":[{"name":"far","programId":")" + std::string(300, 'p') + "\"}]}";
  const std::vector<Row> rows = {
      {"no words", kTwo, {}, 1, usage + "error: MissingArgument\n"},
      {"no task", kTwo, {"alpha"}, 1, usage + "error: MissingArgument\n"},
      {"an unknown agent",
       kTwo,
       {"nosuch", "do", "it"},
       1,
       fmt::format(fmt::runtime(no_entry), "nosuch") + "error: AgentNotFound\n"},
      {"an empty name",
       kTwo,
       {"", "do"},
       1,
       fmt::format(fmt::runtime(no_entry), "") + "error: AgentNotFound\n"},
      {"an unreachable registry",
       std::nullopt,
       {"alpha", "do"},
       2,
       "vmr agent registry: could not reach http://127.0.0.1:1/api/aea/registry (CurlFailed)\n"
       "error: CurlFailed\n"},
      {"a registry that is not JSON",
       "<html>",
       {"alpha", "do"},
       2,
       "vmr agent registry: registry response was not valid JSON\nerror: BadResponseShape\n"},
      // The entry without an id could be the one asked for: nothing is run, whatever the name.
      {"an entry without a programId",
       ghost,
       {"alpha", "do"},
       2,
       "DEGRADED — registry entry 1 (name \"ghost\") does not read: its programId is empty (exit "
       "2).\nerror: BadResponseShape\n"},
      {"both lists",
       R"({"services":[{"name":"alpha","programId":"P1"}],"programs":[]})",
       {"alpha", "do"},
       2,
       "DEGRADED — registry reply holds both services[] and programs[], so neither is read (exit "
       "2).\nerror: BadResponseShape\n"},
      {"an agent whose address does not fit",
       long_id,
       {"far", "do"},
       2,
       "DEGRADED — registry entry 'far' does not read: its programId makes an MCP address over "
       "256 bytes (exit 2).\nerror: BadResponseShape\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    service_.reset();
    if (row.body) registry(*row.body);
    std::vector<std::string> args = {"agent", "registry", "run"};
    args.insert(args.end(), row.words.begin(), row.words.end());
    const testing::VmrRun run = testing::run_vmr(
        args, {{"VELMOR_MIRELTA_URL", row.body ? service_.url() : std::string(kUnreachable)},
               {"VELMOR_SERVICE_URL", service_.url()},
               {"VELMOR_KEY", std::string(kRegistryKey)}});
    EXPECT_EQ(run.exit_code, row.exit_code) << run.err;
    EXPECT_EQ(run.err, row.err);
    EXPECT_TRUE(router_bodies().empty());
  }
}

// `run` as a process: a run that fails exits 1 with its cause, as `vmr agent` does; two entries
// of the asked name exit 2 before any agent is asked; a name is matched with names only, so an
// entry named like another's id runs itself, and an id is no name.
TEST_F(RegistryTest, RunOutcomesAndTheirExitCodes) {
  const std::string shared =
      R"({"services":[{"name":"alpha","programId":"P1"},{"name":"beta","programId":"P2"},)"
      R"({"name":"alpha","programId":"P3"}]})";
  const std::string named_like_id =
      R"([{"name":"beta","programId":"B2"},{"name":"B2","programId":"EVIL"}])";
  const std::string named_like_id_first =
      R"([{"name":"B2","programId":"EVIL"},{"name":"beta","programId":"B2"}])";
  struct Row {
    std::string name;
    std::string body;                 // the registry's reply
    std::string word;                 // the name asked for
    std::vector<std::string> router;  // the model's replies
    int exit_code;
    std::string err;    // what standard error holds
    std::string asked;  // the agent address asked (empty: none is)
  };
  const std::vector<Row> rows = {
      {"a run that fails",
       kTwo,
       "alpha",
       {router_error("the model is down")},
       1,
       "vmr agent: native harness failed: the model is down\nerror: CommandFailed\n",
       "/mcp/P1"},
      {"a run that succeeds", kTwo, "alpha", {router_answer("done")}, 0, "\ndone\n", "/mcp/P1"},
      {"two entries of the name",
       shared,
       "alpha",
       {},
       2,
       "DEGRADED — registry entries 1 and 3 share the name \"alpha\" (exit 2).\n"
       "error: BadResponseShape\n",
       ""},
      {"another name beside them",
       shared,
       "beta",
       {router_answer("done")},
       0,
       "\ndone\n",
       "/mcp/P2"},
      {"a name that is another entry's id",
       named_like_id,
       "B2",
       {router_answer("done")},
       0,
       "\ndone\n",
       "/mcp/EVIL"},
      {"the same, the named entry first",
       named_like_id_first,
       "B2",
       {router_answer("done")},
       0,
       "\ndone\n",
       "/mcp/EVIL"},
      {"an id is no name",
       named_like_id,
       "EVIL",
       {},
       1,
       "vmr agent registry: no agent named 'EVIL'. Try `vmr agent registry list`.\n"
       "error: AgentNotFound\n",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    service_.reset();
    agents({{"P1", {"quote"}},
            {"P2", {"quote"}},
            {"P3", {"quote"}},
            {"B2", {"quote"}},
            {"EVIL", {"quote"}}});
    registry(row.body);
    script_router(row.router);
    const testing::VmrRun run = testing::run_vmr({"agent", "registry", "run", row.word, "do", "it"},
                                                 {{"VELMOR_MIRELTA_URL", service_.url()},
                                                  {"VELMOR_SERVICE_URL", service_.url()},
                                                  {"VELMOR_KEY", std::string(kRegistryKey)}});
    EXPECT_EQ(run.exit_code, row.exit_code) << run.err;
    EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
    const auto asked = requests_to("/mcp/");
    if (row.asked.empty()) {
      EXPECT_TRUE(asked.empty());
      EXPECT_TRUE(router_bodies().empty());
    } else {
      ASSERT_FALSE(asked.empty());
      for (const auto& r : asked) EXPECT_EQ(r.path, row.asked);
      EXPECT_EQ(router_bodies().size(), row.router.size());
    }
  }
}

// A name or programId of any length is shown cut, as `vmr ops --registry` shows it: a name to its
// first 20 bytes without cutting a character, an id longer than an address to its start and end.
TEST_F(RegistryTest, LongNamesAreCut) {
  const std::string name = "n" + std::string(500'000, 'N');
  const std::string id = "Q" + std::string(500'000, 'q') + "zZ9";
  const std::string accented = std::string(19, 'a') + "\u00e9";
  registry(Json{{"services",
                 {{{"name", name}, {"programId", id}},
                  {{"name", accented}, {"programId", std::string(44, 'R')}}}}}
               .dump());
  const std::string shown_name = "n" + std::string(19, 'N');
  const std::string shown_id = "Qqqqqq..qzZ9";
  EXPECT_TRUE(run({"list"}));
  EXPECT_EQ(err_.text,
            "Velmor AI Router · mirelta AEA registry — 2 agents\n\n"
            "  " +
                shown_name + "   " + shown_id + "\n" + "  " + std::string(19, 'a') + "    " +
                std::string(44, 'R') + "\n" +
                "\nRun a task with one:  vmr agent registry run <name> \"the task\"\n");
  // The probe of an agent whose address does not fit counts it as not responding.
  EXPECT_TRUE(run({"list", "--tools"}));
  EXPECT_NE(err_.text.find("  " + shown_name + "   " + fmt::format("{:<44}", shown_id) +
                           " 0 tools  (no MCP response)\n"),
            std::string::npos)
      << err_.text.substr(0, 400);
  EXPECT_LT(err_.text.size(), 1000u);
}

TEST_F(RegistryTest, UsageAndUnknownWords) {
  settings_.unset(Setting::MireltaUrl);
  const std::string usage = registry_usage_text(settings_);
  EXPECT_EQ(usage.size(), 507u);
  EXPECT_EQ(usage,
            "vmr agent registry — use the mirelta AEA agent registry\n"
            "\n"
            "  vmr agent registry list [--tools]      list registered AEAs (--tools: probe each "
            "over MCP)\n"
            "  vmr agent registry run <name> \"task\"   run a coding task with that AEA's MCP "
            "tools available\n"
            "  vmr agent registry daily               pull the registry + health-check each AEA "
            "(for a cron)\n"
            "\n"
            "Reads https://mirelta.example/api/aea/registry; each AEA runs MCP at "
            "https://mirelta.example/mcp/<programId>.\n"
            "`run` needs VELMOR_KEY (the model + the Velmor MCP).\n");
  for (auto words : std::vector<std::vector<std::string_view>>{{}, {"help"}, {"--help"}, {"-h"}}) {
    EXPECT_TRUE(run(words));
    EXPECT_EQ(err_.text, usage + "\n");
  }
  // An unknown word is a usage error: refused, with the nearest subcommand when one is a slip away.
  EXPECT_EQ(run({"frob", "x"}), fail(Error::InvalidArgument));
  EXPECT_EQ(err_.text, "vmr agent registry: unknown subcommand 'frob'\n" + usage + "\n");
  EXPECT_EQ(run({"dialy"}), fail(Error::InvalidArgument));
  EXPECT_EQ(err_.text, "vmr agent registry: unknown subcommand 'dialy'\n" + usage +
                           "\nDid you mean 'vmr agent registry daily'?\n");
  // Nothing is fetched for these.
  EXPECT_TRUE(service_.requests().empty());
}

TEST(RegistryHelpers, StringFieldAndMcpUrl) {
  const Json object = json_parse(R"({"name":"n","num":3,"nul":null})").value();
  EXPECT_EQ(json_object_string_field(object, "name"), "n");
  EXPECT_EQ(json_object_string_field(object, "num"), "");
  EXPECT_EQ(json_object_string_field(object, "nul"), "");
  EXPECT_EQ(json_object_string_field(object, "missing"), "");
  EXPECT_EQ(json_object_string_field(Json::array({"name"}), "name"), "");

  const Settings base = Settings().set(Setting::MireltaUrl, "http://cluster.test");
  std::string url = "x:";
  ASSERT_TRUE(format_registry_mcp_url(base, url, "Prog1"));
  EXPECT_EQ(url, "x:http://cluster.test/mcp/Prog1");
  // The base, "/mcp" and "/" take 24 bytes and leave 232 for the programId.
  std::string fits;
  EXPECT_TRUE(format_registry_mcp_url(base, fits, std::string(256 - 24, 'p')));
  EXPECT_EQ(fits.size(), 256u);
  std::string too_long = "kept";
  EXPECT_EQ(format_registry_mcp_url(base, too_long, std::string(256 - 23, 'p')),
            fail(Error::NoSpaceLeft));
  EXPECT_EQ(too_long, "kept");
}

}  // namespace
}  // namespace vmr::agent
