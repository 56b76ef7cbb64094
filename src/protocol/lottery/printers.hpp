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
// "Error: No keypair specified. Set VELMOR_KEYPAIR environment variable.\n"
void print_error_no_keypair_env();
// "Failed to load keypair from: <path>\n"
void print_keypair_load_failed_from(std::string_view path);
// "Error: could not read the rent-exempt minimum.\n"
void print_error_rent_exempt_minimum();
// "\nTransaction sent: <signature>\n"
void print_transaction_sent(std::string_view signature);
// "Transaction failed: <message>\n"
void print_transaction_failed(std::string_view message);
// "Lottery not found.\n"
void print_lottery_not_found();
// "Invalid lottery account.\n"
void print_invalid_lottery_account();
// "Lottery has already been drawn.\n"
void print_lottery_already_drawn();
// "Error: could not read the pool to find its LP mint.\n"
void print_error_pool_lp_mint();
// "Failed to derive user LP ATA.\n"
void print_failed_derive_user_lp_ata();

}  // namespace vmr
