// The terminal application and the AI advisor.
#pragma once

#include <string_view>

#include "core/command.hpp"

namespace vmr {

CommandResult run_tui_command(const Context& ctx, Args args);

// The one-shot advisor: answers a question of at most 512 bytes on standard error.
CommandResult run_advisor_question(const Context& ctx, std::string_view question);

}  // namespace vmr
