/*
 * Answers the names command with the shared not-available result, reading neither parameter.
 */
#include "social/social.hpp"

namespace vmr {

CommandResult run_names_command(const Context&, Args) { return command_not_available("names"); }

}  // namespace vmr
