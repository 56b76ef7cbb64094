// The messages that several migrate subcommands print alike, each one line on standard error
// under the process-wide lock. An error value prints as "error." followed by its name.
#pragma once

#include <string_view>

#include "core/error.hpp"

namespace vmr {

// "No keypair specified. Use --keypair <path>\n"
void print_no_keypair_use_flag();
// "No keypair specified.\n"
void print_no_keypair_specified_plain();
// "Simulation: would succeed\n" or "Simulation: would fail\n"
void print_simulation_outcome(bool success);
// "Invalid address: " + text + "\n"
void print_invalid_address(std::string_view text);
// "Invalid new_mint address: " + text + "\n"
void print_invalid_new_mint(std::string_view text);
// "Error parsing pool: error.<Name>\n"
void print_error_parsing_pool(Error error);
// "Error deriving new token ATA\n"
void print_error_deriving_new_token_ata();
// "Invalid referrer address: " + text + "\n"
void print_invalid_referrer(std::string_view text);
// "Error deriving RefLink PDA\n"
void print_error_deriving_reflink();
// "Transaction failed: " + message + "\n"
void print_transaction_failed(std::string_view message);
// "Failed: " + message + "\n"
void print_failed_message(std::string_view message);

}  // namespace vmr
