#include "social/social.hpp"

namespace vmr {

CommandResult run_telegram_command(Args) { return command_not_available("telegram"); }

}  // namespace vmr
