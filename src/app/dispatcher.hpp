// Maps the command word to the code that serves it, in a fixed order of byte-exact comparisons.
#pragma once

#include <initializer_list>
#include <optional>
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

// The index in `rest` of the first global flag (-n, --network, --url, --rpc-url, --program-id,
// -v, --verbose) written after the command word, skipping the flags in `own_flags` that the
// command's family reads itself; none when there is no such flag.
std::optional<size_t> find_late_global_flag(Args rest,
                                            std::initializer_list<std::string_view> own_flags);

// "Error: '<flag>' is a global flag: put it before the command word, e.g. vmr <flag> [value]
// <word> [first word]" for the flag at `rest[at]`.
void print_late_global_flag(std::string_view word, Args rest, size_t at);

}  // namespace vmr::app
