/*
 * Makes the telegram command report that it is not available, whatever its arguments.
 */
#include "social/social.hpp"

namespace vmr {

CommandResult run_telegram_command(const Context&, Args) {
  return command_not_available("telegram");
}

}  // namespace vmr
