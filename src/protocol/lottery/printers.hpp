// The messages that several lottery subcommands print alike. Each writes one message to standard
// error under the output lock; an error value prints as "error." and its name.
#pragma once

#include <string_view>

#include "core/error.hpp"

namespace vmr {

// "Invalid lottery address: <text>\n"
void print_invalid_lottery_address(std::string_view text);
// "Invalid pool address: <text>\n"
void print_invalid_lottery_pool_address(std::string_view text);
// "Error fetching lottery: error.<Name>\n"
void print_error_fetching_lottery(Error e);
// "Lottery has already been drawn.\n"
void print_lottery_already_drawn();

}  // namespace vmr
