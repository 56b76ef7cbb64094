/*
 * Answers the audit command with the result of `command_not_available`.
 */
#include "agents/agents.hpp"

namespace vmr {

CommandResult run_audit_command(const Context&, Args) { return command_not_available("audit"); }

}  // namespace vmr
