/*
 * Picks one road per input, testing the slash before the API key so that commands stay local even
 * with a key; an unset road answers nothing.
 */
#include "tui/advisor/chat_input.hpp"

#include "tui/advisor/slash_commands.hpp"

namespace vmr::tui {

void advisor_handle_input(AdvisorContext& context, std::string_view text) {
  if (text.empty()) return;
  if (text.front() == '/') {
    advisor_run_slash_command(context, text);
    return;
  }
  const AdvisorRoads& roads = *context.roads;
  if (context.api_key) {
    if (roads.ask_model) roads.ask_model(context, text);
    return;
  }
  if (roads.ask_planner) roads.ask_planner(context, text);
}

}  // namespace vmr::tui
