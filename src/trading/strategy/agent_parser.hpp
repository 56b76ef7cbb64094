// The Strategy Agent's deterministic parser: a command ("arb <token0> <token1> <pool1> <pool2>")
// or a sentence ("swap SOL safely with price protection") becomes one intent. Its keywords are the
// lists in agent_parser.cpp; keywords match ASCII letters without regard to case. The parser never
// fails: every problem is the `unknown` intent with a message.
#pragma once

#include <span>
#include <string_view>

#include "trading/strategy/intents.hpp"

namespace vmr {

// Words after the first sixteen of a text are not read.
inline constexpr size_t kAgentMaxWords = 16;

// Whether `word` equals one of `keywords`, ASCII letters compared without regard to case.
bool word_in_list(std::string_view word, std::span<const std::string_view> keywords);

// Whether one of `keywords` occurs anywhere in `text`, ASCII letters compared without regard to
// case ("safe" occurs in "safely").
bool text_has_keyword(std::string_view text, std::span<const std::string_view> keywords);

// `two_hop` when at least five words follow the command word in `words` (the command word
// first), else `unknown` with the command's requirements.
StrategyIntent parse_two_hop_intent(std::span<const std::string_view> words);

StrategyIntent strategy_agent_parse(std::string_view text);

}  // namespace vmr
