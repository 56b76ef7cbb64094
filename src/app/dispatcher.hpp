// Maps the command word to the code that serves it, in a fixed order of byte-exact comparisons.
#pragma once

#include <string>
#include <string_view>

#include "core/command.hpp"

namespace vmr::app {

inline constexpr size_t kAdvisorQuestionMax = 512;

// Runs the command that `word` names with `ctx` and the words after it; returns its result
// unchanged.
CommandResult dispatch_command(const Context& ctx, std::string_view word, Args rest);

// The one-shot advisor's question: the word (cut to 512 bytes), then each later argument after one
// space while it fits whole; the first that does not fit ends the question.
std::string join_advisor_question(std::string_view word, Args rest);

}  // namespace vmr::app
