/*
 * Collects the advisor's entry points in one table of slots; the plan and action roads first wrap
 * their arguments in a fresh AdvisorTask.
 */
#include "tui/advisor/advisor_context.hpp"
#include "tui/advisor/llm_chat.hpp"
#include "tui/advisor/planner.hpp"

namespace vmr::tui {

namespace {

void plan_road(AdvisorContext& context, AdvisorIntent intent, std::string_view address) {
  AdvisorTask task;
  task.intent = intent;
  // An empty address leaves the optional unset, so the task names no pool.
  if (!address.empty()) task.address = address;
  advisor_run_plan(context, task);
}

void action_road(AdvisorContext& context, AdvisorIntent intent, AdvisorAction action,
                 bool compose) {
  AdvisorTask task;
  task.intent = intent;
  advisor_run_action(context, action, task);
  // Composed from the same task, which holds what the action found.
  if (compose) advisor_compose_answer(context, task);
}

}  // namespace

const AdvisorRoads& advisor_roads() {
  // The planner and the model road register their entry points here.
  static const AdvisorRoads roads{
      .ask_model = advisor_ask_model,
      .ask_planner = advisor_ask_planner,
      .run_plan = plan_road,
      .run_action = action_road,
  };
  return roads;
}

}  // namespace vmr::tui
