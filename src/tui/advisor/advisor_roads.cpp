#include "tui/advisor/advisor_context.hpp"
#include "tui/advisor/llm_chat.hpp"

namespace vmr::tui {

const AdvisorRoads& advisor_roads() {
  // The planner and the model road register their entry points here.
  static const AdvisorRoads roads{.ask_model = advisor_ask_model};
  return roads;
}

}  // namespace vmr::tui
