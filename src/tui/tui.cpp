/*
 * Hands the command to tui::tui_main and returns its result unchanged.
 */
#include "tui/tui.hpp"

#include "tui/app/startup.hpp"

namespace vmr {

CommandResult run_tui_command(const Context& ctx, Args args) { return tui::tui_main(ctx, args); }

}  // namespace vmr
