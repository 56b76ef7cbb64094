// The messages that several `ml` subcommands print alike, each one locked message on standard
// error.
#pragma once

#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

// "Brain:      <text>\n"
void print_brain_field(std::string_view text);
// "Error: Invalid brain address '<text>'\n"
void print_error_invalid_brain_address(std::string_view text);
// "Error: Brain address required\n"
void print_error_brain_address_required();

// Decodes a brain address; failure prints print_error_invalid_brain_address and gives
// InvalidAddress.
Result<Pubkey> parse_brain_address(std::string_view text);

}  // namespace vmr
