// The coordinator: the execution order over awkward graphs, execution and its refusal, and the
// `coordinator` words run in process.
#include "agents/coordinator/coordinator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agents/agents.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;

// Runs the command in process. The words live in the by-value vector, which outlasts the call that
// views them.
CommandResult run(std::vector<std::string_view> words,
                  const Context& ctx = testing::command_context()) {
  return run_coordinator_command(ctx, words);
}

// Where each id stands in `order`; fails the test when an id is missing or repeated.
size_t position_of(const std::vector<std::string>& order, std::string_view id) {
  // This expectation does not stop the test. For a missing id the function goes on and returns
  // order.size(), one past the last position.
  EXPECT_EQ(std::count(order.begin(), order.end(), id), 1) << id;
  return static_cast<size_t>(std::find(order.begin(), order.end(), id) - order.begin());
}

// Each case lists tasks in the order they are added, then edges, then the exact order wanted. No
// agents are registered, because working out an order does not look at them.
TEST(CoordinatorOrder, AwkwardGraphs) {
  struct Case {
    const char* name;
    std::vector<std::string> tasks;
    std::vector<std::pair<std::string, std::string>> dependencies;  // first, dependent
    std::vector<std::string> want;
  };
  std::vector<std::string> many;
  // 65 independent tasks are one more than kMaxExecutionOrder, so the last one, task64, must be
  // left out.
  for (int i = 0; i < 65; ++i) many.push_back("task" + std::to_string(i));
  const std::vector<std::string> first_64(many.begin(), many.begin() + 64);
  // Two traces help here. In the first case the walk enters b, follows its edge to a, and so
  // appends a before b. In the two-task cycle it enters a, then b; b's edge back to a is skipped
  // since a is already marked, so b is appended first and a second.
  const Case cases[] = {
      {"a dependency comes first", {"b", "a"}, {{"a", "b"}}, {"a", "b"}},
      {"an unknown dependent changes nothing", {"a", "b"}, {{"a", "ghost"}}, {"a", "b"}},
      {"an unknown dependency adds nothing", {"a", "b"}, {{"ghost", "b"}, {"a", "b"}}, {"a", "b"}},
      {"a two-task cycle yields both once", {"a", "b"}, {{"a", "b"}, {"b", "a"}}, {"b", "a"}},
      {"a task depending on itself", {"a"}, {{"a", "a"}}, {"a"}},
      {"65 tasks: the first 64", many, {}, first_64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh coordinator for each case keeps tasks and edges from leaking into the next one.
    Coordinator coordinator;
    // All tasks go in before any edge, so an edge is dropped only where the case names an unknown
    // dependent.
    for (const std::string& id : c.tasks) coordinator.add_task(id, "agent", "in");
    for (const auto& [first, dependent] : c.dependencies) {
      coordinator.add_dependency(first, dependent);
    }
    EXPECT_EQ(coordinator.execution_order(), c.want);
  }
}

// Looks at the stored tasks, not the order: the ignored edge must neither create a `ghost` task
// nor leave a mark on `a`.
TEST(CoordinatorOrder, UnknownDependentLeavesEveryTaskAsItWas) {
  Coordinator coordinator;
  coordinator.add_task("a", "agent", "in");
  coordinator.add_dependency("a", "ghost");
  EXPECT_FALSE(coordinator.find_task("ghost"));
  EXPECT_TRUE(coordinator.get_task("a")->dependencies.empty());
}

// Checks the relations between tasks instead of one fixed list, because the three branches may run
// in any order among themselves.
TEST(CoordinatorOrder, ADiamondRunsEachTaskAfterItsDependencies) {
  Coordinator coordinator;
  // Added in the reverse of a valid order, so the search has to follow the edges.
  for (const char* id : {"synthesize", "profile", "assess", "analyze", "ingest"}) {
    coordinator.add_task(id, "agent", "in");
  }
  for (const char* branch : {"analyze", "assess", "profile"}) {
    coordinator.add_dependency("ingest", branch);
    coordinator.add_dependency(branch, "synthesize");
  }
  const auto order = coordinator.execution_order();
  // Five entries, together with position_of finding each of the five ids exactly once, rule out
  // extra or repeated tasks.
  ASSERT_EQ(order.size(), 5u);
  for (const char* branch : {"analyze", "assess", "profile"}) {
    EXPECT_LT(position_of(order, "ingest"), position_of(order, branch));
    EXPECT_LT(position_of(order, branch), position_of(order, "synthesize"));
  }
}

// Uses one task more than the order can hold, to show that the run, the charges and the summary
// all stop at the same limit.
TEST(CoordinatorExecute, RunsTheOrderAndChargesEachTask) {
  Coordinator coordinator;
  coordinator.add_agent("worker", "vmr-fast", "{}");
  for (int i = 0; i < 65; ++i) coordinator.add_task("t" + std::to_string(i), "worker", "in");
  // The capture has to exist before execute() runs, since the task lines are printed during the
  // call.
  CapturedStderr err;
  auto summary = coordinator.execute();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->tasks_completed, 64u);
  // 64 tasks at 100,000 lamports each make 6,400,000.
  EXPECT_EQ(summary->total_cost, 6'400'000u);
  EXPECT_EQ(summary->results.size(), 64u);
  EXPECT_EQ(summary->results.at("t0"), "in");
  // The tasks have no edges, so they run in the order added and t64 is the one that falls past the
  // cap.
  EXPECT_FALSE(summary->results.contains("t64"));
  EXPECT_NE(err.text.find("Task t63 (agent: worker): executing...\n"), std::string::npos);
  EXPECT_EQ(err.text.find("Task t64 "), std::string::npos);
  EXPECT_EQ(coordinator.get_task("t0")->result, "in");
  EXPECT_EQ(coordinator.get_task("t0")->cost, 100'000u);
  EXPECT_EQ(coordinator.get_task("t0")->status, TaskStatus::Done);
  // A task past the cap is left untouched, so it keeps the status it was added with.
  EXPECT_EQ(coordinator.get_task("t64")->status, TaskStatus::Pending);
  EXPECT_EQ(coordinator.find_agent("worker")->status, AgentStatus::Idle);
  // The default coordinator is given no fixed clock, so the test asks only whether a time was
  // recorded, not which one.
  EXPECT_TRUE(coordinator.find_agent("worker")->last_active.has_value());
}

// The first task has a registered agent and runs; the second names an unknown one. The exact text
// compared below shows that the refusal comes before the second task's line.
TEST(CoordinatorExecute, AnUnregisteredAgentStopsBeforeItsTask) {
  Coordinator coordinator;
  coordinator.add_agent("known", "vmr-pro", "{}");
  coordinator.add_task("first", "known", "in");
  coordinator.add_task("second", "stranger", "in");
  CapturedStderr err;
  EXPECT_EQ(coordinator.execute(), fail(Error::AgentNotFound));
  EXPECT_EQ(err.text, "Task first (agent: known): executing...\n");
  // The same error comes straight from set_status, which is where execute() gets it.
  EXPECT_EQ(coordinator.set_status("stranger", AgentStatus::Busy), fail(Error::AgentNotFound));
}

// Checks the output in three parts: a fixed opening, the order lines read back from the text, and
// a closing part built from that order. The test thus accepts any valid order of the branches but
// insists that execution follows the printed one.
TEST(CoordinatorCommand, TestRunsTheFiveAgentGraph) {
  CapturedStderr err;
  ASSERT_TRUE(run({"test"}));
  const std::string& text = err.text;
  // Finding the text at position 0 means that the output starts with it.
  EXPECT_EQ(text.find("Building 5-agent pool analysis system...\n\n"
                      "✓ Registered: pool_ingester (vmr-fast)\n"
                      "✓ Registered: history_analyzer (vmr-pro)\n"
                      "✓ Registered: risk_assessor (vmr-pro)\n"
                      "✓ Registered: liquidity_profiler (vmr-fast)\n"
                      "✓ Registered: synthesizer (vmr-pro)\n"
                      "\nBuilding task DAG:\n"
                      "  5 tasks, dependencies: ingest→(analyze|assess|profile)→synthesize\n"
                      "\nExecution order:\n"),
            0u);
  // The order lines, read back, in a valid order; then one execution line per task in that order.
  std::vector<std::string> order;
  // Cuts the id out from between the number and the line end. In `  1. ingest` the prefix is 5
  // characters and the newline stands 11 after the start, which leaves 6 for the id.
  for (int i = 1; i <= 5; ++i) {
    const std::string prefix = "  " + std::to_string(i) + ". ";
    const size_t at = text.find(prefix);
    // Stops the test at once, because the arithmetic below needs a real position.
    ASSERT_NE(at, std::string::npos) << prefix;
    order.push_back(text.substr(at + prefix.size(), text.find('\n', at) - at - prefix.size()));
  }
  for (const char* branch : {"analyze_history", "assess_risk", "profile_liquidity"}) {
    EXPECT_LT(position_of(order, "ingest"), position_of(order, branch));
    EXPECT_LT(position_of(order, branch), position_of(order, "synthesize"));
  }
  std::string executing = "\nExecuting coordination...\n";
  for (const std::string& id : order) {
    // Repeats the task-to-agent pairing of kPoolTasks, so a change to that table has to be made
    // here too.
    const std::string agent = id == "ingest"              ? "pool_ingester"
                              : id == "analyze_history"   ? "history_analyzer"
                              : id == "assess_risk"       ? "risk_assessor"
                              : id == "profile_liquidity" ? "liquidity_profiler"
                                                          : "synthesizer";
    executing += "Task " + id + " (agent: " + agent + "): executing...\n";
  }
  executing +=
      "\n✓ Multi-agent coordination complete\n"
      "  Agents: 5\n"
      "  Tasks completed: 5\n"
      "  Total cost: 500000 lamports (≈ 0.0005 SOL)\n";
  // Without this check a shorter output would make the unsigned subtraction below wrap round to a
  // huge offset.
  ASSERT_GE(text.size(), executing.size());
  // Comparing the tail of the output also proves that nothing is printed after the cost line.
  EXPECT_EQ(text.substr(text.size() - executing.size()), executing);
}

// A chain has one valid order, so the whole output can be compared exactly. `graph.json` need not
// exist, because the command only prints the name.
TEST(CoordinatorCommand, DagRunsTheChainWithItsAgentsRegistered) {
  CapturedStderr err;
  ASSERT_TRUE(run({"dag", "graph.json"}));
  EXPECT_EQ(err.text,
            "Loading DAG from: graph.json\n"
            "✓ DAG loaded: 3 tasks\n"
            "Execution order:\n"
            "  1. t1\n"
            "  2. t2\n"
            "  3. t3\n"
            "\nExecuting DAG...\n"
            "Task t1 (agent: classifier): executing...\n"
            "Task t2 (agent: risk_scorer): executing...\n"
            "Task t3 (agent: synthesizer): executing...\n"
            "✓ DAG execution complete\n"
            "  Tasks completed: 3\n"
            "  Total cost: 300000 lamports\n");
}

TEST(CoordinatorCommand, InitAndRegister) {
  Context ctx = testing::command_context();
  // The clock gives milliseconds and the output shows seconds: 1,700,000,000,123 becomes
  // 1700000000, with the last 123 dropped. It is set before the run because the coordinator takes
  // its seams from this context.
  ctx.set_clock([] { return int64_t{1'700'000'000'123}; });
  CapturedStderr err;
  EXPECT_TRUE(run({"register", "scout", "vmr-fast", R"({"tools":[]})"}, ctx));
  EXPECT_EQ(err.text,
            "✓ Agent registered locally: scout\n"
            "  Model: vmr-fast\n"
            "  Capabilities: {\"tools\":[]}\n"
            "  Registered at: 1700000000\n");
  // One capture serves both commands, so the first one's text is removed before the second runs.
  err.text.clear();
  EXPECT_TRUE(run({"init"}));
  EXPECT_EQ(err.text,
            "✓ Coordinator initialized\n"
            "  Registry: local (in-memory)\n"
            "  Mirelta AEA: ready for agent registration\n");
}

// Pins both the exact text and the result of calls that run no graph.
TEST(CoordinatorCommand, UsageMissingValuesAndUnknownWords) {
  const std::string usage =
      "vmr coordinator — multi-agent task orchestration via mirelta AEA registry\n"
      "\n"
      "Usage:\n"
      "  vmr coordinator init                       Initialize coordinator\n"
      "  vmr coordinator register <name> <model> <caps>\n"
      "                                            Register agent locally\n"
      "  vmr coordinator dag <file.json>           Execute task DAG\n"
      "  vmr coordinator test                      Run 5-agent pool analysis test\n";
  struct Case {
    std::vector<std::string_view> words;
    CommandResult result;
    std::string text;
  };
  // No words and `help` succeed with the full usage. `register` with two words is one short of the
  // three it needs, so it gives InvalidArgs and its own usage line; an unknown word gives
  // UnknownCommand and is named in the message.
  const Case cases[] = {
      {{}, {}, usage},
      {{"help"}, {}, usage},
      {{"register", "a", "b"},
       fail(Error::InvalidArgs),
       "Usage: vmr coordinator register <name> <model> <capabilities>\n"},
      {{"dag"}, fail(Error::InvalidArgs), "Usage: vmr coordinator dag <dag_file.json>\n"},
      {{"frobnicate"}, fail(Error::UnknownCommand), "Unknown coordinator command: frobnicate\n"},
  };
  for (const Case& c : cases) {
    // The first case has no words, so words[0] may be read only after the test for empty.
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
    // A new capture for each case means the text compared comes from that case alone.
    CapturedStderr err;
    EXPECT_EQ(run(c.words), c.result);
    EXPECT_EQ(err.text, c.text);
  }
}

}  // namespace
}  // namespace vmr
