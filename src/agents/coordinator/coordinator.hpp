// A small in-memory model of multi-agent orchestration: registered agents, tasks that each name the
// agent that runs them, the dependencies between tasks, an execution order in which every task
// follows the tasks it depends on, and an execution pass that charges a fixed cost per task. A
// coordinator lives for one command; nothing is saved or sent anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/seams.hpp"

namespace vmr {

enum class AgentStatus : uint8_t { Idle = 0, Busy = 1 };
enum class TaskStatus : uint8_t { Pending = 0, Done = 2 };

struct CoordAgent {
  std::string name;
  std::string model;                   // the AI model the agent uses, e.g. "vmr-pro"
  std::string capabilities;            // free text
  int64_t registered_at = 0;           // Unix seconds
  std::optional<int64_t> last_active;  // Unix seconds of the last status change
  AgentStatus status = AgentStatus::Idle;
};

struct CoordTask {
  std::string id;
  std::string agent;                  // the name of the agent that runs it
  std::string input;                  // a description or an input reference such as "input:ingest"
  std::optional<std::string> result;  // set by execution
  uint64_t cost = 0;                  // lamports, set by execution
  std::vector<std::string> dependencies;  // ids of the tasks that run first, in the order added
  TaskStatus status = TaskStatus::Pending;
};

struct ExecutionSummary {
  std::map<std::string, std::string> results;  // task id -> result
  uint64_t total_cost = 0;                     // lamports
  uint32_t tasks_completed = 0;
};

// The most ids an execution order holds; tasks past it are not run.
inline constexpr size_t kMaxExecutionOrder = 64;
// What execution charges for one task, in lamports.
inline constexpr uint64_t kTaskCostLamports = 100'000;

class Coordinator {
 public:
  // The registration and last-active times come from the clock of `seams`.
  explicit Coordinator(Seams seams = {}) : seams_(std::move(seams)) {}

  // Inserts or replaces the agent under `name`: registered now, idle.
  void add_agent(std::string_view name, std::string_view model, std::string_view capabilities);
  // Inserts or replaces the task under `id`, pending. A replaced task keeps its place in the order
  // in which tasks are visited.
  void add_task(std::string_view id, std::string_view agent, std::string_view input);
  // Makes `dependent_id` depend on `first_id`. A dependent task that does not exist changes
  // nothing; that is not an error.
  void add_dependency(std::string_view first_id, std::string_view dependent_id);

  const CoordAgent* find_agent(std::string_view name) const;
  const CoordTask* find_task(std::string_view id) const;
  std::optional<CoordTask> get_task(std::string_view id) const;

  // Sets the agent's status and its last-active time (now). Error: AgentNotFound.
  Result<void> set_status(std::string_view agent, AgentStatus status);

  // Every task after the tasks it depends on, by depth-first search over the tasks in the order
  // they were added; at most kMaxExecutionOrder ids. A dependency on an unknown id adds nothing,
  // and a cycle is broken at the edge that closes it.
  std::vector<std::string> execution_order() const;

  // Runs the tasks in execution order: each one's agent is busy while it runs, its result is a
  // copy of its input and it costs kTaskCostLamports. Prints "Task <id> (agent: <agent>):
  // executing...\n" per task. Error: AgentNotFound when a task's agent is not registered (before
  // that task's line; the summary is dropped).
  Result<ExecutionSummary> execute();

 private:
  CoordTask* find_task_mutable(std::string_view id);
  Seams seams_;

  std::map<std::string, CoordAgent, std::less<>> agents_;
  std::vector<CoordTask> tasks_;  // in the order first added
};

// "  <position>. <id>\n"
void coordinator_print_order_step(size_t position, std::string_view id);
// "  Tasks completed: <count>\n"
void coordinator_print_tasks_completed(uint32_t count);

}  // namespace vmr
