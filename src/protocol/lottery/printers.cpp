/*
 * Writes fixed lottery messages to standard error, one of them completed with an error's name.
 */
#include "protocol/lottery/printers.hpp"

#include "core/output.hpp"

namespace vmr {

void print_error_fetching_lottery(Error e) {
  eprint("Error fetching lottery: error.{}\n", error_name(e));
}
void print_lottery_already_drawn() { stderr_write("Lottery has already been drawn.\n"); }

}  // namespace vmr
