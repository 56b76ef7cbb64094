// What several `ml` subcommands print or read alike; each message is one locked write on
// standard error.
#pragma once

#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

// "Error: Brain address required\n"
void print_error_brain_address_required();

// Decodes a brain address; failure prints "Error: Invalid brain address '<text>'\n" and gives
// InvalidAddress.
Result<Pubkey> parse_brain_address(std::string_view text);

}  // namespace vmr
