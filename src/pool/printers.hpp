// The pool family's shared messages: each text about pools that two or more commands print (of
// this family, or of the families that read a pool: cl, farm, governance, migrate, ...) lives here
// once, as a printer or, for the steps that take their messages as data (AccountReadWording,
// SignerWording, number_option_check), as a line template. Messages that are not about pools
// live in core/console.hpp, which this header brings in for the pool's own commands; a text that
// one command prints is written in that command.
//
// Every printer writes one message to standard error under the process-wide lock and swallows
// write errors (a closed standard error drops the line and the command carries on). Error values
// print as "error." followed by the error's name. Standard output is never written here.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/console.hpp"
#include "core/error.hpp"

namespace vmr {

// Line templates. "{error}" stands for "error." and an error's name, "{account}" for a pool as the
// command names it, "{value}" for a refused word.
inline constexpr std::string_view kErrorFetchingPoolLine = "Error fetching pool: {error}\n";
inline constexpr std::string_view kErrorFetchPoolFailedLine =
    "Error: Failed to fetch pool: {error}\n";
inline constexpr std::string_view kPoolNotFoundLine = "Pool not found: {account}\n";
inline constexpr std::string_view kErrorPoolNotFoundLine = "Error: Pool not found\n";
inline constexpr std::string_view kErrorInvalidPoolDataLine = "Error: Invalid pool data\n";
inline constexpr std::string_view kErrorParsingPoolDataLine = "Error parsing pool data: {error}\n";
inline constexpr std::string_view kInvalidAmpValueLine = "Invalid amp value: {value}\n";
inline constexpr std::string_view kInvalidMinLpLine = "Invalid min-lp: {value}\n";

// "Error: Pool address required\n"
void print_error_pool_address_required();
// "Error: Invalid pool address\n"
void print_error_invalid_pool_address_bare();
// "Error: Invalid pool address '" + text + "'\n"
void print_error_invalid_pool_address_quoted(std::string_view text);
// "Error: Invalid pool address: " + text + "\n"
void print_error_invalid_pool_address(std::string_view text);
// "Invalid pool address: " + text + "\n"
void print_invalid_pool_address(std::string_view text);

// kErrorFetchingPoolLine, kErrorFetchPoolFailedLine, kPoolNotFoundLine, kErrorPoolNotFoundLine,
// kErrorInvalidPoolDataLine and kErrorParsingPoolDataLine, filled in.
void print_error_fetching_pool(Error error);
void print_error_fetch_pool_failed(Error error);
void print_pool_not_found(std::string_view text);
void print_error_pool_not_found();
void print_error_invalid_pool_data();
void print_error_parsing_pool_data(Error error);

// "Fetching pool " + text + "...\n\n"
void print_fetching_pool(std::string_view text);
// "Error: Pool already exists at " + pool + "\n"
void print_error_pool_already_exists(std::string_view pool);
// "Error: Direction must be '0to1' or '1to0'\n"
void print_error_bad_direction();
// kInvalidAmpValueLine, filled in.
void print_invalid_amp_value(std::string_view text);
// "Error: Amp must be between 1 and 100,000. Got: " + amp + "\n"
void print_error_amp_out_of_range(uint64_t amp);

// "Error: No keypair specified.\n" (kNoKeypairLine of core/send_session.hpp)
void print_error_no_keypair();
// "Error: No keypair specified. Use --keypair or set in config.\n" (kNoKeypairHintLine)
void print_error_no_keypair_hint();
// "Error: Failed to load keypair: error.<Name>\n" (kKeypairLoadFailedLine)
void print_error_keypair_load_failed(Error error);

// "Failed to derive user input ATA\n", "... output ATA\n", "... LP ATA\n"
void print_error_user_input_ata();
void print_error_user_output_ata();
void print_error_user_lp_ata();

// "\nThis starts a 1-hour timelock. After the timelock expires,\n": the first line of a two-line
// note; the caller writes the second.
void print_timelock_note();

}  // namespace vmr
