#include "protocol/migrate/printers.hpp"

#include "core/output.hpp"

namespace vmr {

void print_invalid_address(std::string_view text) { eprint("Invalid address: {}\n", text); }

void print_invalid_new_mint(std::string_view text) {
  eprint("Invalid new_mint address: {}\n", text);
}

void print_error_deriving_new_token_ata() { stderr_write("Error deriving new token ATA\n"); }

void print_invalid_referrer(std::string_view text) {
  eprint("Invalid referrer address: {}\n", text);
}

void print_error_deriving_reflink() { stderr_write("Error deriving RefLink PDA\n"); }

}  // namespace vmr
