/*
 * Hands each shared error message to the standard error printers in one call, newline included,
 * keeping it whole.
 */
#include "core/messages.hpp"

#include "core/output.hpp"

namespace vmr {

void print_unknown_option(std::string_view option) { eprint("Unknown option: {}\n", option); }

void print_error_fetching_account(Error e) {
  eprint("Error fetching account: error.{}\n", error_name(e));
}

void print_no_binary_path() { stderr_write("Error: could not determine binary path\n"); }

}  // namespace vmr
