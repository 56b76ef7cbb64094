// `vmr strategy agent`: the Strategy Agent turns a command or a sentence into an intent and
// simulates the intent's program against the synthetic pools, in one of three modes: one-shot
// (the words given), interactive (one line of standard input at a time) or, with `--ai`, through
// the product service's natural-language compiler, whose answer is shown as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/command.hpp"
#include "core/context.hpp"

namespace vmr {

// A text the agent reads, joined from words or read as a line, holds at most this many bytes.
inline constexpr size_t kAgentTextMax = 512;
// The request body of `--ai` holds at most this many bytes.
inline constexpr size_t kAgentAiBodyMax = 2048;
// The most of the service's answer that is read.
inline constexpr size_t kAgentAiReplyMax = 51200;

// The words after `agent`.
CommandResult strategy_agent(const Context& ctx, Args words);

// `words` joined by single blanks, cut at kAgentTextMax bytes (a word that does not fit is cut).
std::string agent_text(Args words);

// The agent's help text.
void print_strategy_agent_usage();

// "Parsed: " + name and an empty line.
void print_parsed_intent(std::string_view name);
// "\nHex: "
void print_hex_label();
// Two lower-case hexadecimal digits.
void print_hex_byte(uint8_t byte);

}  // namespace vmr
