/*
 * Stores agents in a map by name and tasks in a vector in the order added, then works out a run
 * order and carries it out. execution_order() walks the tasks through OrderSearch, and execute()
 * follows that list, using set_status() to mark the agent around each task. Tasks refer to agents
 * and to each other by name only, so a missing agent surfaces at execution and a missing
 * dependency is passed over by the search. A task has to be added before the edges that lead into
 * it.
 */
#include "agents/coordinator/coordinator.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "core/output.hpp"

namespace vmr {
namespace {

// The state of one depth-first walk. `visited` also collects unknown ids that were tried. The
// coordinator is held by reference and visit() keeps a task pointer while it recurses, so the task
// list must not change during a walk.
struct OrderSearch {
  const Coordinator& coordinator;
  std::set<std::string, std::less<>> visited;
  std::vector<std::string> order;

  // The visited mark is set before the dependencies are followed, so a cycle ends here.
  void visit(std::string_view id) {
    visited.emplace(id);
    const CoordTask* task = coordinator.find_task(id);
    if (task == nullptr) return;
    for (const std::string& dependency : task->dependencies) {
      if (!visited.contains(dependency)) visit(dependency);
    }
    // Appending after the loop puts dependencies first: with t3 needing t2 and t2 needing t1, t1
    // is appended first even if the walk began at t3. The cap therefore cuts dependents before the
    // tasks they need.
    if (order.size() < kMaxExecutionOrder) order.push_back(task->id);
  }
};

}  // namespace

void Coordinator::add_agent(std::string_view name, std::string_view model,
                            std::string_view capabilities) {
  // The whole record is rebuilt, so registering a name again also clears its last-active time.
  agents_.insert_or_assign(std::string(name),
                           CoordAgent{.name = std::string(name),
                                      .model = std::string(model),
                                      .capabilities = std::string(capabilities),
                                      .registered_at = seams_.now_unix_seconds()});
}

void Coordinator::add_task(std::string_view id, std::string_view agent, std::string_view input) {
  // The new task starts with no dependencies, result or cost, so replacing an existing one drops
  // the edges it had.
  CoordTask task{.id = std::string(id), .agent = std::string(agent), .input = std::string(input)};
  if (CoordTask* existing = find_task_mutable(id)) {
    *existing = std::move(task);
  } else {
    tasks_.push_back(std::move(task));
  }
}

void Coordinator::add_dependency(std::string_view first_id, std::string_view dependent_id) {
  if (CoordTask* dependent = find_task_mutable(dependent_id)) {
    // Repeats are not filtered; the search passes over the second copy because the first has
    // marked the id as visited.
    dependent->dependencies.emplace_back(first_id);
  }
}

const CoordAgent* Coordinator::find_agent(std::string_view name) const {
  auto it = agents_.find(name);
  return it == agents_.end() ? nullptr : &it->second;
}

const CoordTask* Coordinator::find_task(std::string_view id) const {
  // A linear search by id. The pointer returned leads into the vector, so a later add_task that
  // grows the vector invalidates it.
  auto it = std::find_if(tasks_.begin(), tasks_.end(),
                         [id](const CoordTask& task) { return task.id == id; });
  return it == tasks_.end() ? nullptr : &*it;
}

CoordTask* Coordinator::find_task_mutable(std::string_view id) {
  // Casting const away is valid here because this method runs on a non-const object; it lets both
  // lookups share one search.
  return const_cast<CoordTask*>(std::as_const(*this).find_task(id));
}

std::optional<CoordTask> Coordinator::get_task(std::string_view id) const {
  const CoordTask* task = find_task(id);
  if (task == nullptr) return std::nullopt;
  // Returns a copy, which later changes to the coordinator do not touch.
  return *task;
}

Result<void> Coordinator::set_status(std::string_view agent, AgentStatus status) {
  auto it = agents_.find(agent);
  if (it == agents_.end()) return fail(Error::AgentNotFound);
  it->second.status = status;
  it->second.last_active = seams_.now_unix_seconds();
  return {};
}

std::vector<std::string> Coordinator::execution_order() const {
  OrderSearch search{*this, {}, {}};
  for (const CoordTask& task : tasks_) {
    if (!search.visited.contains(task.id)) search.visit(task.id);
  }
  // A member of a local object is not moved on return by itself; without std::move the list would
  // be copied.
  return std::move(search.order);
}

Result<ExecutionSummary> Coordinator::execute() {
  ExecutionSummary summary;
  for (const std::string& id : execution_order()) {
    CoordTask* task = find_task_mutable(id);
    if (task == nullptr) continue;
    // An unknown agent stops the run here, before the task is changed. Tasks that ran earlier stay
    // Done even though their summary is lost.
    if (auto busy = set_status(task->agent, AgentStatus::Busy); !busy) return fail(busy.error());
    eprint("Task {} (agent: {}): executing...\n", id, task->agent);
    // The input is copied, not moved, because the summary below reads it again.
    task->result = task->input;
    task->status = TaskStatus::Done;
    task->cost = kTaskCostLamports;
    summary.results.insert_or_assign(id, task->input);
    summary.total_cost += task->cost;
    ++summary.tasks_completed;
    if (auto idle = set_status(task->agent, AgentStatus::Idle); !idle) return fail(idle.error());
  }
  return summary;
}

void coordinator_print_order_step(size_t position, std::string_view id) {
  eprint("  {}. {}\n", position, id);
}

void coordinator_print_tasks_completed(uint32_t count) { eprint("  Tasks completed: {}\n", count); }

}  // namespace vmr
