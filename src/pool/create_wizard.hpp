// `vmr pool create-wizard` (`wizard`): asks on standard input for the pair, the pool type, the
// amplification, a fee and optional initial liquidity, then creates the pool in up to three
// numbered transactions. Every prompt reads one line, so the wizard runs the same from a terminal
// or from piped input.
// Its handler receives the words after the subcommand word.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "core/command.hpp"
#include "core/error.hpp"

namespace vmr {

// vmr pool create-wizard [options] (also "wizard")
CommandResult pool_create_wizard(const Context& ctx, Args words);

// Size of the buffer format_amount_prompt fills.
inline constexpr size_t kAmountPromptCapacity = 128;

// Formats the prompt for a human amount, "Amount of " + symbol + " (human, e.g. 1.5): ", into
// `buffer` and returns the written text, a view into `buffer`. Fails with NoSpaceLeft when the
// prompt needs more than 128 bytes. Prints nothing.
Result<std::string_view> format_amount_prompt(std::span<char, kAmountPromptCapacity> buffer,
                                              std::string_view symbol);

}  // namespace vmr
