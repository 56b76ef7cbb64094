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
void print_lottery_already_drawn() { stderr_write("Lottery has already been drawn.\n"); }

}  // namespace vmr
