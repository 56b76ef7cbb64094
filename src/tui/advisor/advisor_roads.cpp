#include "tui/advisor/advisor_context.hpp"

namespace vmr::tui {

const AdvisorRoads& advisor_roads() {
  // The planner and the model road register their entry points here.
  static const AdvisorRoads roads{};
  return roads;
}

}  // namespace vmr::tui
