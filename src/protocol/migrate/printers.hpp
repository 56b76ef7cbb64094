// The messages that several migrate subcommands print alike, each one line on standard error
// under the process-wide lock. An error value prints as "error." followed by its name.
#pragma once

#include <string_view>

#include "core/error.hpp"

namespace vmr {

// "Invalid address: " + text + "\n"
void print_invalid_address(std::string_view text);
// "Invalid new_mint address: " + text + "\n"
void print_invalid_new_mint(std::string_view text);
// "Error deriving new token ATA\n"
void print_error_deriving_new_token_ata();
// "Invalid referrer address: " + text + "\n"
void print_invalid_referrer(std::string_view text);
// "Error deriving RefLink PDA\n"
void print_error_deriving_reflink();

}  // namespace vmr
