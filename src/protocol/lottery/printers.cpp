#include "protocol/lottery/printers.hpp"

#include "core/output.hpp"

namespace vmr {

void print_invalid_lottery_address(std::string_view text) {
  eprint("Invalid lottery address: {}\n", text);
}
void print_invalid_lottery_pool_address(std::string_view text) {
  eprint("Invalid pool address: {}\n", text);
}
void print_error_fetching_lottery(Error e) {
  eprint("Error fetching lottery: error.{}\n", error_name(e));
}
void print_error_no_keypair_env() {
  stderr_write("Error: No keypair specified. Set VELMOR_KEYPAIR environment variable.\n");
}
void print_keypair_load_failed_from(std::string_view path) {
  eprint("Failed to load keypair from: {}\n", path);
}
void print_error_rent_exempt_minimum() {
  stderr_write("Error: could not read the rent-exempt minimum.\n");
}
void print_transaction_sent(std::string_view signature) {
  eprint("\nTransaction sent: {}\n", signature);
}
void print_transaction_failed(std::string_view message) {
  eprint("Transaction failed: {}\n", message);
}
void print_lottery_not_found() { stderr_write("Lottery not found.\n"); }
void print_invalid_lottery_account() { stderr_write("Invalid lottery account.\n"); }
void print_lottery_already_drawn() { stderr_write("Lottery has already been drawn.\n"); }
void print_error_pool_lp_mint() {
  stderr_write("Error: could not read the pool to find its LP mint.\n");
}
void print_failed_derive_user_lp_ata() { stderr_write("Failed to derive user LP ATA.\n"); }

}  // namespace vmr
