#include "protocol/ml/printers.hpp"

#include "core/output.hpp"

namespace vmr {

void print_brain_field(std::string_view text) { eprint("Brain:      {}\n", text); }
void print_error_invalid_brain_address(std::string_view text) {
  eprint("Error: Invalid brain address '{}'\n", text);
}
void print_error_brain_address_required() { stderr_write("Error: Brain address required\n"); }

Result<Pubkey> parse_brain_address(std::string_view text) {
  auto key = pubkey_from_base58(text);
  if (!key) {
    print_error_invalid_brain_address(text);
    return fail(Error::InvalidAddress);
  }
  return *key;
}

}  // namespace vmr
