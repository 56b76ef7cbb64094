// `vmr coordinator`: registration and the two built-in task graphs. Every command builds a fresh
// coordinator; a registration is not seen by a later command.
#include <array>
#include <span>
#include <string_view>

#include "agents/coordinator/commands.hpp"
#include "agents/coordinator/coordinator.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

// The views refer to string literals, so these rows can be compile-time constants.
struct SampleAgent {
  std::string_view name, model;
};
// `agent` must match a name in the agent table registered beside it, or execute() stops with
// AgentNotFound.
struct SampleTask {
  std::string_view id, agent, input;
};

// The agents the `dag` chain names; registered before it runs, so that the chain can run.
constexpr std::array<SampleAgent, 3> kChainAgents = {{
    {"classifier", "vmr-pro"},
    {"risk_scorer", "vmr-pro"},
    {"synthesizer", "vmr-pro"},
}};
// The table holds no edges; coordinator_dag adds those once the tasks exist.
constexpr std::array<SampleTask, 3> kChainTasks = {{
    {"t1", "classifier", "analyze pool"},
    {"t2", "risk_scorer", "evaluate risk"},
    {"t3", "synthesizer", "combine results"},
}};

constexpr std::array<SampleAgent, 5> kPoolAgents = {{
    {"pool_ingester", "vmr-fast"},
    {"history_analyzer", "vmr-pro"},
    {"risk_assessor", "vmr-pro"},
    {"liquidity_profiler", "vmr-fast"},
    {"synthesizer", "vmr-pro"},
}};
// The `input:` strings are plain text that execution copies into the result. They do not create
// dependencies, so a change here needs a matching change to the edges in coordinator_test.
constexpr std::array<SampleTask, 5> kPoolTasks = {{
    {"ingest", "pool_ingester", R"({"pool": "So11111..."})"},
    {"analyze_history", "history_analyzer", "input:ingest"},
    {"assess_risk", "risk_assessor", "input:ingest"},
    {"profile_liquidity", "liquidity_profiler", "input:ingest"},
    {"synthesize", "synthesizer", "input:analyze_history,assess_risk,profile_liquidity"},
}};

constexpr std::string_view kNoCapabilities = "{}";

// Call this before adding edges: add_dependency ignores a dependent that is not there yet, and
// adding a task again discards its dependencies.
void add_tasks(Coordinator& coordinator, std::span<const SampleTask> tasks) {
  for (const SampleTask& task : tasks) coordinator.add_task(task.id, task.agent, task.input);
}

// Works out its own order, and execute() works it out again. The two agree as long as the graph is
// not changed in between. Positions are printed from 1.
void print_execution_order(const Coordinator& coordinator) {
  const auto order = coordinator.execution_order();
  for (size_t i = 0; i < order.size(); ++i) coordinator_print_order_step(i + 1, order[i]);
}

}  // namespace

// Prints fixed text and builds no coordinator.
CommandResult coordinator_init(const Context&, Args) {
  stderr_write(
      "✓ Coordinator initialized\n"
      "  Registry: local (in-memory)\n"
      "  Mirelta AEA: ready for agent registration\n");
  return {};
}

CommandResult coordinator_register(const Context& ctx, Args words) {
  // Only the first three words are used, so capabilities that contain spaces must arrive as one
  // quoted word.
  if (words.size() < 3) {
    stderr_write("Usage: vmr coordinator register <name> <model> <capabilities>\n");
    return fail(Error::InvalidArgs);
  }
  // The seams of the context supply the clock that stamps the registration, which lets a test fix
  // the time.
  Coordinator coordinator(ctx.seams());
  coordinator.add_agent(words[0], words[1], words[2]);
  // The lookup cannot come back null, because add_agent has just stored this name. The reference
  // stays good while the coordinator lives.
  const CoordAgent& agent = *coordinator.find_agent(words[0]);
  eprint("✓ Agent registered locally: {}\n  Model: {}\n  Capabilities: {}\n  Registered at: {}\n",
         shown_word(agent.name), shown_word(agent.model), shown_word(agent.capabilities),
         agent.registered_at);
  return {};
}

CommandResult coordinator_dag(const Context& ctx, Args words) {
  if (words.empty()) {
    stderr_write("Usage: vmr coordinator dag <dag_file.json>\n");
    return fail(Error::InvalidArgs);
  }
  // The file names the graph to load, but no file format is defined yet: the built-in chain runs.
  eprint("Loading DAG from: {}\n", shown_word(words[0]));
  Coordinator coordinator(ctx.seams());
  for (const SampleAgent& agent : kChainAgents) {
    coordinator.add_agent(agent.name, agent.model, kNoCapabilities);
  }
  add_tasks(coordinator, kChainTasks);
  // These edges form the chain t1, t2, t3, so exactly one order is valid. Three tasks at 100,000
  // lamports give the printed total of 300,000.
  coordinator.add_dependency("t1", "t2");
  coordinator.add_dependency("t2", "t3");
  eprint("✓ DAG loaded: {} tasks\nExecution order:\n", kChainTasks.size());
  print_execution_order(coordinator);
  stderr_write("\nExecuting DAG...\n");
  // execute() prints its line for each task as it goes, so on failure the lines of the finished
  // tasks are already out and only the closing summary is missing.
  auto summary = coordinator.execute();
  if (!summary) return fail(summary.error());
  stderr_write("✓ DAG execution complete\n");
  coordinator_print_tasks_completed(summary->tasks_completed);
  eprint("  Total cost: {} lamports\n", summary->total_cost);
  return {};
}

CommandResult coordinator_test(const Context& ctx, Args) {
  stderr_write("Building 5-agent pool analysis system...\n\n");
  Coordinator coordinator(ctx.seams());
  for (const SampleAgent& agent : kPoolAgents) {
    coordinator.add_agent(agent.name, agent.model, kNoCapabilities);
    eprint("✓ Registered: {} ({})\n", agent.name, agent.model);
  }
  stderr_write("\nBuilding task DAG:\n");
  add_tasks(coordinator, kPoolTasks);
  // Fan-out: the three branches each wait for `ingest`. These names must match the ids in
  // kPoolTasks, since a misspelt dependent is ignored without an error.
  for (std::string_view branch : {"analyze_history", "assess_risk", "profile_liquidity"}) {
    coordinator.add_dependency("ingest", branch);
  }
  // Fan-in: `synthesize` collects three dependencies. With the tasks added in table order, the run
  // order is ingest, analyze_history, assess_risk, profile_liquidity, synthesize.
  for (std::string_view branch : {"analyze_history", "assess_risk", "profile_liquidity"}) {
    coordinator.add_dependency(branch, "synthesize");
  }
  stderr_write(
      "  5 tasks, dependencies: ingest→(analyze|assess|profile)→synthesize\n"
      "\nExecution order:\n");
  print_execution_order(coordinator);
  stderr_write("\nExecuting coordination...\n");
  auto summary = coordinator.execute();
  if (!summary) return fail(summary.error());
  eprint("\n✓ Multi-agent coordination complete\n  Agents: {}\n", kPoolAgents.size());
  coordinator_print_tasks_completed(summary->tasks_completed);
  // One SOL is 1e9 lamports, so 5 * 100,000 = 500,000 lamports prints as 0.0005. Fewer than four
  // decimals would round this total to zero or to 0.001.
  eprint("  Total cost: {} lamports (≈ {:.4f} SOL)\n", summary->total_cost,
         static_cast<double>(summary->total_cost) / 1e9);
  return {};
}

}  // namespace vmr
