#include "tui/tui.hpp"

namespace vmr {

CommandResult run_tui_command(const Context&, Args) { return command_not_available("tui"); }

}  // namespace vmr
