// The help text of the strategy command family.
#pragma once

#include <string_view>

namespace vmr {

// The whole text, ending with a line break.
extern const std::string_view kStrategyHelpText;

// The help text on standard error, one message.
void print_strategy_help();

}  // namespace vmr
