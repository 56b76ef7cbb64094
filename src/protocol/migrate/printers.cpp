/*
 * Writes two fixed derivation-failure lines to standard error; callers choose the returned error
 * themselves.
 */
#include "protocol/migrate/printers.hpp"

#include "core/output.hpp"

namespace vmr {

void print_error_deriving_new_token_ata() { stderr_write("Error deriving new token ATA\n"); }

void print_error_deriving_reflink() { stderr_write("Error deriving RefLink PDA\n"); }

}  // namespace vmr
