// One input of the user answered into the shared chat log: an input that begins with "/" is a
// slash command answered locally; any other goes to the model when the context carries an API
// key, else to the local planner.
#pragma once

#include <string_view>

#include "tui/advisor/advisor_context.hpp"

namespace vmr::tui {

// Answers one input; an empty one gets no answer. Pushes no message of the user's own.
void advisor_handle_input(AdvisorContext& context, std::string_view text);

}  // namespace vmr::tui
