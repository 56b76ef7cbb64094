/*
 * Answers the chan command as not available, whatever its words.
 */
#include "social/social.hpp"

namespace vmr {

CommandResult run_chan_command(const Context&, Args) { return command_not_available("chan"); }

}  // namespace vmr
