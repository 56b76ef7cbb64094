/*
 * Prints the refusals for a missing or unreadable brain address and parses base58 text into a key,
 * or gives InvalidAddress.
 */
#include "protocol/ml/printers.hpp"

#include "core/output.hpp"

namespace vmr {

void print_error_brain_address_required() { stderr_write("Error: Brain address required\n"); }

Result<Pubkey> parse_brain_address(std::string_view text) {
  auto key = pubkey_from_base58(text);
  if (!key) {
    eprint("Error: Invalid brain address '{}'\n", text);
    return fail(Error::InvalidAddress);
  }
  return *key;
}

}  // namespace vmr
