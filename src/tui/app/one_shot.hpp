// The advisor without the screen: a command word the dispatcher does not know is asked, with the
// words after it, as one question; the pools are loaded, the question answered once (local
// planner, or the model with an API key) and the answer printed to standard error.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/command.hpp"
#include "tui/state/chat_message.hpp"

namespace vmr::tui {

// The model asked when VELMOR_MODEL names none.
inline constexpr std::string_view kOneShotModel = "vmr-code";
inline constexpr size_t kOneShotQuestionMax = 512;

// Answers `question` (cut to 512 bytes) on standard error and succeeds; fails only with the
// configuration's error when it cannot be loaded.
CommandResult run_one_shot_advisor(const Context& ctx, std::string_view question);

// What the one-shot prints of one question's chat log: tool calls, tool results, errors and the
// answer with its Markdown rendered for a terminal; the user's input, progress notes and system
// messages are left out. Outside text has its control characters replaced.
std::string format_one_shot_answer(std::span<const ChatMessage> log);

// One answer line as printed, without its line feed: rules, headings, items and code fences
// styled, and inline Markdown rendered.
std::string format_one_shot_line(std::string_view line);

}  // namespace vmr::tui
