#include "protocol/migrate/printers.hpp"

#include "core/output.hpp"

namespace vmr {

void print_no_keypair_use_flag() { stderr_write("No keypair specified. Use --keypair <path>\n"); }

void print_no_keypair_specified_plain() { stderr_write("No keypair specified.\n"); }

void print_simulation_outcome(bool success) {
  eprint("Simulation: {}\n", success ? "would succeed" : "would fail");
}

void print_invalid_address(std::string_view text) { eprint("Invalid address: {}\n", text); }

void print_invalid_new_mint(std::string_view text) {
  eprint("Invalid new_mint address: {}\n", text);
}

void print_error_parsing_pool(Error error) {
  eprint("Error parsing pool: error.{}\n", error_name(error));
}

void print_error_deriving_new_token_ata() { stderr_write("Error deriving new token ATA\n"); }

void print_invalid_referrer(std::string_view text) {
  eprint("Invalid referrer address: {}\n", text);
}

void print_error_deriving_reflink() { stderr_write("Error deriving RefLink PDA\n"); }

void print_transaction_failed(std::string_view message) {
  eprint("Transaction failed: {}\n", message);
}

void print_failed_message(std::string_view message) { eprint("Failed: {}\n", message); }

}  // namespace vmr
